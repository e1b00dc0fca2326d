// A deliberately plain reader of cell images for tests and the fuzz target: it walks every
// structure of an image that passed validateGrp the way the engine's readers will (tables and
// groups, palettes, both walks of the 12-byte sprite streams, blocks, tiles, chips, glyphs),
// reads the data without any bounds test of its own, and reports each pixel it places to a
// sink. A position outside the image's declared width and height is reported as an escape.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "grp.h"

namespace naive {

// Sink: void pixel(int64_t x, int64_t y, uint32_t value, uint32_t extra); void escape();
// value: BGRA word (32 and 48 bits, plain, blocks, tiles, chips), index (depths 8 and 9,
// palette images), coverage (font, 8-bit planes); extra: alpha of depth 9 (opaque 128),
// level of depth 48, 0 elsewhere.

template <class Sink>
void place(Sink& sink, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t value, uint32_t extra) {
  if (x < 0 || y < 0 || x >= w || y >= h) sink.escape();
  else sink.pixel(x, y, value, extra);
}

template <class Sink>
void sprite9(const uint8_t* g, Sink& sink) {
  const Grp h = grpAt(g);
  const uint8_t* p = g + kGrpHeaderSize;
  int64_t c = 0, r = 0;
  bool blended = true;
  for (;;) {
    uint32_t head = readU32(p);
    p += 4;
    if (rle9Kind(head) == kRle9KindEnd) return;
    if (rle9Kind(head) != kRle9KindKeep) blended = !blended;
    c += rle9ColumnDelta(head);
    r += rle9RowDelta(head);
    for (uint32_t i = 0; i < rle9Count(head); ++i, ++c) {
      uint32_t alpha = blended ? *p++ : 128;
      place(sink, c, r, h.width, h.height, *p++, alpha);
    }
  }
}

// Depth 8, 32 and 48. normalWalk follows the byte offsets in a 1,024-pixel page and adds
// markers to the position (sprites up to 1,024 wide); otherwise the packed deltas, markers not
// moving. extra: 128 in the opaque section of depth 32, the level of depth 48.
template <class Sink>
void sprite(const uint8_t* g, bool normalWalk, Sink& sink) {
  const Grp h = grpAt(g);
  const int bytes = rlePixelBytes(h.depth);
  const uint8_t* p = g + kGrpHeaderSize;
  int64_t c = 0, r = 0, linear = 0;
  bool opaque = false;
  for (;;) {
    uint32_t offset = readU32(p);
    if (offset >= kRleSwitchMarker) {
      p += 4;
      if (offset == kRleEndMarker || h.depth != 32) return;
      opaque = !opaque;
      if (normalWalk) linear -= 2;
      continue;
    }
    uint32_t packed = readU32(p + 4), count = readU32(p + 8);
    p += 12;
    if (normalWalk) {
      linear += offset;
      if (linear < 0 || linear % 4 != 0) {
        sink.escape();
        return;
      }
      r = linear / kRlePageStride;
      c = (linear % kRlePageStride) / 4;
    } else {
      c += rleColumnDelta(packed);
      r += rleRowDelta(packed);
    }
    for (uint32_t i = 0; i < count; ++i, ++c, p += bytes) {
      uint32_t value = h.depth == 8 ? *p : readU32(p);
      uint32_t extra = h.depth == 48 ? readU16(p + 4) : (h.depth == 32 && opaque ? 128 : 0);
      place(sink, c, r, h.width, h.height, value, extra);
    }
    linear += int64_t(count) * 4;
  }
}

template <class Sink>
void blockImage(const uint8_t* g, Sink& sink) {
  const Grp h = grpAt(g);
  const int bs = blockImageSize(h);
  const int64_t columns = (int64_t(h.width) + bs - 1) / bs, rows = (int64_t(h.height) + bs - 1) / bs;
  const uint8_t* p = g + kGrpHeaderSize;
  for (int64_t row = 0; row < rows; ++row) {
    for (int64_t column = 0; column < columns; ++column) {
      uint8_t tag = *p++;
      if (tag > kBlockStored) return;
      if (tag == kBlockEmpty) continue;
      int bw = p[0], bh = p[1];
      p += 2;
      for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i, p += 4) place(sink, column * bs + i, row * bs + j, h.width, h.height, readU32(p), 0);
    }
  }
}

template <class Sink>
void tileFrame(const uint8_t* g, int frame, Sink& sink) {
  const Grp h = grpAt(g);
  const int ts = tileImageTileSize(h);
  const uint8_t* colours = g + kGrpHeaderSize;
  const uint8_t* codes = g + tileImageFramesPos(h) + 2 * uint64_t(frame) * h.param28 * h.param30;
  const uint8_t* tiles = g + tileImageTilesPos(h);
  for (int64_t row = 0; row < h.param30; ++row) {
    for (int64_t column = 0; column < h.param28; ++column, codes += 2) {
      uint16_t code = readU16(codes);
      if (code == kTileEmpty) continue;
      if (code >= kTileSolidFirst) {
        uint32_t colour = readU32(colours + 4 * (0xFFFF - code));
        for (int j = 0; j < ts; ++j)
          for (int i = 0; i < ts; ++i) place(sink, column * ts + i, row * ts + j, h.param20, h.param24, colour, 0);
        continue;
      }
      const uint8_t* rec = tiles + uint64_t(code - 1) * tileRecordBytes(ts);
      const uint8_t* px = rec + 2;
      for (int j = 0; j < rec[1]; ++j)
        for (int i = 0; i < rec[0]; ++i, px += 4)
          place(sink, column * ts + i, row * ts + j, h.param20, h.param24, readU32(px), 0);
    }
  }
}

