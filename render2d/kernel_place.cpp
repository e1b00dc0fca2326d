// Placement of kernel draws on a work page: the sprite table of a depth and the clipping of
// rectangles to the page with its margins.
#include <algorithm>

#include "render2d/kernels.h"

const SpriteKernelTable* spriteKernelTable(int depth) {
  switch (depth) {
    case 8:
      return &rle8Kernels;
    case 9:
      return &rle9Kernels;
    case 32:
      return &rle32Kernels;
    case 48:
      return &rle48Kernels;
    default:
      return nullptr;
  }
}

bool clipPageRect(PageRect& r, int sourceW, int sourceH) {
  if (r.w <= 0 || r.h <= 0) return false;
  // Work in 64 bits: positions and sizes come from scripts and images.
  int64_t x0 = r.x, y0 = r.y, x1 = int64_t(r.x) + r.w, y1 = int64_t(r.y) + r.h;
  int64_t sx = r.sx, sy = r.sy;
  // The source's own limits first, moved onto the page.
  if (sourceW >= 0) {
    if (sx < 0) x0 -= sx, sx = 0;
    x1 = std::min(x1, x0 + (int64_t(sourceW) - sx));
  }
  if (sourceH >= 0) {
    if (sy < 0) y0 -= sy, sy = 0;
    y1 = std::min(y1, y0 + (int64_t(sourceH) - sy));
  }
  if (x0 < kPageLeft) sx += kPageLeft - x0, x0 = kPageLeft;
  if (y0 < kPageTop) sy += kPageTop - y0, y0 = kPageTop;
  x1 = std::min<int64_t>(x1, kPageRight);
  y1 = std::min<int64_t>(y1, kPageBottom);
  if (x1 <= x0 || y1 <= y0) return false;
  r = PageRect{int(x0), int(y0), int(sx), int(sy), int(x1 - x0), int(y1 - y0)};
  return true;
}

bool pageRectInside(int x, int y, int w, int h) {
  return w >= 0 && h >= 0 && x >= kPageLeft && y >= kPageTop && int64_t(x) + w <= kPageRight &&
         int64_t(y) + h <= kPageBottom;
}
