/*
 * Tests the tokenizer and the replace helpers through their return codes and the cursor they move.
 * nextToken keeps the sets passed on its last call, and skipBlanks uses them, so a call with null
 * sets brings back the defaults.
 */
#include "ground/text_util.h"

#include <gtest/gtest.h>

#include <string>

TEST(Tokenizer, DefaultSetsWalkATextToItsEnd) {
  const char* text = "  abc def";
  const char* cursor = text;
  char out[kTokenMax + 1];
  EXPECT_EQ(nextToken(nullptr, nullptr, &cursor, out), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(cursor, text + 5) << "the cursor rests on the blank before def";
  EXPECT_EQ(nextToken(nullptr, nullptr, &cursor, out), 3);
  EXPECT_STREQ(out, "def");
  EXPECT_EQ(*cursor, 0);
  EXPECT_EQ(nextToken(nullptr, nullptr, &cursor, out), 0);
  // A null cursor pointer or a cursor to null text gives -1 here, while skipBlanks and
  // scanToDelimiter give -2 for a null cursor pointer.
  EXPECT_EQ(nextToken(nullptr, nullptr, nullptr, out), -1);
  const char* nullText = nullptr;
  EXPECT_EQ(nextToken(nullptr, nullptr, &nullText, out), -1);
}

TEST(Tokenizer, OwnSetsAndSeparators) {
  // The token ends at a blank; the cursor then moves on to the next separator.
  const char* text = "a1;b2 x;c3";
  const char* cursor = text;
  char out[kTokenMax + 1];
  // With ';' in both sets, the first call stops on the ';' after a1, so the next call has to skip
  // it before reading b2.
  EXPECT_EQ(nextToken(";", "; ", &cursor, out), 2);
  EXPECT_STREQ(out, "a1");
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(nextToken(";", "; ", &cursor, out), 2);
  EXPECT_STREQ(out, "b2");
  EXPECT_EQ(cursor, text + 7) << "moved past the blank to the ';'";
  // The sets of the last call stay for skipBlanks.
  const char* p = ";; ;x";
  // Three ';' and one blank make four skipped bytes, because the sets from the calls above are
  // still in force.
  EXPECT_EQ(skipBlanks(&p), 4);
  EXPECT_EQ(*p, 'x');
  nextToken(nullptr, nullptr, &p, out);  // back to the defaults
  p = "  ;";
  // With the default sets ';' is not skipped, so only the two blanks count.
  EXPECT_EQ(skipBlanks(&p), 2);
  p = "   ";
  EXPECT_EQ(skipBlanks(&p), -1);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(skipBlanks(nullptr), -2);
}

TEST(Tokenizer, TokenLengthLimit) {
  char out[kTokenMax + 1];
  std::string ok(1023, 'k');
  const char* cursor = ok.c_str();
  EXPECT_EQ(nextToken(nullptr, nullptr, &cursor, out), 1023);
  EXPECT_EQ(std::string(out), ok);
  // The leading blank shows that a refused token leaves the cursor where it started, not after the
  // skipped blank.
  std::string tooLong = " " + std::string(1024, 'k');
  cursor = tooLong.c_str();
  EXPECT_EQ(nextToken(nullptr, nullptr, &cursor, out), -2);
  EXPECT_EQ(cursor, tooLong.c_str()) << "cursor unchanged";
}

TEST(Tokenizer, ScanToDelimiter) {
  const char* p = "key=value";
  EXPECT_EQ(scanToDelimiter("=:", &p), 3);
  EXPECT_EQ(*p, '=');
  p = "novalue";
  EXPECT_EQ(scanToDelimiter("=", &p), 7);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(scanToDelimiter("=", nullptr), -2);
}

TEST(Replace, PlainReplacement) {
  struct Case {
    std::string source, pattern, replacement, result;
    int count;
  } cases[] = {
      {"aaaa", "aa", "b", "bb", 2},
      {"aaa", "aa", "b", "ba", 1},
      {"hello world", "o", "0", "hell0 w0rld", 2},
      {"abc", "abcd", "x", "abc", 0},
      {"abc", "", "x", "abc", 0},
      {"", "a", "x", "", 0},
      {"xyz", "xyz", "", "", 1},
      // "ア" is 83 41: the trail byte 'A' is not matched, the next 'A' is.
      {"\x83\x41" "A", "A", "*", "\x83\x41*", 1},
      // A lead byte right before the terminator.
      {"ab\x83", "b", "B", "aB\x83", 1},
  };
  // Matches are taken left to right without overlap, so "aaa" holds one "aa" and keeps its last
  // 'a'. An empty pattern replaces nothing.
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(strReplace(c.source.c_str(), c.pattern.c_str(), c.replacement.c_str(), out, sizeof out), c.count)
        << c.source;
    EXPECT_EQ(std::string(out), c.result) << c.source;
  }
  char small[4];
  // Four "bb" need 8 bytes but only 3 fit before the terminator, so the call gives -1 and leaves
  // the cut result.
  EXPECT_EQ(strReplace("aaaa", "a", "bb", small, sizeof small), -1);
  EXPECT_STREQ(small, "bbb");
}

TEST(Replace, Wildcards) {
  struct Case {
    std::string source, pattern, replacement, result;
    int count;
  } cases[] = {
      {"abcadc", "a?c", "[?]", "[b][d]", 2},
      {"abcab", "a?c", "<?>", "<b>ab", 1},       // a match may not run past the end
      {"x12y34", "?", "<?>", "<x><1><2><y><3><4>", 6},
      {"ab", "a?", "?-?", "b-?", 1},             // more '?' than captures: the rest stay '?'
      {"\x83\x41z", "?A", "#", "#z", 1},         // '?' matches half of a two-byte character
  };
  // A '?' in the replacement takes the next captured byte in order. The last case shows that
  // wildcards match byte by byte, unlike plain replacement.
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(strReplaceWild(c.source.c_str(), c.pattern.c_str(), c.replacement.c_str(), out, sizeof out), c.count)
        << c.source;
    EXPECT_EQ(std::string(out), c.result) << c.source;
  }
}
