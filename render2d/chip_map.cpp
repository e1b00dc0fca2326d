// Chip maps drawn onto work pages, and the tone and filter operations on chips, palettes and
// depth-32 sprite streams.
#include "render2d/chip_map.h"

#include <algorithm>

#include "grp.h"
#include "render2d/kernels.h"

namespace {

bool isChipMap32(const Grp& g) { return g.grpType == grpChipMap && g.depth == 32; }

// Entry i of a tone curve for channel byte c (0 blue, 1 green, 2 red).
uint8_t toneByte(const uint8_t* curve, uint32_t i, int c) { return curve[kGrpHeaderSize + 4 * size_t(i) + size_t(c)]; }

void tonePixel(uint8_t* p, const uint8_t* curve) {
  // Alpha (byte 3) is skipped; each colour byte picks its entry, so a blue of 10 becomes byte 0 of
  // entry 10.
  for (int c = 0; c < 3; ++c) p[c] = toneByte(curve, p[c], c);
}

// The weights 29, 150 and 77 sum to 256, so white gives 65,280 / 256 = 255 and no result exceeds
// 255.
uint8_t grey(const uint8_t* p) { return uint8_t((150 * p[1] + 29 * p[0] + 77 * p[2]) / 256); }

}  // namespace

void drawChip(const uint8_t* chip, int cs, uint32_t* dest, int c0, int r0, int c1, int r1) {
  // A chip row holds cs + 2 pixels: inner pixel (c, r) is stored at row r + 1, column c + 1,
  // inside a one-pixel border.
  const size_t stride = size_t(cs) + 2;
  for (int r = r0; r < r1; ++r, dest += kPagePitch) {
    // The +2 skips the chip's two leading bytes, which drawChipMapLayer reads as its full width
    // and height.
    const uint8_t* row = chip + 2 + 4 * ((size_t(r) + 1) * stride + 1);
    for (int c = c0; c < c1; ++c) {
      const uint32_t s = readU32(row + 4 * size_t(c));
      const uint32_t a = s >> 24;
      uint32_t& d = dest[c - c0];
      if (a == 0) continue;
      if (a == 255) {
        d = s;
        continue;
      }
      // The weight is A >> 1 over 128; with A = 128 (weight 64), a page byte of 0 under a chip
      // byte of 200 becomes 100.
      const int weight = int(a >> 1);
      uint32_t out = 0;
      // All four bytes, alpha included, are blended.
      for (int b = 0; b < 32; b += 8) {
        const int db = int((d >> b) & 0xFF), sb = int((s >> b) & 0xFF);
        out |= uint32_t(std::clamp(db + ((weight * (sb - db)) >> 7), 0, 255)) << b;
      }
      d = out;
    }
  }
}

int drawChipMapLayer(const uint8_t* image, uint32_t* window, int64_t x, int64_t y, int64_t layer) {
  const Grp g = grpAt(image);
  // Depth-8 chips hold one byte per pixel, which the page drawing does not read.
  if (!isChipMap32(g)) return -1;
  if (layer < 0 || layer >= g.width) return -2;
  const int cs = chipMapChipSize(g);
  const uint32_t columns = g.param28, rows = g.param30;
  // Each layer is a columns x rows grid of 16-bit codes, so layer L begins 2 * L * columns * rows
  // bytes in.
  const uint8_t* cells = image + chipMapLayersPos(g) + 2 * uint64_t(layer) * columns * rows;
  const uint8_t* chips = image + chipMapChipsPos(g);
  const uint64_t record = chipRecordBytes(cs, g.depth);
  int drawn = 0;
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < columns; ++i) {
      const uint16_t code = readU16(cells + 2 * (uint64_t(j) * columns + i));
      // Code 0 leaves the cell empty; code k selects chip k - 1.
      if (code == 0) continue;
      const uint8_t* chip = chips + (code - 1) * record;
      const int64_t px = x + int64_t(i) * cs, py = y + int64_t(j) * cs;
      // The inner pixels, cut to the page with its margins.
      const int64_t c0 = std::max<int64_t>(0, kPageLeft - px), r0 = std::max<int64_t>(0, kPageTop - py);
      // chip[0] - 2 and chip[1] - 2 are the inner width and height, further cut where the chip
      // crosses the page's right or bottom margin.
      const int64_t c1 = std::min<int64_t>(chip[0] - 2, kPageRight - px);
      const int64_t r1 = std::min<int64_t>(chip[1] - 2, kPageBottom - py);
      // A chip wholly off the page is neither drawn nor counted.
      if (c0 >= c1 || r0 >= r1) continue;
      drawChip(chip, cs, pagePixel(window, int(px + c0), int(py + r0)), int(c0), int(r0), int(c1), int(r1));
      ++drawn;
    }
  }
  return drawn;
}

