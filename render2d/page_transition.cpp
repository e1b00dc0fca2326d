/*
 * Computes per-frame page transitions and colour-table mapping over work pages. pageTransition
 * sends the two sum types to their own kernels. Every other type gets 256 weights, one per rule
 * byte, from transitionWeights and a blend mode, then goes to ruleBlend. pageBlinds copies single
 * rows or columns. The fade tables are built into the shared fadeTables by buildFadeTable, and
 * only take effect once mapPageTable or mapPageRectColors is called.
 */
#include "render2d/page_transition.h"

#include <algorithm>

#include "render2d/transition_kernels.h"
#include "render2d/work_area.h"

// This global is shared state, written by buildFadeTable and read by the map functions. It starts
// zeroed.
FadeTable fadeTables{};

namespace {

PixelLanes lanes4(int64_t b, int64_t g, int64_t r, int64_t a) {
  return {{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)}};
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

uint32_t* window(int32_t p) { return workPageWindow(p); }

}  // namespace

bool transitionWeights(int32_t type, uint32_t level, uint32_t extra, PixelLanes weights[256]) {
  // l is the level's low byte, while L and e are the low 16 bits of level and extra.
  const int64_t l = level & 0xFF, L = level & 0xFFFF, e = extra & 0xFFFF;
  for (int64_t r = 0; r < 256; ++r) {
    switch (type) {
      case crossFadePages:
        weights[r] = replicate(uint16_t(l));
        break;
      case ruleWipeShift:
        // The weight is 0..128. With l = 0, r = 200 gives 73 and any r <= 127 gives 0. With l =
        // 255, every r gives 128.
        weights[r] = replicate(uint16_t(std::max<int64_t>(0, std::min<int64_t>(255, r + l) - 127)));
        break;
      case ruleWipe:
      case ruleWipeSub:
        // This is a ramp 64 wide ending at r = L. For example, L = 300 gives 0 for r < 236 and 19
        // for r = 255.
        weights[r] = replicate(uint16_t(clampTo(64 + r - L, 0, 64)));
        break;
      case ruleWipeColor: {
        int64_t w[4];
        // Each lane's threshold is L minus byte k of extra, floored at 0.
        for (int k = 0; k < 4; ++k) w[k] = clampTo(64 + r - std::max<int64_t>(0, L - ((extra >> (8 * k)) & 0xFF)), 0, 64);
        weights[r] = lanes4(w[0], w[1], w[2], w[3]);
        break;
      }
      case ruleWipeEdge:
        // e sets both the ramp's width and the largest weight.
        weights[r] = replicate(uint16_t(clampTo(e + r - L, 0, e)));
        break;
      case ruleWipeSoft: {
        int64_t w[4];
        // The weight is 16 per step past lane k's threshold byte of level, capped at 128. For
        // example, threshold 100 and r = 104 give 64.
        for (int k = 0; k < 4; ++k) w[k] = std::min<int64_t>(128, 16 * std::max<int64_t>(0, r - ((level >> (8 * k)) & 0xFF)));
        weights[r] = lanes4(w[0], w[1], w[2], w[3]);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

void pageTransition(int32_t type, int32_t a, int32_t b, int32_t dest, uint32_t level, uint32_t extra) {
  const TransitionKernels& k = transitionKernels;
  switch (type) {
    case fadeSumPages:
      k.fadeSum(window(dest), window(a), window(b), kPageWidth, kPageHeight, level, extra);
      return;
    case fadeInvSumPages:
      k.fadeInvSum(window(dest), window(a), window(b), kPageWidth, kPageHeight, level, extra);
      return;
    default:
      break;
  }
  PixelLanes weights[256];
  if (!transitionWeights(type, level, extra, weights)) return;
  // Crossfade, shift and soft use blend7, whose weights run to 128. ruleWipeSub uses sub6, and the
  // other rule types use blend6.
  const TransitionBlend blend = type == ruleWipeSub                          ? TransitionBlend::sub6
                                : type == crossFadePages || type == ruleWipeShift || type == ruleWipeSoft
                                    ? TransitionBlend::blend7
                                    : TransitionBlend::blend6;
  k.ruleBlend(window(dest), window(a), window(b), kPageWidth, kPageHeight, weights, blend);
}

void pageBlinds(int32_t type, int32_t src, int32_t dest, int64_t level, int32_t band) {
  if (band < 0) return;
  // The flags are computed before the type check, but an unknown type returns before they are
  // used.
  const int64_t b = band == 0 ? 16 : band;
  const bool columns = type == blindsLeftToRight || type == blindsRightToLeft;
  const bool fromEnd = type == blindsRightToLeft || type == blindsBottomToTop;
  if (type < blindsLeftToRight || type > blindsTopToBottom) return;
  const int64_t extent = columns ? kPageWidth : kPageHeight;
  const uint32_t* from = window(src);
  uint32_t* to = window(dest);
  auto copyLine = [&](int64_t at) {
    if (columns)
      imageKernels.copyWorkRect(pagePixel(to, int(at), 0), from, 0, int(at), 1, kPageHeight);
    else
      imageKernels.copyWorkRect(pagePixel(to, 0, int(at)), from, int(at), 0, kPageWidth, 1);
  };
  for (int64_t k = 0; k * b < extent; ++k) {
    const int64_t j = level - k;
    // j falls as k rises, so once it goes negative it stays negative for every later band.
    if (j < 0) break;  // later bands start later still
    // A line past either end of the page is skipped by the range test below.
    const int64_t at = fromEnd ? extent - 1 - k * b - j : k * b + j;
    if (at >= 0 && at < extent) copyLine(at);
  }
}

void addPageLight(int32_t src, int32_t dst, uint32_t colour) {
  transitionKernels.addLight(window(dst), window(src), kPageWidth, kPageHeight, colour);
}

void subPageLight(int32_t src, int32_t dst, uint32_t colour) {
  transitionKernels.subLight(window(dst), window(src), kPageWidth, kPageHeight, colour);
}

// XOR with a mask of 0 leaves the tinted pixel unchanged.
void greyTintPage(int32_t src, int32_t dst, uint32_t tint) { greyTintXorPage(src, dst, tint, 0); }

void greyTintXorPage(int32_t src, int32_t dst, uint32_t tint, uint32_t mask) {
  transitionKernels.greyTint(window(dst), window(src), kPageWidth, kPageHeight, tint, mask);
}

void writePageAlpha(int32_t page, const uint8_t* plane) {
  uint32_t* row = window(page);
  // Only the alpha byte is replaced. The plane advances 800 bytes per row while the page advances
  // by its pitch.
  for (int y = 0; y < kPageHeight; ++y, row += kPagePitch, plane += kPageWidth)
    for (int x = 0; x < kPageWidth; ++x) row[x] = (row[x] & 0x00FFFFFFu) | uint32_t(plane[x]) << 24;
}

void buildFadeTable(int32_t kind, int32_t target, int32_t level) {
  const int64_t a = level;
  // The division is 64-bit and truncates toward zero. For example, a = 128, c = 255 and i = 0 give
  // 128.
  auto q = [a](int64_t c, int64_t i) { return a * (c - i) / 255; };
  auto wrap256 = [](int64_t v) { return v & 255; };  // v mod 256, never negative
  auto one = [&](auto entry) {
    // one() fills only table[0], from the whole target. three() gives each of bytes 0..2 of target
    // its own table.
    for (int64_t i = 0; i < 256; ++i) fadeTables.table[0][i] = int32_t(uint32_t(uint64_t(entry(int64_t(target), i))));
  };
  auto three = [&](auto entry) {
    for (int k = 0; k < 3; ++k) {
      const int64_t c = (uint32_t(target) >> (8 * k)) & 0xFF;
      for (int64_t i = 0; i < 256; ++i) fadeTables.table[k][i] = int32_t(uint32_t(uint64_t(entry(c, i))));
    }
  };
  switch (kind) {
    case fadeToward:
      one([&](int64_t t, int64_t i) { return i + q(t, i); });
      break;
    case fadeTowardCapped:
      one([&](int64_t t, int64_t i) { return std::min(t, a + wrap256(i + q(t, i))); });
      break;
    case fadeAwayClamped:
      // For example, a = 10, t = 200 and i = 100 give q = 3, so the entry is min(87, 200) = 87.
      one([&](int64_t t, int64_t i) { return std::min(std::max<int64_t>(i - q(t, i) - a, 0), t); });
      break;
    case fadeTowardColour:
      three([&](int64_t c, int64_t i) { return clampTo(a + wrap256(i + q(c, i)), 0, c); });
      break;
    case fadeAwayColour:
      three([&](int64_t c, int64_t i) { return clampTo(i - q(c, i) - a, 0, c); });
      break;
    // Other kinds leave fadeTables as they were.
    default:
      break;
  }
}

void mapPageTable(int32_t src, int32_t dst) {
  const int32_t* t = fadeTables.table[0];
  const uint32_t* s = window(src);
  uint32_t* d = window(dst);
  for (int y = 0; y < kPageHeight; ++y, s += kPagePitch, d += kPagePitch)
    for (int x = 0; x < kPageWidth; ++x) {
      const uint32_t p = s[x];
      // All three colour bytes go through the blue table. The destination's alpha byte comes out
      // 0.
      d[x] = uint32_t(t[p & 0xFF]) | uint32_t(t[(p >> 8) & 0xFF]) << 8 | uint32_t(t[(p >> 16) & 0xFF]) << 16;
    }
}

void mapPageColors(const FadeTable& tables, uint32_t* dst, const uint32_t* src, int w, int h, ptrdiff_t srcPitch,
                   ptrdiff_t dstPitch) {
  for (int y = 0; y < h; ++y, src += srcPitch, dst += dstPitch)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      // Each byte has its own table, and the alpha byte is written as 0.
      dst[x] = uint32_t(tables.table[0][p & 0xFF]) | uint32_t(tables.table[1][(p >> 8) & 0xFF]) << 8 |
               uint32_t(tables.table[2][(p >> 16) & 0xFF]) << 16;
    }
}

void mapPageRectColors(int32_t page, int32_t x, int32_t y, int32_t w, int32_t h) {
  PageRect r{x, y, 0, 0, w, h};
  if (!clipPageRect(r, -1, -1)) return;
  uint32_t* at = pagePixel(window(page), r.x, r.y);
  // The source and destination are the same pixels with the same pitch, so the mapping happens in
  // place.
  mapPageColors(fadeTables, at, at, r.w, r.h, kPagePitch, kPagePitch);
}
