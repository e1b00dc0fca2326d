// Message markup and layout: tokenizer words, markup commands, wrap, line-break rules, ruby
// groups, alignment, the limits of the window record, and a byte-for-byte save and restore.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/arena.h"
#include "text/message_layout.h"

namespace {

// Shift-JIS characters as separate literals, so a following digit never joins an escape.
#define A_ "\x82\xA0"      // あ
#define I_ "\x82\xA2"      // い
#define U_ "\x82\xA4"      // う
#define E_ "\x82\xA6"      // え
#define O_ "\x82\xA8"      // お
#define KAN "\x8A\xBF"     // 漢
#define JI "\x8E\x9A"      // 字
#define KA "\x82\xA9"      // か
#define N_ "\x82\xF1"      // ん
#define ZI "\x82\xB6"      // じ
#define OPEN "\x81\x75"    // 「
#define MARU "\x81\x42"    // 。

constexpr int32_t kKan = 0x8ABF, kJi = 0x8E9A, kOpen = 0x8175, kEi = 0x82A6, kMaru = 0x8142;

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    resetLayoutTables();
  }
  void TearDown() override {
    for (MessageWindow* w : windows_) arenaFree(w);
    resetLayoutTables();
  }
  // A reset window of font size `size` and the given working width and height.
  MessageWindow* window(int size, int width, int height = 600) {
    MessageWindow* w = newMessageWindow(size, width, height);
    EXPECT_NE(w, nullptr);
    windows_.push_back(w);
    resetMessageWindow(w);
    return w;
  }
  // Characters per line, up to the current line.
  static std::vector<int> counts(const MessageWindow* w) {
    std::vector<int> c;
    for (int i = 0; i <= w->line; ++i) c.push_back(w->lines[i].count);
    return c;
  }
  static std::vector<int> xs(const MessageWindow* w) {
    std::vector<int> x;
    for (int i = 0; i < w->charCount; ++i) x.push_back(w->chars[i].x);
    return x;
  }
  static std::vector<int> codes(const MessageWindow* w) {
    std::vector<int> c;
    for (int i = 0; i < w->charCount; ++i) c.push_back(w->chars[i].code);
    return c;
  }
  std::vector<MessageWindow*> windows_;
};

TEST(GetChar, WordsAndCursor) {
  struct Case {
    const char* text;
    std::vector<uint32_t> words;  // read until the first 0
    size_t end;                   // cursor offset at the end
  } cases[] = {
      {"$c12", {0x63000C}, 4},
      {"$x-8", {('x' << 16) | 0xFFF8}, 4},
      {"$cxFF", {('c' << 16) | 0xFF}, 5},
      {"$cxfgh", {('c' << 16) | 0xF, 'g', 'h'}, 6},
      {"$w", {'w' << 16}, 2},
      {"$wZ", {'w' << 16, 'Z'}, 3},
      {"$p99999", {('p' << 16) | (99999 & 0xFFFF)}, 7},
      {"$-", {'-' << 16}, 2},
      {"$\n3", {(0x0Au << 16) | 3}, 3},
      {"\x7F" "a", {0x0Au << 16, 'a'}, 2},
      {"[*]<>", {0xFF005B, 0xFF002A, 0xFF005D, 0xFF003C, 0xFF003E}, 5},
      {A_ "b", {0x82A0, 'b'}, 3},
      {"\xE0\x40\xFC\xFC", {0xE040, 0xFCFC}, 4},
      {"\xB1\xDF\xFD\n", {0xB1, 0xDF, 0xFD, 0x0A}, 4},
      {"a\x82", {'a'}, 2},  // a lead byte at the end ends the text
      {"a$", {'a'}, 2},     // so does a "$"
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    std::vector<uint32_t> got;
    for (uint32_t w; (w = getChar(&p)) != 0;) got.push_back(w);
    EXPECT_EQ(got, c.words);
    EXPECT_EQ(size_t(p - c.text), c.end);
    EXPECT_EQ(getChar(&p), 0u);  // the end reads again and again
    EXPECT_EQ(size_t(p - c.text), c.end);
  }
  EXPECT_EQ(getChar(nullptr), 0u);
  const char* none = nullptr;
  EXPECT_EQ(getChar(&none), 0u);
}

