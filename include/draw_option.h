// The draw option and colour words that drawGrp passes to the pixel kernels.
//
// DrawOption, u32 as the script passes it: bits 0-7 the sprite draw mode, bits 8-11 the
// orientation code (0x000-0x700; 0x800-0xF00 draw no sprite), bits 12-15 unused by sprites,
// bits 16-31 the sub-image index of a table image (the layer of a chip map).
// BlendColor, u32: bytes B (bits 0-7), G, R, A (bits 24-31). Weights read from it are on a
// scale of 128 (128 opaque); the global alpha is its top byte.
#pragma once
#include <cstdint>

using DrawOption = uint32_t;
using BlendColor = uint32_t;

constexpr uint32_t drawModeOf(DrawOption option) { return option & 0xFF; }
constexpr uint32_t orientationOf(DrawOption option) { return option & 0xF00; }
constexpr uint32_t subImageOf(DrawOption option) { return option >> 16; }

// Sprite draw modes (bits 0-7 of the option).
enum DrawMode : uint32_t {
  modeNormal = 0,
  modeAdd = 1,
  modeAddColor = 2,
  modeSub = 3,
  modeSubInverse = 4,
  modeSubColor = 5,
  modeChannel = 6,
  modeAddColorAlpha = 7,
  modeSubColorAlpha = 8,
  modeMultiply = 9,
  modeToneBySprite = 10,
  modeTone = 11,
  modeToneAlpha = 12,
  modeLevelReveal = 13,
  modeCopy = 16,
  modeMark = 17,
  modeBehind = 18,
  modeChannelClearAlpha = 32,
  modeAlphaOnly = 33,
  modeAlphaAdd = 34,
  modeAlphaSub = 35,
};

// Orientation codes (bits 8-11 of the option).
enum Orientation : uint32_t {
  orientNormal = 0x000,
  orientMirrored = 0x100,
  orientFlipped = 0x200,
  orientRotated180 = 0x300,
  orientTransposed = 0x400,
  orientRotated90Cw = 0x500,
  orientRotated90Ccw = 0x600,
  orientAntiTransposed = 0x700,
};

// Where one step along a source row (the next column) and one step down the source (the next
// row) land on the page for an orientation, as page column and page row moves.
struct OrientationSteps {
  int8_t columnDx, columnDy;  // next source column
  int8_t rowDx, rowDy;        // next source row
};
static_assert(sizeof(OrientationSteps) == 4);

constexpr OrientationSteps orientationSteps[8] = {
    {+1, 0, 0, +1},   // normal: X + c, Y + r
    {-1, 0, 0, +1},   // mirrored: X - c, Y + r
    {+1, 0, 0, -1},   // flipped: X + c, Y - r
    {-1, 0, 0, -1},   // rotated 180: X - c, Y - r
    {0, +1, +1, 0},   // transposed: X + r, Y + c
    {0, +1, -1, 0},   // rotated 90 clockwise: X - r, Y + c
    {0, -1, +1, 0},   // rotated 90 counter-clockwise: X + r, Y - c
    {0, -1, -1, 0},   // anti-transposed: X - r, Y - c
};

// Byte steps of an orientation on a surface whose rows are pitch pixels apart.
constexpr int columnStepBytes(uint32_t orientation, int pitch) {
  const OrientationSteps& o = orientationSteps[(orientation >> 8) & 7];
  return 4 * (o.columnDx + o.columnDy * pitch);
}
constexpr int rowStepBytes(uint32_t orientation, int pitch) {
  const OrientationSteps& o = orientationSteps[(orientation >> 8) & 7];
  return 4 * (o.rowDx + o.rowDy * pitch);
}

// BlendColor bytes.
constexpr uint8_t colourBlue(BlendColor c) { return uint8_t(c); }
constexpr uint8_t colourGreen(BlendColor c) { return uint8_t(c >> 8); }
constexpr uint8_t colourRed(BlendColor c) { return uint8_t(c >> 16); }
constexpr uint8_t colourAlpha(BlendColor c) { return uint8_t(c >> 24); }

// Fixed colours that drawGrp passes for draw mode 0 in some orientations: each colour channel
// at 127/128 with the destination's alpha kept, and tone offsets of zero with a global alpha of
// 127 (the alpha lane raised by 254).
constexpr BlendColor channelColourMode0 = 0x007F7F7F;
constexpr BlendColor toneColourMode0 = 0x7F7F7F7F;

static_assert(drawModeOf(0x0003'0512) == 0x12);
static_assert(orientationOf(0x0003'0512) == orientRotated90Cw);
static_assert(subImageOf(0x0003'0512) == 3);
static_assert(colourAlpha(0x80102030) == 0x80 && colourBlue(0x80102030) == 0x30);
static_assert(columnStepBytes(orientNormal, 1024) == 4 && rowStepBytes(orientNormal, 1024) == 4096);
static_assert(columnStepBytes(orientMirrored, 1024) == -4 && rowStepBytes(orientFlipped, 1024) == -4096);
static_assert(columnStepBytes(orientRotated90Cw, 1024) == 4096 && rowStepBytes(orientRotated90Cw, 1024) == -4);
static_assert(columnStepBytes(orientAntiTransposed, 1024) == -4096 && rowStepBytes(orientAntiTransposed, 1024) == -4);
