#include "render2d/work_area.h"

#include <cmath>
#include <cstdlib>

#include "platform/front_buffer.h"

uint32_t* workBits = nullptr;
int32_t shownPage = 0;
int16_t SinTable[kSinTableSize];

namespace {
int32_t zoomWord = 0;  // 0: off
}

int initWorkArea() {
  freeWorkArea();
  zoomOff();
  workBits = static_cast<uint32_t*>(std::calloc(size_t(kWorkWidth) * kWorkHeight, sizeof(uint32_t)));
  return workBits ? 0 : -1;
}

void freeWorkArea() {
  std::free(workBits);
  workBits = nullptr;
}

void zoomOff() { zoomWord = 0; }

void presentWorkPage(WindowId window, int32_t p) {
  if (!window || !workBits || p < 0 || p > 2) return;
  frontBufferCopy(window, 0, 0, workPageWindow(p), kWorkWidth * 4, kPageWidth, kPageHeight);
  shownPage = p;
}

void makeSinTable() {
  for (int k = 0; k < kSinTableSize; ++k)
    SinTable[k] = int16_t(std::trunc(16384.0 * std::sin(double(k) * 2 * 3.1415 / 1024)));
}
