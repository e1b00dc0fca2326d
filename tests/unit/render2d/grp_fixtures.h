// Image fixtures for the image check and the loads that run it: small valid images of every
// kind and a table of broken ones with the code the check gives each.
#pragma once
#include <cstring>
#include <functional>

#include "grp.h"
#include "grp_encode.h"
#include "render2d/grp_validate.h"

namespace {

void putU32(GrpBytes& g, size_t at, uint32_t v) { std::memcpy(&g[at], &v, 4); }
void putU16(GrpBytes& g, size_t at, uint16_t v) { std::memcpy(&g[at], &v, 2); }

void editHeader(GrpBytes& g, size_t at, const std::function<void(Grp&)>& edit) {
  Grp h = grpAt(&g[at]);
  edit(h);
  std::memcpy(&g[at], &h, sizeof h);
}

GrpBytes header(int32_t w, int32_t h, int16_t type, int16_t depth) {
  GrpBytes g(kGrpHeaderSize, 0);
  editHeader(g, 0, [&](Grp& x) {
    x.width = w;
    x.height = h;
    x.grpType = type;
    x.depth = depth;
  });
  return g;
}

// 3x2 depth-9 sprite: blended (0,0) and (1,0), opaque (2,1). Headers at 32 and 40, end at 45.
GrpBytes sprite9() {
  GrpImage8 idx{3, 2, {1, 2, 0, 0, 0, 3}}, alpha{3, 2, {64, 64, 0, 0, 0, 128}};
  return encodeRle9(idx, alpha);
}

// 3x2 depth-32 sprite: blended (0,0) and (1,0), marker at 52, opaque (2,1) from 56, end at 72.
GrpBytes sprite32() { return encodeRle32({3, 2, {0x40000001u, 0x40000002u, 0, 0, 0, 0x80000003u}}); }

// 1 frame of 2x1 cells of size 2: colour code 0xFFFF, tile 1; frame 4x2 pixels.
GrpBytes tileImage(uint16_t code0 = 0xFFFF, uint16_t code1 = 1, int colours = 1, int fw = 4, int fh = 2,
                   uint8_t tw = 2, uint8_t th = 2) {
  GrpBytes g = header(1, 2 | (colours << 16), grpTileImage, 32);
  editHeader(g, 0, [&](Grp& h) {
    h.param20 = fw;
    h.param24 = fh;
    h.param28 = 2;
    h.param30 = 1;
  });
  g.resize(g.size() + 4 * size_t(colours), 0x11);
  size_t at = g.size();
  g.resize(at + 4);
  putU16(g, at, code0);
  putU16(g, at + 2, code1);
  g.push_back(tw);
  g.push_back(th);
  g.resize(g.size() + 16, 0x22);
  return g;
}

// Chip map of depth 32, chip size 2, 2x1 cells [1, 0], one chip of w x h.
GrpBytes chipMap(uint16_t cell0 = 1, uint8_t w = 4, uint8_t h = 4, int16_t depth = 32) {
  GrpBytes g = header(1, 2, grpChipMap, depth);
  editHeader(g, 0, [](Grp& x) {
    x.param24 = 1;
    x.param28 = 2;
    x.param30 = 1;
  });
  g.resize(36);
  putU16(g, 32, cell0);
  g.push_back(w);
  g.push_back(h);
  g.resize(g.size() + size_t(grpPlainPixelBytes(depth)) * 16, 0x33);
  return g;
}

// Block image 4x2 with block size 2: a stored 2x2 block, an empty block, the end byte.
GrpBytes blockImage(uint8_t bw = 2, uint8_t bh = 2) {
  GrpBytes g = header(4, 2, grpBlockImage, 32);
  editHeader(g, 0, [](Grp& x) { x.param28 = 2; });
  g.push_back(kBlockStored);
  g.push_back(bw);
  g.push_back(bh);
  g.resize(g.size() + 4 * size_t(bw) * bh, 0x44);
  g.push_back(kBlockEmpty);
  g.push_back(kBlockEnd);
  return g;
}

GrpBytes nested(int depth) {
  GrpBytes g = encodePlain32({1, 1, {0x80FFFFFFu}});
  for (int i = 0; i < depth; ++i) g = encodeTable({g});
  return g;
}

// A table of 64 tile images whose headers lie one after another and whose frames all cover the
// same 64 KB: each header checks the whole shared region again.
GrpBytes overlappingTiles(bool shareOneHeader) {
  const uint32_t n = 64, first = 32 + 4 * n, frames = first + 32 * n, cells = 32768;
  GrpBytes g = header(int32_t(n), 0, kGrpTableBit, 0);
  g.resize(frames + 2 * cells, 0);
  for (uint32_t i = 0; i < n; ++i) {
    putU32(g, 32 + 4 * i, shareOneHeader ? 0 : 32 * i);
    uint32_t at = first + 32 * i;
    int32_t colours = int32_t((frames - at - 32) / 4);
    GrpBytes h = header(1, 1 | (colours << 16), grpTileImage, 32);
    editHeader(h, 0, [](Grp& x) { x.param28 = uint16_t(32768); x.param30 = 1; });
    std::copy(h.begin(), h.end(), g.begin() + at);
  }
  return g;
}

// Position of entry i of the container at pos.
size_t entryAt(const GrpBytes& g, size_t pos, uint32_t i) {
  return pos + size_t(grpEntryPos(&g[pos], uint32_t(grpAt(&g[pos]).width), i));
}

// A table of a 2-pixel-wide plain image of transparent rows and the 3x2 depth-9 sprite right
// after it; extraRows more rows make the pixels run into the sprite's header (8 bytes a row).
GrpBytes plainBeforeSprite(int extraRows) {
  GrpBytes g = encodeTable({encodePlain32({2, 2, {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}}), sprite9()});
  editHeader(g, entryAt(g, 0, 0), [&](Grp& h) { h.height += extraRows; });
  return g;
}

// A table of two depth-32 sprites whose streams end in the same run: the second sprite's header
// is the 8 pixels of the first one's first run, and its stream is the first one's second run
// and end marker.
GrpBytes spritesSharingATail() {
  GrpBytes g = header(2, 0, kGrpTableBit, 0);
  g.resize(136, 0);
  putU32(g, 36, 44);  // entry 1 at 40 + 44 = 84
  GrpBytes a = header(9, 1, grpSprite, 32), b = header(1, 1, grpSprite, 32);
  std::copy(a.begin(), a.end(), g.begin() + 40);
  putU32(g, 80, 8);  // run of 8 pixels at (0, 0): offset 0, delta 0, count 8, pixels 84..116
  std::copy(b.begin(), b.end(), g.begin() + 84);
  putU32(g, 124, 1);  // run of 1 pixel right after: offset 0, delta 0, count 1
  putU32(g, 128, 0x80FFFFFFu);
  putU32(g, 132, kRleEndMarker);
  return g;
}

// A table of a group holding a 1x1 plain image and of a table holding a sprite; the plain
// image's rows are stretched over the second table's header and offsets.
GrpBytes pixelsOverANestedTable() {
  GrpBytes g = encodeTable({encodeGroup({encodePlain32({1, 1, {0x80FFFFFFu}})}), encodeTable({sprite9()})});
  const size_t plain = entryAt(g, entryAt(g, 0, 0), 0), inner = entryAt(g, 0, 1);
  const size_t offsetsEnd = inner + kGrpHeaderSize + 4;
  editHeader(g, plain, [&](Grp& h) { h.height = int32_t((offsetsEnd - plain - kGrpHeaderSize) / 4); });
  return g;
}

// A table whose second entry, an empty table, begins on the second offset of its first entry,
// a table of two entries that both name one header-only image at 80 (inside the empty table).
GrpBytes tableInsideAnotherTablesOffsets() {
  GrpBytes g = header(2, 0, kGrpTableBit, 0);
  g.resize(112, 0);
  putU32(g, 36, 36);  // entry 1 at 40 + 36 = 76
  GrpBytes first = header(2, 0, kGrpTableBit, 0);
  std::copy(first.begin(), first.end(), g.begin() + 40);  // offsets 72 and 76 both 0
  editHeader(g, 76, [](Grp& h) {
    h.grpType = kGrpTableBit;  // width 0: the first table's second offset
    h.param20 = 0x30;          // the type field of the image at 80
  });
  return g;
}

struct Broken {
  const char* name;
  std::function<GrpBytes()> make;
  int code;
};

const Broken kBroken[] = {
    {"no data", [] { return GrpBytes{}; }, grpTruncated},
    {"header cut short", [] { return GrpBytes(31, 0); }, grpTruncated},
    {"table offset out of range", [] {
       GrpBytes g = encodeTable({sprite9()});
       putU32(g, 32, 5000);
       return g;
     }, grpBadOffset},
    {"table that points at itself", [] {
       GrpBytes g = encodeTable({sprite9()});
       putU32(g, 32, uint32_t(0) - 36);  // 32 + 4 + offset wraps to 0 in 32 bits
       return g;
     }, grpBadOffset},
    {"entry header cut by the end", [] {
       GrpBytes g = encodeTable({sprite9()});
       putU32(g, 32, uint32_t(g.size() - 36 - 16));
       return g;
     }, grpBadOffset},
    {"table offsets cut short", [] {
       GrpBytes g = encodeTable({});
       editHeader(g, 0, [](Grp& h) { h.width = 3; });
       g.resize(g.size() + 8);
       return g;
     }, grpTruncated},
    {"negative entry count", [] {
       GrpBytes g = encodeGroup({});
       editHeader(g, 0, [](Grp& h) { h.width = -1; });
       return g;
     }, grpBadSize},
    {"broken sprite inside a group", [] {
       GrpBytes s = sprite9();
       putU32(s, 32, rle9Header(0, 4, kRle9KindKeep, 0));
       return encodeGroup({encodePalette({1, 2}), s});
     }, grpBadStream},
    {"nesting too deep", [] { return nested(kGrpMaxNesting + 1); }, grpBadNesting},
    {"short palette", [] {
       GrpBytes g = encodePalette(std::vector<uint32_t>(10, 0x80FFFFFFu));
       editHeader(g, 0, [](Grp& h) { h.width = 256; });
       return g;
     }, grpTruncated},
    {"negative palette", [] {
       GrpBytes g = encodePalette({});
       editHeader(g, 0, [](Grp& h) { h.width = -4; });
       return g;
     }, grpBadSize},
    {"plain pixels cut", [] {
       GrpBytes g = encodePlain32({2, 2, {1, 2, 3, 4}});
       g.pop_back();
       return g;
     }, grpTruncated},
    {"plain image too large for memory", [] { return header(40000, 40000, grpPlain, 32); }, grpTooLarge},
    {"negative height", [] { return header(4, -1, grpPlain, 32); }, grpBadSize},
    {"palette image indices cut", [] {
       GrpBytes g = encodePalImage({}, {4, 4, std::vector<uint8_t>(16, 0)});
       g.resize(g.size() - 1);
       return g;
     }, grpTruncated},
    {"plane 0x44 is no group", [] {
       GrpBytes g = encodePalImage({}, {2, 2, {0, 1, 2, 3}}, grpPalPlane);
       g.resize(kPalImageIndices + 3);
       return g;
     }, grpTruncated},
    {"tone curve cut", [] {
       GrpBytes g = encodeToneCurve(std::vector<uint32_t>(256, 0));
       g.pop_back();
       return g;
     }, grpTruncated},
    {"depth-9 stream without end", [] {
       GrpBytes g = sprite9();
       g.resize(g.size() - 4);
       return g;
     }, grpTruncated},
    {"depth-9 run past the width", [] {
       GrpBytes g = sprite9();
       putU32(g, 40, rle9Header(1, 2, kRle9KindSwitch, 0));
       return g;
     }, grpBadStream},
    {"depth-9 run below the height", [] {
       GrpBytes g = sprite9();
       putU32(g, 40, rle9Header(2, 1, kRle9KindSwitch, 0));
       return g;
     }, grpBadStream},
    {"depth-9 run left of column 0", [] {
       GrpBytes g = sprite9();
       putU32(g, 40, rle9Header(1, 1, kRle9KindSwitch, -3));
       return g;
     }, grpBadStream},
    {"depth-9 run of no pixels", [] {
       GrpBytes g = sprite9();
       putU32(g, 40, rle9Header(1, 0, kRle9KindSwitch, 0));
       return g;
     }, grpBadStream},
    {"depth-9 pixels leave the image", [] {
       GrpBytes g = sprite9();
       putU32(g, 40, rle9Header(1, 1, kRle9KindKeep, 0));  // blended: 2 bytes from 44
       g.resize(45);
       return g;
     }, grpTruncated},
    {"depth-32 offset disagrees with its delta", [] {
       GrpBytes g = sprite32();
       putU32(g, 56, 4096);  // the marker's 2 bytes are missing
       return g;
     }, grpBadStream},
    {"depth-32 run past the width", [] {
       GrpBytes g = sprite32();
       putU32(g, 64, 2);
       return g;
     }, grpBadStream},
    {"depth-32 run below the height", [] {
       GrpBytes g = sprite32();
       putU32(g, 56, 2 * 4096 + 2);
       putU32(g, 60, rlePackDelta(0, 2));
       return g;
     }, grpBadStream},
    {"depth-32 run of no pixels", [] {
       GrpBytes g = sprite32();
       putU32(g, 40, 0);
       return g;
     }, grpBadStream},
    {"depth-32 stream without end marker", [] {
       GrpBytes g = sprite32();
       g.resize(g.size() - 4);
       return g;
     }, grpTruncated},
    {"section marker in depth 8", [] {
       GrpBytes g = encodeRle8({2, 1, {5, 6}}, {2, 1, {1, 1}});
       GrpBytes marked(g.begin(), g.begin() + 32);
       putU32(marked, 0, 2);
       marked.resize(36);
       putU32(marked, 32, kRleSwitchMarker);
       marked.insert(marked.end(), g.begin() + 32, g.end());
       return marked;
     }, grpBadStream},
    {"section marker in depth 48", [] {
       GrpBytes g = header(1, 1, grpSprite, 48);
       g.resize(40);
       putU32(g, 32, kRleSwitchMarker);
       putU32(g, 36, kRleEndMarker);
       return g;
     }, grpBadStream},
    {"sprite of unknown depth", [] {
       GrpBytes g = sprite32();
       editHeader(g, 0, [](Grp& h) { h.depth = 16; });
       return g;
     }, grpBadDepth},
    {"block outside the picture", [] { return blockImage(2, 3); }, grpBadRecord},
    {"block size 0", [] {
       GrpBytes g = blockImage();
       editHeader(g, 0, [](Grp& h) { h.param28 = 0x100; });
       return g;
     }, grpBadSize},
    {"256 blocks in a row", [] {
       GrpBytes g = blockImage();
       editHeader(g, 0, [](Grp& h) { h.width = 512 + 1; });
       return g;
     }, grpBadSize},
    {"block picture without end", [] {
       GrpBytes g = blockImage();
       g.resize(g.size() - 2);
       return g;
     }, grpTruncated},
    {"tile colour past the colours", [] { return tileImage(0xFFFE); }, grpBadRecord},
    {"tile record past the end", [] { return tileImage(0xFFFF, 2); }, grpTruncated},
    {"tile larger than the tile size", [] { return tileImage(0xFFFF, 1, 1, 4, 2, 3, 2); }, grpBadRecord},
    {"tile square outside the frame", [] { return tileImage(0xFFFF, 1, 1, 4, 1); }, grpBadRecord},
    {"tile outside the frame", [] { return tileImage(0, 1, 1, 3, 2); }, grpBadRecord},
    {"tile frames cut", [] {
       GrpBytes g = tileImage();
       editHeader(g, 0, [](Grp& h) { h.width = 1000; });
       return g;
     }, grpTruncated},
    {"tile size 0", [] {
       GrpBytes g = tileImage();
       editHeader(g, 0, [](Grp& h) { h.height = 1 << 16; });
       return g;
     }, grpBadSize},
    {"map cell past the chip count", [] { return chipMap(2); }, grpBadRecord},
    {"chip narrower than its border", [] { return chipMap(1, 1, 4); }, grpBadRecord},
    {"chip larger than its record", [] { return chipMap(1, 4, 5); }, grpBadRecord},
    {"chip map of depth 16", [] { return chipMap(1, 4, 4, 16); }, grpBadDepth},
    {"chips pass the end", [] {
       GrpBytes g = chipMap();
       editHeader(g, 0, [](Grp& h) { h.param24 = 2; });
       return g;
     }, grpTruncated},
    {"font glyph size 0", [] { return header(0, 16, grpFontImage, 8); }, grpBadSize},
    {"font glyphs cut", [] {
       GrpBytes g = encodeFontImage({4, 8, std::vector<uint8_t>(32, 9)});
       g.pop_back();
       return g;
     }, grpTruncated},
    {"overlapping entries", [] { return overlappingTiles(false); }, grpTooComplex},
    {"plain pixels over a sibling sprite's header", [] { return plainBeforeSprite(1); }, grpOverlap},
    {"two sprite streams sharing a tail", spritesSharingATail, grpOverlap},
    {"pixels over a nested table's header and offsets", pixelsOverANestedTable, grpOverlap},
    {"table header inside another table's offsets", tableInsideAnotherTablesOffsets, grpOverlap},
    {"palette over the next entry's header", [] {
       GrpBytes g = encodeGroup({encodePalette({1, 2}), sprite9()});
       editHeader(g, entryAt(g, 0, 0), [](Grp& h) { h.width = 3; });
       return g;
     }, grpOverlap},
    {"tile record inside the next entry's header", [] {
       GrpBytes tile = tileImage();
       GrpBytes g = encodeTable({tile, header(0, 0, 0x30, 0)});
       // Tile 2's record (an empty 0x0 tile) is the start of the header-only image after it.
       putU16(g, entryAt(g, 0, 0) + size_t(tileImageFramesPos(grpAt(tile.data()))), 2);
       return g;
     }, grpOverlap},
    {"chips over the next entries' headers", [] {
       // Chip 2 is the headers after the map; their first bytes make it a 4x4 chip.
       const GrpBytes after = header(0x0404, 0, 0x30, 0);
       GrpBytes g = encodeTable({chipMap(), after, after, after});
       editHeader(g, entryAt(g, 0, 0), [](Grp& h) { h.param24 = 2; });
       return g;
     }, grpOverlap},
    {"block picture ended by the next entry's first byte", [] {
       GrpBytes block = blockImage();
       block.resize(block.size() - 2);  // the second block's tag is the next header's width, 2
       return encodeTable({block, header(2, 0, 0x30, 0)});
     }, grpOverlap},
};

}  // namespace
