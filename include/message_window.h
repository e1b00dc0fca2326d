// Message windows: the laid-out text record a script keeps in a memory variable (sub-tag
// 0x4172), and the two process-wide layout tables (character widths, line-break lists).
// A MessageWindow reaches save files byte for byte, so its layout is fixed to the byte.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMsgMaxLines = 12;
constexpr int kMsgMaxChars = 255;        // characters; the entry after the last holds code 0
constexpr int kMsgCharEntries = 256;
constexpr int kMsgRubyEntries = 256;
constexpr int kMsgStateDepth = 16;
constexpr int kMsgStateStride = 24;      // words between two state-stack entries (96 bytes)
constexpr int kMsgStateWords = 9;        // TextState words 4..12 kept by one entry
constexpr int kMsgColours = 16;

// Words of getChar that are not character codes: (letter << 16) | value.
constexpr uint32_t kMsgLineBreak = 0x0Au << 16;
constexpr uint32_t kMsgBracket = 0xFFu << 16;  // | '*', '<', '>', '[', ']'

// The text state: current, default, and one snapshot per laid-out character.
struct TextState {
  int32_t code;          // character code (current state: code of the last stored character)
  int32_t rubyRef;       // ruby pool index of the first ruby code of a group's first base character
  int32_t x;             // left edge, relative to the window
  int32_t y;             // line height during layout; baseline y after it
  int32_t colour;        // index into the window's colour table
  int32_t size;          // font size in pixels
  int32_t imageFont;     // image-font index 0..7
  int32_t spacing;       // extra spacing after each character
  int32_t unused[3];     // carried along
  int32_t widthPercent;  // applied to the advance (100 = normal)
  int32_t word12;        // set by "$o", carried along, read by nothing
};
static_assert(sizeof(TextState) == 52);
static_assert(offsetof(TextState, y) == 12);
static_assert(offsetof(TextState, colour) == 16);
static_assert(offsetof(TextState, widthPercent) == 44);
static_assert(offsetof(TextState, word12) == 48);

enum MsgAlign : int32_t { MsgAlignLeft = 0, MsgAlignRight = 1, MsgAlignCentre = 2 };

struct LineInfo {
  int32_t count;          // characters on the line
  int32_t height;
  int32_t freeWord;       // set for line 0 by msgC, copied to later lines, read by nothing
  int32_t spaceAbove;
  int32_t align;          // MsgAlign
  int32_t unused5;
  int32_t kinsokuAdjust;  // 0 none, +1 spread, -n n hanging characters squeezed in
  int32_t startX;
  int32_t baseline;
  int32_t endX;
  int32_t rubyGroups;
};
static_assert(sizeof(LineInfo) == 44);
static_assert(offsetof(LineInfo, kinsokuAdjust) == 24);
static_assert(offsetof(LineInfo, rubyGroups) == 40);

// The two text cursors (textCursor, rubyRewind) are byte offsets into the text being laid
// out, so the record carries no host pointer; every layout sets them afresh.
struct MessageWindow {
  TextState cur;
  int32_t line;                                    // current line index 0..11
  LineInfo lines[kMsgMaxLines];
  int32_t charCount;
  TextState chars[kMsgCharEntries];
  int32_t stateDepth;
  int32_t reserved0[4];
  int32_t stateStack[(kMsgStateDepth - 1) * kMsgStateStride + 20];  // 1520 bytes
  int32_t rubyCount;
  uint16_t ruby[kMsgRubyEntries];                  // groups of {ruby count, base count, codes...}
  int32_t rubyFirst;                               // open group's first base index, -1 when none
  int32_t rubyRewind;                              // text offset to read on after a group move
  int32_t rubyLineCount;                           // current line's count when the group opened
  int32_t reservedWord;                            // always 0
  int32_t breakFlag;
  int32_t rect[4];                                 // x0, y0, width, height as msgC set them
  int32_t reserved1;
  int32_t newlineIndent;
  int32_t wrapIndent;
  TextState defaults;
  int32_t rubySize;
  int32_t lineSpacing;
  uint32_t colours[kMsgColours];
  int32_t work[4];                                 // working rectangle, copied by the reset
  int32_t textCursor;                              // text offset of the next byte to read
  int32_t glyphSlots;                              // 1 while codes are atlas slot numbers
  int32_t fontKind;                                // first byte of the renderer's face name
  int32_t kinsokuFlags;                            // bit 0: no spreading, unlimited hanging
};
static_assert(sizeof(MessageWindow) == 16160);
static_assert(offsetof(MessageWindow, line) == 52);
static_assert(offsetof(MessageWindow, lines) == 56);
static_assert(offsetof(MessageWindow, charCount) == 584);
static_assert(offsetof(MessageWindow, chars) == 588);
static_assert(offsetof(MessageWindow, stateDepth) == 13900);
static_assert(offsetof(MessageWindow, reserved0) == 13904);
static_assert(offsetof(MessageWindow, stateStack) == 13920);
static_assert(offsetof(MessageWindow, rubyCount) == 15440);
static_assert(offsetof(MessageWindow, ruby) == 15444);
static_assert(offsetof(MessageWindow, rubyFirst) == 15956);
static_assert(offsetof(MessageWindow, rubyRewind) == 15960);
static_assert(offsetof(MessageWindow, rubyLineCount) == 15964);
static_assert(offsetof(MessageWindow, reservedWord) == 15968);
static_assert(offsetof(MessageWindow, breakFlag) == 15972);
static_assert(offsetof(MessageWindow, rect) == 15976);
static_assert(offsetof(MessageWindow, reserved1) == 15992);
static_assert(offsetof(MessageWindow, newlineIndent) == 15996);
static_assert(offsetof(MessageWindow, wrapIndent) == 16000);
static_assert(offsetof(MessageWindow, defaults) == 16004);
static_assert(offsetof(MessageWindow, rubySize) == 16056);
static_assert(offsetof(MessageWindow, lineSpacing) == 16060);
static_assert(offsetof(MessageWindow, colours) == 16064);
static_assert(offsetof(MessageWindow, work) == 16128);
static_assert(offsetof(MessageWindow, textCursor) == 16144);
static_assert(offsetof(MessageWindow, glyphSlots) == 16148);
static_assert(offsetof(MessageWindow, fontKind) == 16152);
static_assert(offsetof(MessageWindow, kinsokuFlags) == 16156);

// Character widths by code: {code, percent of the font size}; the first code 0 ends the
// table, 1023 entries are usable. Codes above `highest` skip the search.
struct CharWidthEntry {
  uint16_t code;
  uint16_t percent;
};
constexpr int kCharWidthEntries = 1024;
struct CharWidthTable {
  CharWidthEntry entries[kCharWidthEntries];
  uint32_t highest;
};

// Line-break lists: codes that may not end a line (carried to the next) and codes that may
// not start one (left hanging). 63 usable codes each; the first 0 ends a list.
constexpr int kKinsokuEntries = 64;
struct KinsokuLists {
  uint16_t noLineEnd[kKinsokuEntries];
  uint16_t noLineStart[kKinsokuEntries];
};
