// Message markup and layout: the tokenizer over marked-up Shift-JIS text, the markup
// commands, and the layout that places up to 255 characters on up to 12 lines of a
// MessageWindow with word wrap, line-break rules (kinsoku) and ruby groups.
//
// Markup: "$" letter number is a command (number decimal, "-" allowed, or hexadecimal after
// "x"); byte 0x7F breaks the line; "[" base "*" ruby "]" is a ruby group; "<" and ">" push
// and pop colour, size, font, spacing and width percent.
#pragma once
#include <cstdint>

#include "include/message_window.h"

// The process-wide tables, shared by every window.
extern CharWidthTable charWidthTable;
extern KinsokuLists kinsokuLists;

// Next word of the text at *cursor; advances *cursor past what it read. A word below
// 0x10000 is a character code (a double-byte character is lead << 8 | trail), a larger word
// is a command (letter << 16 | 16-bit value), 0 is the end of text (readable again and
// again). A null cursor or text logs and answers 0. A pushed-back code (one per thread) is
// answered first.
uint32_t getChar(const char** cursor);
// Makes the next getChar on this thread answer code (0 clears it).
void pushBackChar(uint32_t code);

// Applies one command word to the window (value is sign-extended from 16 bits). Result: 0,
// or newMsgLine's result for a line break. `text` is the text being laid out, which the
// window's text cursor is an offset into (a ruby group reads its ruby from there).
int msgCommand(int value, int letter, MessageWindow* w, const char* text);

// At the "*" of an open ruby group: reads the ruby up to "]" from the window's text cursor
// into the ruby pool, records it on the group's first base character and closes the group.
int readRuby(MessageWindow* w, const char* text);

// Closes the current line and opens the next at the newline indent (newline 1) or the wrap
// indent (0). Result: 0, or -1 when the window already has 12 lines (nothing changes).
int newMsgLine(MessageWindow* w, int newline);

// Lays text out into the window. Result: 0, or -1 when a wrap needs a 13th line (the window
// keeps what was placed; baselines and alignment are then not set). A null text logs and
// lays out nothing.
int layoutMessage(MessageWindow* w, const char* text);

// Advance of one character in pixels.
int charWidth(uint32_t code, int size, int percent, int fontKind);

// Enters or updates a code's width percent: the entry index, -1 when full; code 0xFFFF
// empties the table (result 0).
int setCharWidth(uint32_t code, int percent);
// Append a code to a line-break list: the index stored at, 0 when already present, -1 when
// full; code 0xFFFF empties the list (result 0).
int addNoLineStart(uint32_t code);
int addNoLineEnd(uint32_t code);
bool isNoLineStart(uint32_t code);
bool isNoLineEnd(uint32_t code);
// Puts both line-break lists back to their initial contents and empties the width table.
void resetLayoutTables();

// A new zeroed window from the arena: width and height set, ruby size size / 2, default
// size `size`, default width percent 100. Null when memory runs out.
MessageWindow* newMessageWindow(int size, int width, int height);
// Prepares the window for a new text: line 0 cleared, working rectangle from the rectangle,
// the default state made current at the newline indent.
void resetMessageWindow(MessageWindow* w);
