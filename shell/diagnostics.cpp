/*
 * Writes a snapshot as an uncompressed 24-bit BMP. putU16 and putU32 store the header fields
 * little-endian. saveSnapshot then copies the chosen pixels into one buffer, bottom row first, and
 * writes that buffer with a single fwrite. After a page snapshot is written, the window is flashed
 * twice and then reset.
 */
#include "shell/diagnostics.h"

#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "shell_exports.h"

namespace {

void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

void saveSnapshot(const char* fileName, int32_t mode) {
  if (mode < 0) mode = SnapshotShown;
  if (mode > SnapshotWorkArea || !workBits || !fileName) return;
  // The page modes read shownPage's window, so they need shownPage to be a page.
  if (mode != SnapshotWorkArea && (shownPage < 0 || shownPage > 2)) return;
  const int width = mode == SnapshotWorkArea ? kWorkWidth : kPageWidth;
  const int height = mode == SnapshotWorkArea ? kWorkHeight : kPageHeight;
  // Rows need no padding, because 800 * 3 = 2400 and 1024 * 3 = 3072 are multiples of 4.
  const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 3;
  std::vector<uint8_t> bmp(54 + size_t(imageSize));
  bmp[0] = 'B';
  bmp[1] = 'M';
  putU32(bmp, 2, 54 + imageSize);
  putU32(bmp, 10, 54);
  putU32(bmp, 14, 40);
  putU32(bmp, 18, uint32_t(width));
  // A positive height makes the BMP bottom-up, which is why the loop below starts at the last row.
  putU32(bmp, 22, uint32_t(height));
  putU16(bmp, 26, 1);
  putU16(bmp, 28, 24);
  putU32(bmp, 34, imageSize);
  const uint32_t* origin = mode == SnapshotWorkArea ? workBits : workPageWindow(shownPage);
  uint8_t* out = bmp.data() + 54;
  for (int row = height - 1; row >= 0; --row) {
    // Both the page window and the whole surface have rows kWorkWidth pixels apart.
    const uint8_t* px = reinterpret_cast<const uint8_t*>(origin + size_t(row) * kWorkWidth);
    for (int x = 0; x < width; ++x, px += 4) {
      // The alpha view stores green in the blue byte, alpha in the green byte and 0 in the red
      // byte.
      if (mode == SnapshotAlpha) {
        *out++ = px[1];
        *out++ = px[3];
        *out++ = 0;
      } else {
        *out++ = px[0];
        *out++ = px[1];
        *out++ = px[2];
      }
    }
  }
  std::FILE* f = std::fopen(sjisToUtf8(fileName).c_str(), "wb");
  if (!f) return;
  bool written = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
  std::fclose(f);
  if (written && mode != SnapshotWorkArea && hWndMain) {
    windowFlash(hWndMain, true);
    clockSleep(100);
    windowFlash(hWndMain, true);
  }
  // After the file is closed the flashing is turned off, whichever mode was used.
  if (hWndMain) windowFlash(hWndMain, false);
}
