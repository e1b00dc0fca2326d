/*
 * Draws one work page into another through the rotate kernels, converting each call's arguments
 * into the form its kernel takes. The walk packs its three (u, v) pairs into 32-bit words. The
 * affine mapping clips its destination rectangle before drawing. The wave does no checking of its
 * own, so its table must pass waveTableFits first.
 */
#include "render2d/page_rotate.h"

#include <algorithm>

#include "render2d/work_area.h"

void rotateWalkPage(int32_t type, int32_t dest, int32_t src, int32_t cu, int32_t cv, int32_t ru, int32_t rv,
                    int32_t startU, int32_t startV) {
  const int32_t blend = type & 0xFF;
  // Only the low byte selects the blend. The arithmetic shift below keeps the sign of a negative
  // type in the colour.
  if (blend >= kWalkBlends) return;
  // u goes in the high 16 bits and v in the low 16. For example, u = -1 and v = 2 pack to
  // 0xFFFF0002.
  auto packed = [](int32_t u, int32_t v) { return uint32_t(u) << 16 | (uint32_t(v) & 0xFFFF); };
  const WalkSteps steps{packed(startU, startV), packed(cu, cv), packed(ru, rv)};
  rotateKernels.walk(workPageWindow(dest), workPageWindow(src), steps, WalkBlend(blend), uint32_t(type >> 8));
}

bool waveTableFits(const int32_t* rowOffsets, const int32_t* columnOffsets) {
  // Byte offsets from the window's first pixel: the reads span the extremes of row and column
  // terms, each a place's own offset plus its table entry.
  int64_t rowLow = INT64_MAX, rowHigh = INT64_MIN, colLow = INT64_MAX, colHigh = INT64_MIN;
  for (int y = 0; y < kWindowHeight; ++y) {
    // The value is a byte offset from the window's first pixel: the row's own offset plus its
    // table entry.
    const int64_t t = int64_t(y) * kPagePitch * 4 + rowOffsets[y];
    rowLow = std::min(rowLow, t);
    rowHigh = std::max(rowHigh, t);
  }
  for (int x = 0; x < kWindowWidth; ++x) {
    const int64_t t = int64_t(x) * 4 + columnOffsets[x];
    colLow = std::min(colLow, t);
    colHigh = std::max(colHigh, t);
  }
  const int64_t first = (int64_t(kPageTop) * kPagePitch + kPageLeft) * 4;
  const int64_t last = (int64_t(kPageBottom - 1) * kPagePitch + kPageRight - 1) * 4;  // last pixel's first byte
  // The lowest address read is the lowest row term plus the lowest column term, and likewise for
  // the highest, so only these two sums need testing.
  return rowLow + colLow >= first && rowHigh + colHigh <= last;
}

void rotateWavePage(int32_t dest, int32_t src, const int32_t* rowOffsets, const int32_t* columnOffsets, bool tint,
                    uint32_t colour) {
  rotateKernels.wave(workPageWindow(dest), workPageWindow(src), rowOffsets, columnOffsets, tint, colour);
}

void rotateAffinePage(int32_t dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t src, const int32_t uv[6],
                      bool keyed) {
  PageRect r{x, y, 0, 0, w, h};
  if (!clipPageRect(r, -1, -1)) return;
  // The kernel gets the clipped origin and size, plus the r.sx and r.sy that clipPageRect set.
  rotateKernels.affine(pagePixel(workPageWindow(dest), r.x, r.y), workPageWindow(src), r.sx, r.sy, r.w, r.h, uv, keyed);
}
