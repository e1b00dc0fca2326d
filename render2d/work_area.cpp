/*
 * Owns the one work-area surface and every operation on its page windows. initWorkArea and
 * freeWorkArea make and drop workBits, and the page operations change one page's 800 x 600 window
 * in place. presentWorkPage and presentWorkRect copy a window to the front buffer: through
 * flipBuffer when it is mirrored or upside down, and through page 2's window when zoomed. setZoom
 * fills zoomState, which zoomPage reads at each presentation. makeSinTable fills SinTable, and
 * setScreenScale sets the pointer scale.
 */
#include "render2d/work_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/arena.h"
#include "platform/front_buffer.h"
#include "render2d/frame_meter.h"

uint32_t* workBits = nullptr;
int32_t shownPage = 0;
int16_t SinTable[kSinTableSize];
int32_t presentFlipMode = 0;
ZoomState zoomState{};
ScreenScale screenScale{0, 0, 0, 100, 100};

namespace {

// The zoomed region is half the page each way (400 x 300), which zoomDouble doubles back to 800 x
// 600.
constexpr int kZoomWidth = kPageWidth / 2;
constexpr int kZoomHeight = kPageHeight / 2;
constexpr size_t kWorkBytes = size_t(kWorkWidth) * kWorkHeight * 4;

// The picture as the window shows it when it is flipped, and the region a zoom doubles.
uint32_t flipBuffer[kPageWidth * kPageHeight];
uint32_t zoomSource[kZoomWidth * kZoomHeight];

// Applies fn to every pixel of page p's window, row by row.
template <class Fn>
void eachWindowPixel(int32_t p, Fn fn) {
  uint32_t* row = workPageWindow(p);
  for (int y = 0; y < kPageHeight; ++y, row += kWorkWidth)
    for (int x = 0; x < kPageWidth; ++x) row[x] = fn(row[x]);
}

// The zoomed picture of page p in page 2's window.
void zoomPage(int32_t p) {
  // The clamps keep the whole region inside the window: x in 0..400 and y in 0..300.
  const int zx = std::clamp(zoomState.x, 0, kPageWidth - kZoomWidth);
  const int zy = std::clamp(zoomState.y, 0, kPageHeight - kZoomHeight);
  zoomDouble(workPageWindow(p) + size_t(zy) * kWorkWidth + zx, workPageWindow(2));
}

}  // namespace

int initWorkArea() {
  // Freeing first means a second call replaces the surface rather than keeping two.
  freeWorkArea();
  zoomOff();
  // A null result is reported as failure, and workBits stays null so every page check fails.
  workBits = static_cast<uint32_t*>(arenaAlloc(kWorkBytes));
  return workBits ? 0 : -1;
}

void freeWorkArea() {
  if (workBits) arenaFree(workBits);
  workBits = nullptr;
}

void zoomOff() { zoomState.word = 0; }

void setZoom(int32_t factor, int32_t x, int32_t y) {
  if (factor <= 0) {
    zoomOff();
    return;
  }
  x = std::clamp(x, 200, 599);
  y = std::clamp(y, 150, 449);
  // f runs from 257 to 512; factors above 256 give the same zoom as 256.
  const int32_t f = std::min(factor, 256) + 256;
  // 204800 is 800 * 256 and 153600 is 600 * 256, so f 512 gives a 400 x 300 region and f 257 gives
  // 796 x 597.
  const int32_t w = 204800 / f, h = 153600 / f;
  zoomState.word = f;
  // Moves the region's centre toward (x, y) in proportion to the factor; f 512 and x 599 give 199
  // - 200 + 400 = 399, and x 400 gives 200.
  zoomState.x = (((x - 400) * (f - 256)) >> 8) - w / 2 + 400;
  zoomState.y = (((y - 300) * (f - 256)) >> 8) - h / 2 + 300;
}

void zoomDouble(const uint32_t* source, uint32_t* dest) {
  // Read the region first: the page shown may be the page the doubled picture goes to.
  for (int y = 0; y < kZoomHeight; ++y)
    std::memcpy(zoomSource + size_t(y) * kZoomWidth, source + size_t(y) * kWorkWidth, kZoomWidth * 4);
  // Each source row becomes dest rows 2y and 2y + 1, with every pixel written twice across.
  for (int y = 0; y < kZoomHeight; ++y) {
    const uint32_t* s = zoomSource + size_t(y) * kZoomWidth;
    uint32_t* d = dest + size_t(2 * y) * kWorkWidth;
    for (int x = 0; x < kZoomWidth; ++x) d[2 * x] = d[2 * x + 1] = s[x];
    // The doubled row is copied whole to the row below instead of being doubled again.
    std::memcpy(d + kWorkWidth, d, kPageWidth * 4);
  }
}

