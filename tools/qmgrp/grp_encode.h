// Writers of cell images of every type and depth, shared by qmgrp and the tests. Pixels come
// in as B, G, R, A words (blue in the low byte, the byte order of the image) with the engine's
// alpha scale, 0 transparent to 128 opaque, or as 8-bit planes. Each writer returns the whole
// image (header and data) or, when the input cannot be written, an empty vector and the reason
// in grpEncodeError().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "grp.h"

using GrpBytes = std::vector<uint8_t>;

struct GrpImage32 {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width*height, rows top to bottom
};

struct GrpImage8 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

const std::string& grpEncodeError();

// Palette part (type 0): the colours as given.
GrpBytes encodePalette(const std::vector<uint32_t>& colours);
// Plain image (type 1) of depth 32 or 8.
GrpBytes encodePlain32(const GrpImage32& image);
GrpBytes encodePlain8(const GrpImage8& image);
// Palette image (type 7) or palette plane (type 0x44): at most 256 colours, the rest zero.
GrpBytes encodePalImage(const std::vector<uint32_t>& palette, const GrpImage8& indices, int16_t type = grpPalImage);
// Tone curve (type 8) from 256 entries (B, G, R bytes used).
GrpBytes encodeToneCurve(const std::vector<uint32_t>& curve);

// Sprites (type 4). Transparent pixels are left out of the stream.
// Depth 9: palette indices with an alpha plane; alpha 0 is left out, 128 and above opaque.
GrpBytes encodeRle9(const GrpImage8& indices, const GrpImage8& alpha);
// Depth 8: palette indices; pixels whose mask byte is 0 are left out.
GrpBytes encodeRle8(const GrpImage8& indices, const GrpImage8& mask);
// Depth 32: alpha 0 is left out, alpha 128 and above goes to the opaque section (stored 128).
GrpBytes encodeRle32(const GrpImage32& image);
// Depth 48: pixels with their 16-bit levels; alpha 0 is left out.
GrpBytes encodeRle48(const GrpImage32& image, const std::vector<uint16_t>& levels);

// Table (bit 7) or group (bit 6) of complete images, in order.
GrpBytes encodeTable(const std::vector<GrpBytes>& entries);
GrpBytes encodeGroup(const std::vector<GrpBytes>& entries);

// BlockImage (type 10): blocks of blockSize (1..255); fully transparent blocks are empty.
GrpBytes encodeBlockImage(const GrpImage32& image, int blockSize);
// TileImage (type 11): frames of one size cut into tileSize squares; fully transparent cells
// are empty, full squares of one colour become colour codes, other cells share equal tiles.
GrpBytes encodeTileImage(const std::vector<GrpImage32>& frames, int tileSize);
// ChipMap (type 12) of depth 32 (fully transparent cells empty) or 8 (all-zero cells empty);
// chips carry a border repeating their edge pixels.
GrpBytes encodeChipMap32(const std::vector<GrpImage32>& layers, int chipSize, const std::vector<uint32_t>& extra,
                         uint16_t fitWidth, uint16_t fitHeight);
GrpBytes encodeChipMap8(const std::vector<GrpImage8>& layers, int chipSize, const std::vector<uint32_t>& extra,
                        uint16_t fitWidth, uint16_t fitHeight);
// Font image (type 15): glyphs of glyphSize x glyphSize stacked top to bottom in one plane
// of width glyphSize.
GrpBytes encodeFontImage(const GrpImage8& glyphs);

// Sets the header's drawing offset.
void setGrpOffset(GrpBytes& image, int32_t dx, int32_t dy);
