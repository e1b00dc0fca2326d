// Message markup and layout: tokenizer, markup commands, the two layout passes and the
// width and line-break tables.
#include "text/message_layout.h"

#include <cstring>

#include "ground/log.h"
#include "platform/arena.h"

namespace {

// Initial line-break lists (Shift-JIS codes).
constexpr uint16_t kInitialNoLineEnd[] = {0x8165, 0x8167, 0x8169, 0x816B, 0x816D, 0x816F,
                                          0x8171, 0x8173, 0x8175, 0x8177, 0x8179};
constexpr uint16_t kInitialNoLineStart[] = {
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82F1, 0x82F0, 0x8340,
    0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x8393, 0x8392, 0x8141, 0x8142,
    0x8143, 0x8144, 0x8145, 0x8146, 0x8147, 0x8148, 0x8149, 0x814A, 0x814B, 0x815B, 0x8152, 0x8153,
    0x8158, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8170, 0x8172, 0x8174, 0x8176, 0x8178, 0x817A};
static_assert(sizeof(kInitialNoLineStart) / sizeof(uint16_t) == 48);

constexpr KinsokuLists initialKinsoku() {
  KinsokuLists k{};
  for (size_t i = 0; i < sizeof(kInitialNoLineEnd) / sizeof(uint16_t); ++i) k.noLineEnd[i] = kInitialNoLineEnd[i];
  for (size_t i = 0; i < sizeof(kInitialNoLineStart) / sizeof(uint16_t); ++i) k.noLineStart[i] = kInitialNoLineStart[i];
  return k;
}

// The one pushed-back code of the tokenizer; each thread lays out with its own.
thread_local uint32_t pushedBack = 0;

// Sums in 32 bits with wrap-around, as the window's words are plain 32-bit numbers that a
// script may set to anything.
inline int32_t add32(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a) + uint64_t(b))); }

inline LineInfo& currentLine(MessageWindow* w) {
  if (w->line < 0 || w->line >= kMsgMaxLines) w->line = w->line < 0 ? 0 : kMsgMaxLines - 1;
  return w->lines[w->line];
}

int listIndexOf(const uint16_t* list, uint32_t code) {
  for (int i = 0; i < kKinsokuEntries && list[i] != 0; ++i)
    if (list[i] == code) return i;
  return -1;
}

int listAdd(uint16_t* list, uint32_t code) {
  if ((code & 0xFFFF) == 0xFFFF) {
    list[0] = 0;
    return 0;
  }
  int n = 0;
  while (n < kKinsokuEntries - 1 && list[n] != 0) {
    if (list[n] == (code & 0xFFFF)) return 0;
    ++n;
  }
  if (n >= kKinsokuEntries - 1) return -1;
  list[n] = uint16_t(code);
  list[n + 1] = 0;
  return n;
}

inline bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline uint16_t hexDigit(uint8_t c) {
  return uint16_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// Current state words 4..12 (colour, size, font, spacing, unused, width percent, word 12).
int32_t* stateTail(TextState* s) { return &s->colour; }

}  // namespace

CharWidthTable charWidthTable{};
KinsokuLists kinsokuLists = initialKinsoku();

void resetLayoutTables() {
  charWidthTable = CharWidthTable{};
  kinsokuLists = initialKinsoku();
}

bool isNoLineStart(uint32_t code) { return code != 0 && listIndexOf(kinsokuLists.noLineStart, code) >= 0; }
bool isNoLineEnd(uint32_t code) { return code != 0 && listIndexOf(kinsokuLists.noLineEnd, code) >= 0; }
int addNoLineStart(uint32_t code) { return listAdd(kinsokuLists.noLineStart, code); }
int addNoLineEnd(uint32_t code) { return listAdd(kinsokuLists.noLineEnd, code); }

int setCharWidth(uint32_t code, int percent) {
  code &= 0xFFFF;
  CharWidthEntry* e = charWidthTable.entries;
  if (code == 0xFFFF) {
    e[0].code = 0;
    charWidthTable.highest = 0;
    return 0;
  }
  int n = 0;
  while (n < kCharWidthEntries - 1 && e[n].code != 0) {
    if (e[n].code == code) {
      e[n].percent = uint16_t(percent);
      return n;
    }
    ++n;
  }
  if (n >= kCharWidthEntries - 1) return -1;
  e[n] = {uint16_t(code), uint16_t(percent)};
  e[n + 1].code = 0;
  if (code > charWidthTable.highest) charWidthTable.highest = code;
  return n;
}

