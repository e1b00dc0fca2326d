// System font glyphs: a face found by name (Shift-JIS) and pixel height, its ascent, and one
// character's outline as grey levels or a 1-bit mask, with its box, origin and advance.
// Faces resolve through fontconfig with language ja; the engine's default gothic face name
// maps to IPAGothic whatever else the machine has. Every backend uses this one service.
#pragma once
#include <cstdint>

using FontId = uint32_t;  // 0: none

enum GlyphFormat : int32_t {
  GlyphMask = 1,    // 1 bit a pixel, most significant bit first
  GlyphGray16 = 2,  // one byte a pixel, levels 0..16
  GlyphGray64 = 3,  // one byte a pixel, levels 0..64
};

struct GlyphMetrics {
  uint32_t width;    // black box, pixels
  uint32_t height;
  int32_t originX;   // left edge of the box from the pen position
  int32_t originY;   // top edge of the box above the baseline
  int16_t advanceX;  // pen advance
  int16_t advanceY;
};

constexpr int kFaceNameMax = 63;  // bytes of a face name; longer names are cut

// A font of the face closest to sjisFace at pixelHeight (the em height). 0 when no face can
// be loaded or the height is not 1..4095.
FontId fontCreate(const char* sjisFace, int pixelHeight);
void fontDelete(FontId font);
// Ascent in pixels: the OS/2 table's Windows ascent (hhea when the face has no OS/2 table),
// scaled to the font's height and rounded.
int fontAscent(FontId font);
// Family name of the face the font was made from ("" for an unknown font).
const char* fontFamily(FontId font);

// One character (a Shift-JIS code: one byte, or lead << 8 | trail). Rows are top-down,
// (width + 3) & ~3 bytes apart for the grey formats and ((width + 31) / 32) * 4 for the mask.
// With a null buffer: the bytes the glyph needs (metrics filled). Otherwise the glyph is
// written and the bytes used are answered. -1 when the font or code is unknown, the outline
// is empty, or bufferSize is too small.
int glyphOutline(FontId font, uint32_t code, GlyphFormat format, GlyphMetrics* metrics, uint8_t* buffer,
                 uint32_t bufferSize);

// FreeType's version, "major.minor.patch".
const char* glyphLibraryVersion();
