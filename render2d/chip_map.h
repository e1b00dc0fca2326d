// Chip maps on work pages, and the colour operations on chips, palettes and depth-32 sprite
// streams used by the tone-curve and chip-filter commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Draws every non-empty cell of a layer of a 32-bit chip map with its top-left at page-window
// (x + column * cs, y + row * cs) of the page whose window starts at window. Each chip is cut
// to the page with its margins. Returns the number of chips drawn (wholly or in part), -1
// when the image is not a 32-bit chip map, -2 for a layer outside 0..layers-1.
int drawChipMapLayer(const uint8_t* image, uint32_t* window, int64_t x, int64_t y, int64_t layer);

// Draws a chip's inner pixels (its border skipped), columns c0..c1-1 and rows r0..r1-1 of
// them, with inner pixel (c0, r0) at dest (rows 1,024 pixels apart): alpha 0 leaves the page
// pixel, 255 copies the chip pixel, any other A blends every byte by A >> 1.
void drawChip(const uint8_t* chip, int cs, uint32_t* dest, int c0, int r0, int c1, int r1);

// Tone curve: a Grp of 256 four-byte entries from byte 32; old value i of blue, green, red
// becomes byte 0, 1, 2 of entry i. Alpha is kept.
void tonePalette(uint8_t* colours, int32_t count, const uint8_t* curve);
void toneRle32(uint8_t* stream, const uint8_t* curve);
void toneChips(uint8_t* map, const uint8_t* curve);

enum ChipFilter : int32_t { chipFilterGrey = 1, chipFilterNegative = 2, chipFilterNegativeGrey = 3 };
// Grey, negative or negative grey on every chip pixel of a 32-bit chip map; other modes
// change nothing.
void filterChips(uint8_t* map, int32_t mode);

// Runs of 4-byte pixels, by byte offset from the image's start: what the tone and filter
// operations change. Parts of an image may share bytes, so a walk over several parts gathers
// every run from the untouched image first and changes pixels afterwards.
struct PixelSpan {
  size_t offset;
  size_t count;
};
// The pixels of a depth-32 sprite's runs (part: the sprite's Grp at byte offset base).
void rle32PixelSpans(const uint8_t* part, size_t base, std::vector<PixelSpan>& out);
// Every chip pixel of a 32-bit chip map.
void chipPixelSpans(const uint8_t* map, size_t base, std::vector<PixelSpan>& out);
// The tone mapping and the chip filter on the pixels of the spans of image.
void toneSpans(uint8_t* image, const std::vector<PixelSpan>& spans, const uint8_t* curve);
void filterSpans(uint8_t* image, const std::vector<PixelSpan>& spans, int32_t mode);