TEST(GetChar, PushBackComesFirstAndLayoutClearsIt) {
  const char* p = "b";
  pushBackChar(0x82A0);
  EXPECT_EQ(getChar(&p), 0x82A0u);
  EXPECT_EQ(getChar(&p), uint32_t('b'));
  pushBackChar('z');
  ASSERT_TRUE(arenaInit());
  MessageWindow* w = newMessageWindow(24, 400, 600);
  resetMessageWindow(w);
  EXPECT_EQ(layoutMessage(w, "a"), 0);
  EXPECT_EQ(w->charCount, 1);
  EXPECT_EQ(w->chars[0].code, 'a');
  arenaFree(w);
}

TEST(GetChar, PushBackBelongsToItsThread) {
  pushBackChar(0x82A0);
  uint32_t other = 0;
  std::thread t([&] {
    const char* p = "b";
    other = getChar(&p);
  });
  t.join();
  EXPECT_EQ(other, uint32_t('b'));
  const char* p = "c";
  EXPECT_EQ(getChar(&p), 0x82A0u);
}

TEST_F(Layout, MarkupCommands) {
  struct Case {
    const char* text;
    int32_t TextState::*field;
    int32_t want;
  } cases[] = {
      {"$c12", &TextState::colour, 12},
      {"$cxFF", &TextState::colour, 255},
      {"$x-8", &TextState::x, -8},
      {"$X50$x-8", &TextState::x, 42},
      {"$w", &TextState::widthPercent, 0},
      {"$w150", &TextState::widthPercent, 150},
      {"$f3", &TextState::imageFont, 3},
      {"$h2", &TextState::spacing, 2},
      {"$o77", &TextState::word12, 77},
      {"$p30", &TextState::size, 30},
      {"$c3<$c5$p30$h4>", &TextState::colour, 3},
      {"$c3<$c5$p30$h4>", &TextState::size, 24},
      {"$c3<$c5$p30$h4>", &TextState::spacing, 0},
      {"$c3<$X40>", &TextState::x, 40},  // x is not part of the saved state
      {"$c3>>", &TextState::colour, 3},  // a pop at depth 0 does nothing
      {"$q5$c1", &TextState::colour, 1}, // unknown letters are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageWindow* w = window(24, 400);
    ASSERT_EQ(layoutMessage(w, c.text), 0);
    EXPECT_EQ(w->cur.*c.field, c.want);
  }
}