// Inner pixels of every non-empty cell of one layer; chip rows are cs + 2 pixels apart.
template <class Sink>
void chipLayer(const uint8_t* g, int layer, Sink& sink) {
  const Grp h = grpAt(g);
  const int cs = chipMapChipSize(h), bpp = grpPlainPixelBytes(h.depth);
  const int64_t w = int64_t(h.param28) * cs, hh = int64_t(h.param30) * cs;
  const uint8_t* cells = g + chipMapLayersPos(h) + 2 * uint64_t(layer) * h.param28 * h.param30;
  const uint8_t* chips = g + chipMapChipsPos(h);
  for (int64_t row = 0; row < h.param30; ++row) {
    for (int64_t column = 0; column < h.param28; ++column, cells += 2) {
      uint16_t code = readU16(cells);
      if (code == 0) continue;
      const uint8_t* rec = chips + uint64_t(code - 1) * chipRecordBytes(cs, h.depth);
      for (int j = 0; j < rec[1] - 2; ++j)
        for (int i = 0; i < rec[0] - 2; ++i) {
          const uint8_t* px = rec + 2 + (size_t(j + 1) * (cs + 2) + size_t(i + 1)) * bpp;
          place(sink, column * cs + i, row * cs + j, w, hh, bpp == 1 ? *px : readU32(px), 0);
        }
    }
  }
}

// Every chip's whole record, border included, as the texture upload reads it.
inline uint32_t chipRecordsSum(const uint8_t* g) {
  const Grp h = grpAt(g);
  const uint8_t* chips = g + chipMapChipsPos(h);
  uint32_t sum = 0;
  uint64_t bytes = chipRecordBytes(chipMapChipSize(h), h.depth) * uint64_t(h.param24);
  for (uint64_t i = 0; i < bytes; ++i) sum += chips[i];
  return sum;
}

inline uint32_t bytesSum(const uint8_t* p, uint64_t n) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

// Reads every pixel of a plain-form image (palette part, plain, palette image and plane, tone
// curve, font) into the sink.
template <class Sink>
void plainForm(const uint8_t* g, Sink& sink) {
  const Grp h = grpAt(g);
  const uint8_t* d = g + kGrpHeaderSize;
  switch (h.grpType) {
    case grpPalette:
      for (int32_t i = 0; i < h.width; ++i) place(sink, i, 0, h.width, 1, readU32(d + 4 * i), 0);
      break;
    case grpPlain:
      for (int64_t y = 0; y < h.height; ++y)
        for (int64_t x = 0; x < h.width; ++x) {
          uint64_t i = uint64_t(y) * h.width + x;
          place(sink, x, y, h.width, h.height, h.depth == 8 ? d[i] : readU32(d + 4 * i), 0);
        }
      break;
    case grpPalImage:
    case grpPalPlane:
      for (int64_t y = 0; y < h.height; ++y)
        for (int64_t x = 0; x < h.width; ++x) {
          uint8_t index = g[kPalImageIndices + uint64_t(y) * h.width + x];
          place(sink, x, y, h.width, h.height, index, readU32(g + kPalImageColours + 4 * index));
        }
      break;
    case grpToneCurve:
      for (int i = 0; i < 256; ++i) place(sink, i, 0, 256, 1, readU32(d + 4 * i), 0);
      break;
    case grpFontImage:
      for (int64_t y = 0; y < h.height; ++y)
        for (int64_t x = 0; x < h.width; ++x) place(sink, x, y, h.width, h.height, d[y * h.width + x], 0);
      break;
    default:
      break;
  }
}

// Walks every image reachable from the one at g: every entry of tables and groups (each
// position once), every frame, layer, chip and glyph, and both walks of 12-byte streams.
template <class Sink>
void walkAll(const uint8_t* base, uint64_t pos, Sink& sink, std::set<uint64_t>& seen) {
  if (!seen.insert(pos).second) return;
  const uint8_t* g = base + pos;
  const Grp h = grpAt(g);
  if (grpIsTable(h.grpType) || grpIsGroup(h.grpType)) {
    for (uint32_t i = 0; i < uint32_t(h.width); ++i) walkAll(base, pos + grpEntryPos(g, uint32_t(h.width), i), sink, seen);
    return;
  }
  switch (h.grpType) {
    case grpSprite:
      if (h.depth == 9) {
        sprite9(g, sink);
      } else {
        if (h.width <= 1024) sprite(g, true, sink);  // wider sprites never fit a page
        sprite(g, false, sink);
      }
      break;
    case grpBlockImage:
      blockImage(g, sink);
      break;
    case grpTileImage:
      for (int f = 0; h.param28 && h.param30 && f < h.width; ++f) tileFrame(g, f, sink);
      break;
    case grpChipMap:
      for (int l = 0; h.param28 && h.param30 && l < h.width; ++l) chipLayer(g, l, sink);
      sink.pixel(0, 0, chipRecordsSum(g), 0);
      break;
    default:
      plainForm(g, sink);
      break;
  }
}

// A sink that paints a canvas of the declared size, remembering which pixels were placed.
struct Canvas {
  int64_t width = 0, height = 0;
  std::vector<uint32_t> value, extra;
  std::vector<uint8_t> set;
  int escapes = 0;
  Canvas(int64_t w, int64_t h) : width(w), height(h), value(size_t(w * h)), extra(size_t(w * h)), set(size_t(w * h)) {}
  void pixel(int64_t x, int64_t y, uint32_t v, uint32_t e) {
    size_t i = size_t(y * width + x);
    value[i] = v;
    extra[i] = e;
    set[i] = 1;
  }
  void escape() { ++escapes; }
};

}  // namespace naive