int charWidth(uint32_t code, int size, int percent, int fontKind) {
  if (code <= charWidthTable.highest) {
    const CharWidthEntry* e = charWidthTable.entries;
    for (int i = 0; i < kCharWidthEntries && e[i].code != 0; ++i)
      if (e[i].code == code) return int32_t(static_cast<__int128>(e[i].percent) * size * percent / 10000);
  }
  int64_t base;
  if (code >= 0xF040 && code <= 0xF050) {
    // User glyphs: an image font ('*') advances by the size; no user glyph file is loaded
    // yet, so a system font advances by the size too.
    (void)fontKind;
    base = size;
  } else if (code < 0x100) {
    base = int64_t(size) >> 1;
  } else {
    base = size;
  }
  return int32_t(base * percent / 100);
}

void pushBackChar(uint32_t code) { pushedBack = code; }

uint32_t getChar(const char** cursor) {
  if (!cursor || !*cursor) {
    logOut("error:getChar *p == NULL", nullptr, 0);
    return 0;
  }
  if (pushedBack) {
    uint32_t c = pushedBack;
    pushedBack = 0;
    return c;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  uint8_t b = p[0];
  if (b == 0) return 0;
  if (b == 0x7F) {
    *cursor += 1;
    return kMsgLineBreak;
  }
  if (b == '*' || b == '<' || b == '>' || b == '[' || b == ']') {
    *cursor += 1;
    return kMsgBracket | b;
  }
  if (b == '$') {
    uint8_t letter = p[1];
    if (letter == 0) {
      *cursor += 1;  // a "$" at the end ends the text
      return 0;
    }
    size_t i = 2;
    uint16_t value = 0;
    if (p[i] == 'x') {
      ++i;
      while (isHex(p[i])) value = uint16_t(value * 16 + hexDigit(p[i++]));
    } else {
      bool negative = false;
      if (p[i] == '-') {
        negative = true;
        ++i;
      }
      while (p[i] >= '0' && p[i] <= '9') value = uint16_t(value * 10 + (p[i++] - '0'));
      if (negative) value = uint16_t(-value);
    }
    *cursor += i;
    return (uint32_t(letter) << 16) | value;
  }
  if ((b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFC)) {
    if (p[1] == 0) {
      *cursor += 1;  // a lead byte at the end ends the text
      return 0;
    }
    *cursor += 2;
    return (uint32_t(b) << 8) | p[1];
  }
  *cursor += 1;
  return b;
}

int newMsgLine(MessageWindow* w, int newline) {
  if (w->line < 0 || w->line >= kMsgMaxLines - 1) return -1;
  w->lines[w->line].height = w->cur.y;
  w->line += 1;
  LineInfo& l = w->lines[w->line];
  l = w->lines[w->line - 1];
  l.count = 0;
  l.kinsokuAdjust = 0;
  l.rubyGroups = 0;
  w->cur.x = newline ? w->newlineIndent : w->wrapIndent;
  l.startX = w->cur.x;
  w->breakFlag = 1;
  return 0;
}

int readRuby(MessageWindow* w, const char* text) {
  const char* p = text + w->textCursor;
  int first = w->rubyFirst;
  w->rubyFirst = -1;
  // The group's header takes two entries; with less room than header and one code, the
  // ruby is read past and dropped.
  int head = w->rubyCount;
  bool keep = head >= 0 && head + 2 < kMsgRubyEntries;
  int n = keep ? head + 2 : 0;
  for (;;) {
    uint32_t c = getChar(&p);
    if (c == 0 || (c >= 0x10000 && (c & 0xFFFF) == 0x5D)) break;
    if (c >= 0x10000) continue;
    if (keep && n < kMsgRubyEntries) w->ruby[n++] = uint16_t(c);
  }
  w->textCursor = int32_t(p - text);
  if (!keep) return 0;
  int bases = first >= 0 ? w->charCount - first : 0;
  w->ruby[head] = uint16_t(n - head - 2);
  w->ruby[head + 1] = uint16_t(bases < 0 ? 0 : bases);
  w->rubyCount = n;
  if (first >= 0 && first < w->charCount) w->chars[first].rubyRef = head + 2;
  return 0;
}

int msgCommand(int value, int letter, MessageWindow* w, const char* text) {
  int32_t v = int16_t(uint16_t(value));
  TextState& s = w->cur;
  switch (letter) {
    case 0x0A: return newMsgLine(w, 1);
    case 'A': w->kinsokuFlags = v; break;
    case 'I': w->newlineIndent = v; w->wrapIndent = v; break;
    case 'i': w->wrapIndent = v; break;
    case 'X': s.x = v; break;
    case 'x': s.x = add32(s.x, v); break;
    case 'Y':
    case 'v': s.y = v; break;
    case 'y': s.y = add32(s.y, v); break;
    case 'p':
      s.size = v;
      if (s.y < v) s.y = v;
      break;
    case 'c': s.colour = v; break;
    case 'f': s.imageFont = v; break;
    case 'h': s.spacing = v; break;
    case 'w': s.widthPercent = v; break;
    case 'a': currentLine(w).align = v; break;
    case 'o': s.word12 = v; break;
    case 0xFF:
      switch (v) {
        case '[':
          // Reading goes on from here if the group has to move before its first base
          // character is placed; placing that character moves the position past it.
          w->rubyFirst = w->charCount;
          w->rubyRewind = w->textCursor;
          w->rubyLineCount = currentLine(w).count;
          break;
        case '*':
          if (w->rubyFirst >= 0 && text) {
            readRuby(w, text);
            currentLine(w).rubyGroups += 1;
          }
          break;
        case ']': w->rubyFirst = -1; break;
        case '<':
          if (w->stateDepth >= 0 && w->stateDepth < kMsgStateDepth) {
            std::memcpy(&w->stateStack[w->stateDepth * kMsgStateStride], stateTail(&s), kMsgStateWords * 4);
            w->stateDepth += 1;
          }
          break;
        case '>':
          if (w->stateDepth > 0 && w->stateDepth <= kMsgStateDepth) {
            w->stateDepth -= 1;
            std::memcpy(stateTail(&s), &w->stateStack[w->stateDepth * kMsgStateStride], kMsgStateWords * 4);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

namespace {

// Pass 1's answer to a character that does not fit. Returns the code to place (after
// changing the window and the read position), or -1 when a 13th line would be needed.
int64_t placeOverflow(MessageWindow* w, uint32_t code, const char* text, const char** p) {
  LineInfo& line = currentLine(w);
  int lineStart = w->charCount - line.count;
  int first = w->rubyFirst;
  if (first >= 0 && first >= w->charCount) return newMsgLine(w, 0) < 0 ? -1 : int64_t(code);
  if (first >= 0 && first >= lineStart) {
    // Move the whole ruby group to a new line, starting again after its first base character.
    line.kinsokuAdjust += 1;
    *p = text + w->rubyRewind;
    line.count = first - lineStart;
    w->charCount = first;
    w->cur = w->chars[first];
    if (w->cur.rubyRef) line.rubyGroups -= 1;
    if (newMsgLine(w, 0) < 0) return -1;
    w->rubyLineCount = 0;
    return uint32_t(w->cur.code);
  }
  if (first < 0 && line.count > 0 && isNoLineEnd(uint32_t(w->cur.code))) {
    // Carry the opening character to the new line; the one that did not fit follows it.
    pushBackChar(code);
    if (!(w->kinsokuFlags & 1)) line.kinsokuAdjust += 1;
    line.count -= 1;
    w->charCount -= 1;
    w->cur = w->chars[w->charCount];
    if (newMsgLine(w, 0) < 0) return -1;
    return uint32_t(w->cur.code);
  }
  if (first < 0 && line.kinsokuAdjust >= -1 && isNoLineStart(code)) {
    if (!(w->kinsokuFlags & 1)) line.kinsokuAdjust -= 1;
    return code;
  }
  return newMsgLine(w, 0) < 0 ? -1 : int64_t(code);
}

// Pass 2: heights, baselines, spread or squeeze, end x and alignment of every line.
void placeLines(MessageWindow* w, const char* text, int32_t y, int prevBreak) {
  currentLine(w);
  int lastLine = w->line;
  w->lines[lastLine].height = w->cur.y;
  w->chars[w->charCount].code = 0;
  int first = 0;
  int li = 0;
  for (; li <= lastLine; ++li) {
    LineInfo& l = w->lines[li];
    if (l.rubyGroups) l.height = add32(l.height, int64_t(w->rubySize) - l.spaceAbove);
    if (y == 0 || prevBreak) {
      y = add32(y, int64_t(l.spaceAbove) + w->lineSpacing + l.height);
      if (y >= w->work[3]) {
        logOut("OVER[%s]", nullptr, reinterpret_cast<intptr_t>(text));
        const LineInfo& l0 = w->lines[0];
        y = add32(int64_t(l0.spaceAbove) + w->lineSpacing, l0.height);
      }
      prevBreak = 0;
    }
    l.baseline = y;
    if (first >= w->charCount) {
      l.endX = 0;
      w->cur.y = y;
      return;
    }
    int count = l.count;
    if (count < 0) count = 0;
    if (count > w->charCount - first) count = w->charCount - first;
    for (int k = 0; k < count; ++k) {
      TextState& c = w->chars[first + k];
      c.y = y;
      if (l.kinsokuAdjust) c.x = add32(c.x, int64_t(k + 1) * l.kinsokuAdjust);
    }
    auto endOf = [&]() -> int32_t {
      int last = first + count - 1;
      if (last < 0) return l.startX;
      const TextState& c = w->chars[last];
      return add32(c.x, charWidth(uint32_t(c.code), c.size, c.widthPercent, w->fontKind));
    };
    l.endX = endOf();
    w->cur.x = l.endX;
    int64_t shift = 0;
    if (l.align == MsgAlignRight) shift = int64_t(w->work[2]) - l.endX - 4;
    else if (l.align == MsgAlignCentre) shift = (int64_t(w->work[2]) - l.endX) / 2;
    if (shift) {
      for (int k = 0; k < count; ++k) w->chars[first + k].x = add32(w->chars[first + k].x, shift);
      l.endX = endOf();
      w->cur.x = l.endX;
    }
    first += count;
    if (first < w->charCount) prevBreak = 1;
  }
  // Every line held characters: the last baseline stays the current one.
  w->cur.y = y;
}

}  // namespace

int layoutMessage(MessageWindow* w, const char* text) {
  pushedBack = 0;
  int prevBreak = w->breakFlag;
  int32_t y = w->cur.y;
  w->textCursor = 0;
  w->glyphSlots = 0;
  w->breakFlag = 0;
  w->rubyCount = 0;
  w->stateDepth = 0;
  w->line = 0;
  w->charCount = 0;
  w->cur.code = 0;
  LineInfo& l0 = w->lines[0];
  l0.count = 0;
  l0.kinsokuAdjust = 0;
  l0.rubyGroups = 0;
  l0.startX = w->cur.x;
  w->rubyFirst = -1;
  w->cur.y = w->cur.size;
  if (!text) {
    getChar(nullptr);  // logs
    placeLines(w, "", y, prevBreak);
    return 0;
  }
  const char* p = text;
  for (;;) {
    uint32_t word = getChar(&p);
    w->textCursor = int32_t(p - text);
    if (word == 0) break;
    if (word >= 0x10000) {
      msgCommand(int(word & 0xFFFF), int(word >> 16), w, text);
      p = text + w->textCursor;  // a ruby group reads on from the window's cursor
      continue;
    }
    if (w->charCount >= kMsgMaxChars) break;  // the window is full: the rest is dropped
    w->breakFlag = 0;
    int32_t advance = charWidth(word, w->cur.size, w->cur.widthPercent, w->fontKind);
    if (!(int64_t(w->cur.x) + advance < w->work[2])) {
      int64_t placed = placeOverflow(w, word, text, &p);
      w->textCursor = int32_t(p - text);
      if (placed < 0) return -1;
      word = uint32_t(placed);
    }
    // Store the character; the first base character of an open ruby group also marks
    // where reading goes on if the group has to move.
    if (w->rubyFirst == w->charCount) w->rubyRewind = w->textCursor;
    LineInfo& line = currentLine(w);
    TextState& c = w->chars[w->charCount];
    c = w->cur;
    c.code = int32_t(word);
    w->cur.code = int32_t(word);
    line.count += 1;
    w->charCount += 1;
    w->cur.x = add32(add32(w->cur.x, charWidth(word, c.size, c.widthPercent, w->fontKind)), c.spacing);
  }
  placeLines(w, text, y, prevBreak);
  return 0;
}

MessageWindow* newMessageWindow(int size, int width, int height) {
  MessageWindow* w = static_cast<MessageWindow*>(arenaAlloc(sizeof(MessageWindow)));
  if (!w) return nullptr;
  w->rect[2] = width;
  w->rect[3] = height;
  w->rubySize = size / 2;
  w->defaults.size = size;
  w->defaults.widthPercent = 100;
  return w;
}

void resetMessageWindow(MessageWindow* w) {
  w->lines[0] = LineInfo{};
  for (LineInfo& l : w->lines) l.endX = 0;
  std::memcpy(w->work, w->rect, sizeof w->work);
  w->cur = w->defaults;
  w->cur.y = 0;
  w->breakFlag = 0;
  w->glyphSlots = 0;
  w->kinsokuFlags = 0;
  w->textCursor = 0;
  w->cur.x = w->newlineIndent;
}