TEST_F(Layout, LineHeightCommands) {
  struct Case {
    const char* text;
    int32_t height;
  } cases[] = {
      {A_, 24},
      {"$p32" A_, 32},         // raises the line
      {"$Y20$p16" A_, 20},     // a smaller size keeps the height
      {"$p32$p16" A_, 32},
      {"$v30" A_, 30},
      {"$y-4" A_, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageWindow* w = window(24, 400);
    ASSERT_EQ(layoutMessage(w, c.text), 0);
    EXPECT_EQ(w->lines[0].height, c.height);
    EXPECT_EQ(w->lines[0].baseline, c.height);
    EXPECT_EQ(w->chars[0].y, c.height);
  }
}

TEST_F(Layout, IndentsAndStateStackLimit) {
  MessageWindow* w = window(24, 400);
  ASSERT_EQ(layoutMessage(w, "$I10" A_ "\x7F" I_ "$i4\x7F" U_), 0);
  EXPECT_EQ(counts(w), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(xs(w), (std::vector<int>{0, 10, 10}));  // both breaks start at the newline indent
  EXPECT_EQ(w->wrapIndent, 4);

  // Pushes beyond 16 are dropped; the stack never grows past its entries.
  std::string pushes;
  for (int i = 0; i < 20; ++i) pushes += "$c" + std::to_string(i) + "<";
  MessageWindow* v = window(24, 400);
  ASSERT_EQ(layoutMessage(v, (pushes + ">").c_str()), 0);
  EXPECT_EQ(v->stateDepth, 15);
  EXPECT_EQ(v->cur.colour, 15);  // the 16th push saved colour 15
  const int lastEntryEnd = (kMsgStateDepth - 1) * kMsgStateStride + kMsgStateWords;
  EXPECT_EQ(v->stateStack[lastEntryEnd - 9], 15);
  for (int i = lastEntryEnd; i < int(sizeof v->stateStack / 4); ++i) EXPECT_EQ(v->stateStack[i], 0) << i;
}

TEST_F(Layout, AdvanceAndWidthTable) {
  MessageWindow* w = window(24, 400);
  ASSERT_EQ(layoutMessage(w, "ab" A_ I_), 0);
  EXPECT_EQ(xs(w), (std::vector<int>{0, 12, 24, 48}));
  EXPECT_EQ(w->cur.x, 72);

  EXPECT_EQ(setCharWidth(0x82A0, 50), 0);
  EXPECT_EQ(setCharWidth(0x82A0, 25), 0);  // update in place
  EXPECT_EQ(setCharWidth('b', 200), 1);
  EXPECT_EQ(charWidth(0x82A0, 24, 100, 0), 6);
  EXPECT_EQ(charWidth(0x82A0, 24, 50, 0), 3);
  EXPECT_EQ(charWidth('b', 24, 100, 0), 48);
  EXPECT_EQ(charWidth('a', 25, 100, 0), 12);
  EXPECT_EQ(charWidth(0x82A2, 24, 150, 0), 36);
  EXPECT_EQ(charWidth(0xF045, 24, 100, '*'), 24);

  EXPECT_EQ(setCharWidth(0xFFFF, 0), 0);   // cleared: old entries are gone for good
  EXPECT_EQ(setCharWidth(0x8140, 10), 0);
  EXPECT_EQ(charWidth(0x82A0, 24, 100, 0), 24);
  EXPECT_EQ(charWidth('b', 24, 100, 0), 12);
  EXPECT_EQ(charWidth(0x8140, 20, 100, 0), 2);

  for (int i = 1; i < kCharWidthEntries - 1; ++i) ASSERT_EQ(setCharWidth(0x8140 + i, 100), i);
  EXPECT_EQ(setCharWidth(0x9000, 100), -1);  // 1023 usable entries
  EXPECT_EQ(charWidthTable.entries[kCharWidthEntries - 1].code, 0);
}

TEST_F(Layout, KinsokuLists) {
  EXPECT_TRUE(isNoLineEnd(kOpen));
  EXPECT_TRUE(isNoLineStart(kMaru));
  EXPECT_EQ(addNoLineStart(kMaru), 0);  // already present
  EXPECT_EQ(addNoLineStart(0x8150), 48);
  EXPECT_EQ(addNoLineEnd(0x8150), 11);
  EXPECT_EQ(addNoLineEnd(0xFFFF), 0);
  EXPECT_FALSE(isNoLineEnd(kOpen));
  EXPECT_EQ(addNoLineEnd(0x8151), 0);
  EXPECT_FALSE(isNoLineEnd(kOpen));  // entries from before the clearing stay gone
  EXPECT_TRUE(isNoLineEnd(0x8151));
  for (int i = 1; i < kKinsokuEntries - 1; ++i) ASSERT_EQ(addNoLineEnd(0x8800 + i), i);
  EXPECT_EQ(addNoLineEnd(0x8900), -1);
  EXPECT_EQ(kinsokuLists.noLineEnd[kKinsokuEntries - 1], 0);
}

// Wrap, carry, hang and ruby moves: per-line counts, x positions and kinsoku adjusts.
TEST_F(Layout, LineBreakRules) {
  struct Case {
    const char* name;
    const char* text;
    int width;
    std::vector<int> counts;
    std::vector<int> xs;
    std::vector<int> adjusts;
  } cases[] = {
      {"plain wrap", A_ I_ U_ E_ O_, 100, {4, 1}, {0, 24, 48, 72, 0}, {0, 0}},
      {"carry opening bracket", A_ I_ U_ OPEN E_, 100, {3, 2}, {1, 26, 51, 0, 24}, {1, 0}},
      {"carry without spread", "$A1" A_ I_ U_ OPEN E_, 100, {3, 2}, {0, 24, 48, 0, 24}, {0, 0}},
      {"hang two", A_ I_ U_ E_ MARU MARU, 100, {6}, {-2, 20, 42, 64, 86, 108}, {-2}},
      {"third does not hang", A_ I_ U_ E_ MARU MARU MARU, 100, {6, 1},
       {-2, 20, 42, 64, 86, 108, 0}, {-2, 0}},
      {"hang without limit", "$A1" A_ I_ U_ E_ MARU MARU MARU, 100, {7},
       {0, 24, 48, 72, 96, 120, 144}, {0}},
      {"ruby group moves", A_ I_ "[" KAN JI "*" KA N_ ZI "]", 90, {2, 2}, {1, 26, 0, 24}, {1, 0}},
      {"group without base wraps", A_ I_ U_ E_ "[" KAN "*" KA "]", 100, {4, 1}, {0, 24, 48, 72, 0}, {0, 0}},
      {"single-byte base", A_ I_ "[a" JI "*x]", 80, {2, 2}, {1, 26, 0, 12}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageWindow* w = window(24, c.width);
    ASSERT_EQ(layoutMessage(w, c.text), 0);
    EXPECT_EQ(counts(w), c.counts);
    EXPECT_EQ(xs(w), c.xs);
    std::vector<int> adj;
    for (int i = 0; i <= w->line; ++i) adj.push_back(w->lines[i].kinsokuAdjust);
    EXPECT_EQ(adj, c.adjusts);
  }
}

TEST_F(Layout, CarriedBracketKeepsOrder) {
  MessageWindow* w = window(24, 100);
  ASSERT_EQ(layoutMessage(w, A_ I_ U_ OPEN E_ O_), 0);
  EXPECT_EQ(codes(w), (std::vector<int>{0x82A0, 0x82A2, 0x82A4, kOpen, kEi, 0x82A8}));
  EXPECT_EQ(w->chars[3].y, w->lines[1].baseline);
}

TEST_F(Layout, RubyGroupRecordAndHeights) {
  MessageWindow* w = window(24, 90);
  ASSERT_EQ(layoutMessage(w, A_ I_ "[" KAN JI "*" KA N_ ZI "]" U_), 0);
  EXPECT_EQ(codes(w), (std::vector<int>{0x82A0, 0x82A2, kKan, kJi, 0x82A4}));
  EXPECT_EQ(w->rubyCount, 5);
  EXPECT_EQ((std::vector<int>(w->ruby, w->ruby + 5)), (std::vector<int>{3, 2, 0x82A9, 0x82F1, 0x82B6}));
  EXPECT_EQ(w->chars[2].rubyRef, 2);
  EXPECT_EQ(w->chars[3].rubyRef, 0);
  EXPECT_EQ(w->rubyFirst, -1);
  EXPECT_EQ(w->lines[0].rubyGroups, 0);
  EXPECT_EQ(w->lines[1].rubyGroups, 1);
  EXPECT_EQ(w->lines[0].height, 24);
  EXPECT_EQ(w->lines[1].height, 24 + 12);  // raised by the ruby size
  EXPECT_EQ(w->lines[0].baseline, 24);
  EXPECT_EQ(w->lines[1].baseline, 60);
}

TEST_F(Layout, RubyAtTheEndOfTheText) {
  struct Case {
    const char* text;
    int chars;
    int rubyCount;
    int rubyFirst;
  } cases[] = {
      {"[", 0, 0, 0},
      {A_ "[" KAN, 2, 0, 1},          // the group stays open
      {A_ "[" KAN "*", 2, 2, -1},     // a ruby of no codes
      {A_ "[" KAN "*" KA, 2, 3, -1},
      {A_ "[" KAN "]", 2, 0, -1},     // closed without ruby
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An exact-size copy, so that a read past the terminator would leave the string.
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    MessageWindow* w = window(24, 400);
    ASSERT_EQ(layoutMessage(w, text.data()), 0);
    EXPECT_EQ(w->charCount, c.chars);
    EXPECT_EQ(w->rubyCount, c.rubyCount);
    EXPECT_EQ(w->rubyFirst, c.rubyFirst);
    EXPECT_EQ(w->textCursor, int32_t(std::strlen(c.text)));
  }
}

TEST_F(Layout, RubyGroupWiderThanALineFailsWithoutLosingCount) {
  MessageWindow* w = window(24, 80);
  EXPECT_EQ(layoutMessage(w, A_ "[" KAN JI KAN JI "*" KA "]"), -1);
  EXPECT_EQ(w->line, kMsgMaxLines - 1);
  int sum = 0;
  for (int i = 0; i <= w->line; ++i) sum += w->lines[i].count;
  EXPECT_EQ(sum, w->charCount);  // every move leaves the lines consistent
}

TEST_F(Layout, Alignment) {
  struct Case {
    const char* text;
    int firstX;
    int endX;
  } cases[] = {
      {"$a2" A_ I_ U_ E_ O_, 150, 250},
      {"$a1" A_ I_ U_ E_ O_, 296, 396},
      {"$a0" A_ I_ U_ E_ O_, 0, 100},
      {"$a7" A_ I_ U_ E_ O_, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageWindow* w = window(20, 400);
    ASSERT_EQ(layoutMessage(w, c.text), 0);
    EXPECT_EQ(w->chars[0].x, c.firstX);
    EXPECT_EQ(w->lines[0].endX, c.endX);
    EXPECT_EQ(w->cur.x, c.endX);
  }
  // Alignment carries into wrapped lines.
  MessageWindow* w = window(20, 70);
  ASSERT_EQ(layoutMessage(w, "$a2" A_ I_ U_ E_), 0);
  EXPECT_EQ(xs(w), (std::vector<int>{5, 25, 45, 25}));
}

TEST_F(Layout, TwelveLineLimit) {
  std::string twelve, thirteen;
  for (int i = 0; i < 12; ++i) twelve += A_;
  thirteen = twelve + A_;
  MessageWindow* w = window(24, 30, 1000);  // one character per line
  EXPECT_EQ(layoutMessage(w, twelve.c_str()), 0);
  EXPECT_EQ(w->line, 11);
  EXPECT_EQ(w->lines[11].baseline, 12 * 24);
  resetMessageWindow(w);
  EXPECT_EQ(layoutMessage(w, thirteen.c_str()), -1);
  EXPECT_EQ(w->charCount, 12);
  EXPECT_EQ(w->line, 11);

  // Line breaks beyond the twelfth line are ignored.
  std::string breaks;
  for (int i = 0; i < 14; ++i) breaks += "a\x7F";
  MessageWindow* v = window(24, 400, 1000);
  EXPECT_EQ(layoutMessage(v, breaks.c_str()), 0);
  EXPECT_EQ(v->line, 11);
  EXPECT_EQ(v->lines[11].count, 3);
  EXPECT_EQ(v->charCount, 14);
}

TEST_F(Layout, CharacterAndRubyPoolLimits) {
  std::string many(300, 'a');
  MessageWindow* w = window(2, 100000, 1000);
  EXPECT_EQ(layoutMessage(w, many.c_str()), 0);
  EXPECT_EQ(w->charCount, kMsgMaxChars);
  EXPECT_EQ(w->chars[kMsgMaxChars].code, 0);

  std::string rubies;
  for (int i = 0; i < 40; ++i) rubies += "[a*" KA KA KA KA KA "]";
  MessageWindow* v = window(2, 100000, 1000);
  EXPECT_EQ(layoutMessage(v, rubies.c_str()), 0);
  EXPECT_EQ(v->charCount, 40);
  EXPECT_LE(v->rubyCount, kMsgRubyEntries);
  for (int i = 0; i < v->charCount; ++i) {
    int ref = v->chars[i].rubyRef;
    if (!ref) continue;
    ASSERT_GE(ref, 2);
    ASSERT_LE(ref + v->ruby[ref - 2], kMsgRubyEntries);
    EXPECT_EQ(v->ruby[ref - 1], 1);
  }
  EXPECT_EQ(v->chars[0].rubyRef, 2);
  EXPECT_EQ(v->chars[39].rubyRef, 0);  // no room left: the ruby is read past and dropped
}

TEST_F(Layout, AppendedLayoutsAndTrailingBreak) {
  MessageWindow* w = window(24, 400);
  ASSERT_EQ(layoutMessage(w, A_ I_), 0);
  EXPECT_EQ(w->breakFlag, 0);
  ASSERT_EQ(layoutMessage(w, U_), 0);  // continues on the same baseline
  EXPECT_EQ(w->chars[0].x, 48);
  EXPECT_EQ(w->chars[0].y, 24);

  MessageWindow* v = window(24, 400);
  ASSERT_EQ(layoutMessage(v, A_ I_ "\x7F"), 0);
  EXPECT_EQ(v->breakFlag, 1);
  EXPECT_EQ(v->cur.y, 24);  // a trailing break does not move the final baseline
  EXPECT_EQ(v->cur.x, 48);
  ASSERT_EQ(layoutMessage(v, U_), 0);  // one line lower, where the previous text ended
  EXPECT_EQ(v->chars[0].x, 48);
  EXPECT_EQ(v->chars[0].y, 48);

  MessageWindow* s = window(24, 400);
  s->cur.y = 100;  // a chosen first baseline
  ASSERT_EQ(layoutMessage(s, A_ "\x7F" I_), 0);
  EXPECT_EQ(s->chars[0].y, 100);
  EXPECT_EQ(s->chars[1].y, 124);
}

TEST_F(Layout, LinesBelowTheWindowGoBackToTheFirstBaseline) {
  MessageWindow* w = window(24, 400, 60);
  w->lineSpacing = 2;
  ASSERT_EQ(layoutMessage(w, A_ "\x7F" I_ "\x7F" U_), 0);
  EXPECT_EQ(w->lines[0].baseline, 26);
  EXPECT_EQ(w->lines[1].baseline, 52);
  EXPECT_EQ(w->lines[2].baseline, 26);  // 78 is past the height: drawn over the first line
  EXPECT_EQ(w->chars[2].y, 26);
}

TEST_F(Layout, ResetAndNewWindow) {
  MessageWindow* w = newMessageWindow(25, 300, 200);
  ASSERT_NE(w, nullptr);
  windows_.push_back(w);
  EXPECT_EQ(w->rubySize, 12);
  EXPECT_EQ(w->defaults.size, 25);
  EXPECT_EQ(w->defaults.widthPercent, 100);
  EXPECT_EQ(w->work[2], 0);  // the working rectangle comes with the reset
  w->newlineIndent = 7;
  w->kinsokuFlags = 1;
  w->lines[5].endX = 9;
  resetMessageWindow(w);
  EXPECT_EQ(w->work[2], 300);
  EXPECT_EQ(w->work[3], 200);
  EXPECT_EQ(w->cur.x, 7);
  EXPECT_EQ(w->cur.size, 25);
  EXPECT_EQ(w->cur.y, 0);
  EXPECT_EQ(w->kinsokuFlags, 0);
  EXPECT_EQ(w->lines[5].endX, 0);
  EXPECT_EQ(layoutMessage(w, nullptr), 0);
  EXPECT_EQ(w->charCount, 0);
  EXPECT_EQ(w->chars[0].code, 0);
}

TEST_F(Layout, SaveAndRestoreByteForByte) {
  const char* text = "$c2" A_ "[" KAN JI "*" KA N_ ZI "]" OPEN U_ "\x7F" E_;
  MessageWindow* w = window(24, 120);
  ASSERT_EQ(layoutMessage(w, text), 0);
  EXPECT_EQ(w->textCursor, int32_t(std::strlen(text)));  // cursors are text offsets
  std::vector<uint8_t> saved(sizeof(MessageWindow));
  std::memcpy(saved.data(), w, saved.size());

  MessageWindow* r = window(10, 10);
  std::memcpy(r, saved.data(), saved.size());
  EXPECT_EQ(std::memcmp(r, w, sizeof(MessageWindow)), 0);
  // The restored window lays out again exactly as the original does, from another copy of the
  // text at another address.
  std::string copy(text);
  resetMessageWindow(w);
  resetMessageWindow(r);
  ASSERT_EQ(layoutMessage(w, text), 0);
  ASSERT_EQ(layoutMessage(r, copy.c_str()), 0);
  EXPECT_EQ(std::memcmp(r, w, sizeof(MessageWindow)), 0);
}

}  // namespace