void rle32PixelSpans(const uint8_t* part, size_t base, std::vector<PixelSpan>& out) {
  const uint8_t* p = part + kGrpHeaderSize;
  for (;;) {
    const uint32_t offset = readU32(p);
    if (offset == kRleEndMarker) return;
    // A word at or above the switch marker stands alone and is skipped; any other word starts an
    // RleRun whose third word counts the pixels that follow it.
    if (offset >= kRleSwitchMarker) {
      p += 4;
      continue;
    }
    const uint32_t count = readU32(p + 8);
    p += sizeof(RleRun);
    // Offsets are taken from part and moved by base, so spans of several parts share one image
    // origin.
    out.push_back({base + size_t(p - part), count});
    p += 4 * size_t(count);
  }
}

void chipPixelSpans(const uint8_t* map, size_t base, std::vector<PixelSpan>& out) {
  const Grp g = grpAt(map);
  if (!isChipMap32(g)) return;
  const int cs = chipMapChipSize(g);
  const uint64_t record = chipRecordBytes(cs, g.depth);
  // Each span covers a whole chip, its border included, starting after its two size bytes.
  const size_t pixels = size_t(cs + 2) * size_t(cs + 2);
  const uint64_t first = chipMapChipsPos(g);
  // param24 is taken as the number of chips.
  for (int32_t n = 0; n < g.param24; ++n) out.push_back({base + size_t(first + uint64_t(n) * record + 2), pixels});
}

void toneSpans(uint8_t* image, const std::vector<PixelSpan>& spans, const uint8_t* curve) {
  for (const PixelSpan& s : spans)
    for (size_t k = 0; k < s.count; ++k) tonePixel(image + s.offset + 4 * k, curve);
}

void filterSpans(uint8_t* image, const std::vector<PixelSpan>& spans, int32_t mode) {
  auto each = [&](auto fn) {
    for (const PixelSpan& s : spans)
      for (size_t k = 0; k < s.count; ++k) fn(image + s.offset + 4 * k);
  };
  switch (mode) {
    case chipFilterGrey:
      each([](uint8_t* p) { p[0] = p[1] = p[2] = grey(p); });
      break;
    case chipFilterNegative:
      each([](uint8_t* p) {
        // Negative inverts blue, green and red only; alpha is kept.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(~p[c]);
      });
      break;
    case chipFilterNegativeGrey:
      each([](uint8_t* p) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(~p[c]);
        // Grey is taken from the already inverted colours.
        p[0] = p[1] = p[2] = grey(p);
      });
      break;
    default:
      break;
  }
}

void tonePalette(uint8_t* colours, int32_t count, const uint8_t* curve) {
  for (int32_t k = 0; k < count; ++k) tonePixel(colours + 4 * size_t(k), curve);
}

void toneRle32(uint8_t* stream, const uint8_t* curve) {
  // The stream's runs, gathered before any pixel changes.
  std::vector<PixelSpan> spans;
  // stream points just past its header, so the walk starts from the header and offsets are counted
  // from there.
  rle32PixelSpans(stream - kGrpHeaderSize, 0, spans);
  toneSpans(stream - kGrpHeaderSize, spans, curve);
}

void toneChips(uint8_t* map, const uint8_t* curve) {
  std::vector<PixelSpan> spans;
  // Every span is gathered before any pixel changes.
  chipPixelSpans(map, 0, spans);
  toneSpans(map, spans, curve);
}

void filterChips(uint8_t* map, int32_t mode) {
  std::vector<PixelSpan> spans;
  chipPixelSpans(map, 0, spans);
  filterSpans(map, spans, mode);
}
