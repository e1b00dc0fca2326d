// The text renderer record: the current font and its glyph state.
#pragma once

// Prepares the text renderer for an engine run. 0 on success, non-zero on failure.
int initTextRenderer();
// Zeroes the whole text renderer record (once per engine thread, before the first run).
void clearTextRenderer();
// When the renderer holds a font: deletes it and clears the record.
void freeTextFont();
// Releases the user glyph fonts.
void freeUserFonts();
