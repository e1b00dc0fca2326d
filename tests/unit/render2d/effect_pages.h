// A stand-in work area for the effect kernels: the surface's 1,992 rows of 1,024 pixels with
// canary rows above and below, filled with random pixels. Tests run a kernel on one copy per
// flavour, run a scalar model on another, and compare the whole buffers, canaries included.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render2d/kernels.h"

namespace effects_test {

constexpr int kCanaryRows = 16;
constexpr int kSurfaceRows = 3 * kPageRows + kMarginRows;  // 1,992

struct Surface {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kSurfaceRows + 2 * kCanaryRows) * kPagePitch);
  // The first pixel of page p's 800 x 600 window.
  uint32_t* window(int p) {
    return px.data() + (size_t(kCanaryRows) + size_t(p) * kPageRows + kMarginRows) * kPagePitch + kMarginColumns;
  }
  uint32_t& at(int p, int x, int y) { return window(p)[ptrdiff_t(y) * kPagePitch + x]; }
  void randomize(std::mt19937& rng) {
    for (uint32_t& v : px) v = rng();
  }
  // Every pixel's alpha byte limited to 0..128 (weights in the data model).
  void limitAlpha() {
    for (uint32_t& v : px) v = (v & 0x00FFFFFFu) | ((v >> 24) % 129) << 24;
  }
};

// Where two surfaces first differ, as text: surface row (-16.. for the canaries) and column.
inline std::string firstDifference(const Surface& a, const Surface& b) {
  for (size_t i = 0; i < a.px.size(); ++i)
    if (a.px[i] != b.px[i])
      return "first difference at surface row " + std::to_string(int(i / kPagePitch) - kCanaryRows) +
             " column " + std::to_string(i % kPagePitch) + ": " + std::to_string(a.px[i]) + " vs " +
             std::to_string(b.px[i]);
  return "equal";
}

}  // namespace effects_test