void presentWorkPage(WindowId window, int32_t p) {
  if (!window || !workBits || !validPage(p)) return;
  // The zoom comes before the flip mode, so the flip mode has no effect while the zoom is on.
  if (zoomState.word != 0) {
    zoomPage(p);
    frontBufferCopy(window, 0, 0, workPageWindow(2), kWorkWidth * 4, kPageWidth, kPageHeight);
  } else if (presentFlipMode == 0) {
    frontBufferCopy(window, 0, 0, workPageWindow(p), kWorkWidth * 4, kPageWidth, kPageHeight);
  } else if (presentFlipMode >= 1 && presentFlipMode <= 3) {
    // Bit 0 mirrors and bit 1 turns the page upside down; mode 3 does both.
    const bool mirror = presentFlipMode & 1, upsideDown = presentFlipMode & 2;
    const uint32_t* page = workPageWindow(p);
    for (int y = 0; y < kPageHeight; ++y) {
      const uint32_t* s = page + size_t(upsideDown ? kPageHeight - 1 - y : y) * kWorkWidth;
      uint32_t* d = flipBuffer + size_t(y) * kPageWidth;
      if (mirror) std::reverse_copy(s, s + kPageWidth, d);
      else std::memcpy(d, s, kPageWidth * 4);
    }
    // flipBuffer rows are packed, so its stride is the page width, not kWorkWidth.
    frontBufferCopy(window, 0, 0, flipBuffer, kPageWidth * 4, kPageWidth, kPageHeight);
  }
  shownPage = p;
  countFrame();
}

void presentWorkRect(WindowId window, int32_t p, int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t w,
                     int32_t h) {
  if (!window || !workBits || !validPage(p)) return;
  if (zoomState.word != 0) {
    // The window shows the zoomed picture: refresh it and show its rectangle at (dx, dy).
    zoomPage(p);
    PageRect r{dx, dy, 0, 0, w, h};
    // The rectangle is taken at (dx, dy) of the zoomed picture, because that picture fills the
    // whole window.
    if (clipPageRect(r, -1, -1))
      frontBufferCopy(window, r.x, r.y, pagePixel(workPageWindow(2), r.x, r.y), kWorkWidth * 4, r.w, r.h);
  } else {
    PageRect r{x, y, 0, 0, w, h};
    if (clipPageRect(r, -1, -1))
      frontBufferCopy(window, dx + (r.x - x), dy + (r.y - y), pagePixel(workPageWindow(p), r.x, r.y),
                      kWorkWidth * 4, r.w, r.h);
  }
  countFrame();
}

void repaintWorkPage(WindowId window) {
  if (window) frontBufferShow(window);
}

void makeSinTable() {
  for (int k = 0; k < kSinTableSize; ++k)
    SinTable[k] = int16_t(std::trunc(16384.0 * std::sin(double(k) * 2 * 3.1415 / 1024)));
}

void setScreenScale(int32_t mode, int32_t x, int32_t y, int32_t w, int32_t h) {
  screenScale.mode = mode & 15;
  // Modes 0 and 1 reset the origin to 0 and the scale to 100.
  if (screenScale.mode <= 1) {
    screenScale = ScreenScale{screenScale.mode, 0, 0, 100, 100};
    return;
  }
  screenScale.x = x;
  screenScale.y = y;
  // The scale is 80000 / w percent: a width of 800 gives 100, 1600 gives 50, and 0 falls back to
  // 100.
  screenScale.scaleX = w != 0 ? 80000 / w : 100;
  screenScale.scaleY = h != 0 ? 60000 / h : 100;
}

void fillPageWindow(int32_t p, uint32_t colour) {
  uint32_t* row = workPageWindow(p);
  // Only the window's pixels are filled; the guard margins keep what they hold.
  for (int y = 0; y < kPageHeight; ++y, row += kWorkWidth) std::fill_n(row, kPageWidth, colour);
}

void xorWorkPage(int32_t p, uint32_t colour) {
  eachWindowPixel(p, [colour](uint32_t v) { return v ^ colour; });
}

void orWorkPage(int32_t p, uint32_t colour) {
  eachWindowPixel(p, [colour](uint32_t v) { return v | colour; });
}

void andWorkPage(int32_t p, uint32_t colour) {
  eachWindowPixel(p, [colour](uint32_t v) { return v & colour; });
}

void addWorkPage(int32_t p, uint32_t colour) { imageKernels.addPageRect(workPageWindow(p), kPageWidth, kPageHeight, colour); }

void subWorkPage(int32_t p, uint32_t colour) { imageKernels.subPageRect(workPageWindow(p), kPageWidth, kPageHeight, colour); }

void greyWorkPage(int32_t p, uint32_t tint) {
  eachWindowPixel(p, [tint](uint32_t v) {
    // The green byte stands for the grey level; with green 200 and a tint byte of 80, that byte
    // becomes min(280, 255) = 255.
    const uint32_t g = (v >> 8) & 0xFF;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= std::min<uint32_t>(g + ((tint >> (8 * i)) & 0xFF), 255) << (8 * i);
    return out;
  });
}

void copyWorkPage(int32_t dest, int32_t source) {
  // Copying a page onto itself is skipped.
  if (dest == source) return;
  const uint32_t* s = workPageWindow(source);
  uint32_t* d = workPageWindow(dest);
  // Rows are kWorkWidth pixels apart in both pages, so each row is copied on its own.
  for (int y = 0; y < kPageHeight; ++y, s += kWorkWidth, d += kWorkWidth) std::memcpy(d, s, kPageWidth * 4);
}
