// The text renderer record: the current font and its glyph state.
#pragma once
#include "platform/window.h"

// Prepares the text renderer for an engine run. 0 on success, non-zero on failure.
int initTextRenderer();
// Zeroes the whole text renderer record (once per engine thread, before the first run).
void clearTextRenderer();
// When the renderer holds a font: deletes it and clears the record.
void freeTextFont();
// Releases the user glyph fonts.
void freeUserFonts();

// The text renderer's part of an engine run: init is initTextRenderer; free releases the
// font and the user glyph fonts.
int initTextRun(WindowId window);
void freeTextRun(WindowId window);
