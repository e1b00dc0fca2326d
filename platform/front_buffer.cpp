// The front buffers of top-level windows: any thread copies or fills pixels, and the window's
// owner thread puts the buffer on screen through the backend at its next peek or wait.
#include "platform/front_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/window_internal.h"

// Source rows are 4 bytes a pixel. A negative dx or dy moves the start of the source forward and
// shrinks the rectangle by the same amount. For example, dx = -10 with width 50 skips 40 bytes of
// each source row and copies 40 pixels to column 0.
bool frontBufferCopy(WindowId window, int dx, int dy, const void* src, int srcPitch, int width, int height) {
  auto rec = findWindow(window);
  if (!rec || !rec->front || !src) return false;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // Clip in 64 bits so that no rectangle can overflow the arithmetic.
  int64_t x0 = dx, y0 = dy, w = width, h = height;
  if (x0 < 0) s += -x0 * 4, w += x0, x0 = 0;
  if (y0 < 0) s += -y0 * int64_t(srcPitch), h += y0, y0 = 0;
  if (x0 + w > kFrontWidth) w = kFrontWidth - x0;
  if (y0 + h > kFrontHeight) h = kFrontHeight - y0;
  dx = int(x0), dy = int(y0);
  // A rectangle clipped to nothing, or one given a negative size, ends with width or height 0. It
  // then copies nothing but still falls through to the present request.
  width = int(std::max<int64_t>(w, 0)), height = int(std::max<int64_t>(h, 0));
  if (width > 0 && height > 0) {
    std::lock_guard<std::mutex> lk(rec->front->m);
    for (int row = 0; row < height; ++row)
      std::memcpy(&rec->front->pixels[size_t(dy + row) * kFrontWidth + dx], s + int64_t(row) * srcPitch,
                  size_t(width) * 4);
  }
  // Every copy on a known window with a front buffer requests a present, even when clipping left
  // nothing to copy. It then answers true.
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

// The rectangle is half-open, [x, x + width). With x = 790 and width 20, x1 clamps to 800 and 10
// pixels of each row are filled. Sums run in 64 bits so that a large width cannot wrap.
bool frontBufferFill(WindowId window, int x, int y, int width, int height, uint32_t pixel) {
  auto rec = findWindow(window);
  if (!rec || !rec->front) return false;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = int(std::min<int64_t>(int64_t(x) + width, kFrontWidth));
  int y1 = int(std::min<int64_t>(int64_t(y) + height, kFrontHeight));
  if (x0 < x1 && y0 < y1) {
    std::lock_guard<std::mutex> lk(rec->front->m);
    for (int row = y0; row < y1; ++row)
      std::fill_n(&rec->front->pixels[size_t(row) * kFrontWidth + x0], x1 - x0, pixel);
  }
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

bool frontBufferShow(WindowId window) {
  auto rec = findWindow(window);
  if (!rec || !rec->front) return false;
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

// out must hold kFrontWidth * kFrontHeight pixels. The buffer mutex keeps a copy or fill on
// another thread from writing rows in the middle of the read.
bool frontBufferRead(WindowId window, uint32_t* out) {
  auto rec = findWindow(window);
  if (!rec || !rec->front || !out) return false;
  std::lock_guard<std::mutex> lk(rec->front->m);
  std::memcpy(out, rec->front->pixels.data(), rec->front->pixels.size() * 4);
  return true;
}

// The count is atomic and is read without the buffer mutex. An unknown window, or one without a
// front buffer, reads 0.
uint32_t frontBufferPresents(WindowId window) {
  auto rec = findWindow(window);
  return rec && rec->front ? rec->front->presents.load() : 0;
}
