// The kernels of rotate: the wrapping texture walk with its blends, the raster wave
// (optionally tinted), and the bilinear affine mapping (optionally keyed by the source's
// alpha), in both kernel forms. They go one destination pixel per step in the same order in
// both forms, so a destination that is also the source reads the same pixels in both.
//
// Sources are page windows (rows kPagePitch apart). The callers bound every read: the walk
// wraps its texture rows inside the source window's rows, the wave's tables are checked before
// the call, and the affine kernels skip a destination pixel whose four texels do not all lie
// on the source page with its margins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "grp.h"
#include "render2d/kernel_form.h"
#include "render2d/kernels.h"

// Blends of the wrapping walk (the low byte of the type).
enum WalkBlend : int { walkCopy, walkBlend, walkAdd, walkSubNegated, walkAlpha, walkAlpha5, kWalkBlends };

// The walk's fixed-point position: u in the high 16 bits, v in the low 15 (bit 15 is cleared
// after every step); both in 1/32 texel.
struct WalkSteps {
  uint32_t start, column, row;
};

// Texture rows the walk reads: pairs of source-window rows, wrapped to the window's 600 rows.
constexpr uint32_t kWalkTextureRows = kWindowHeight / 2;

struct RotateKernels {
  // The 800 x 600 destination window from the 2,048-texel rows of the source window.
  void (*walk)(uint32_t* dest, const uint32_t* source, WalkSteps steps, WalkBlend blend, uint32_t colour);
  // dest (x, y) := the source pixel at the same place moved by column[x] + row[y] bytes; with
  // tint, that pixel toned by the colour and blended by its alpha byte.
  void (*wave)(uint32_t* dest, const uint32_t* source, const int32_t* rowOffsets, const int32_t* columnOffsets,
               bool tint, uint32_t colour);
  // The w x h rectangle at dest, destination pixel (i0 + i, j0 + j) sampling the source at
  // u = startU + i dudx + j dudy, v = startV + i dvdx + j dvdy (16.16, 32-bit wrapping sums).
  void (*affine)(uint32_t* dest, const uint32_t* source, int i0, int j0, int w, int h, const int32_t* uv,
                 bool keyed);
};
extern const RotateKernels rotateKernels;

// The affine parameters in the order the kernel reads them.
enum AffineParam : int { affStartU, affStartV, affDudx, affDvdx, affDudy, affDvdy, kAffineParams };

// Texel bounds of the affine sampling: (u, v) and (u + 1, v + 1) on the source page.
constexpr int32_t kAffineMinU = kPageLeft, kAffineMaxU = kPageRight - 2;
constexpr int32_t kAffineMinV = kPageTop, kAffineMaxV = kPageBottom - 2;

namespace rotate_detail {

template <class F>
typename F::Lanes lanesOf(uint32_t p) {
  return F::pixelLanes(F::load(p));
}

template <class F>
uint32_t walkPixel(uint32_t d, uint32_t s, WalkBlend blend, const typename F::Lanes& c) {
  switch (blend) {
    case walkCopy: return s;
    case walkBlend: return F::store(blend7(F::load(d), F::load(s), c));
    case walkAdd: return F::store(addScaled(F::load(d), F::load(s), c));
    case walkSubNegated: return F::store(subScaled(F::load(d), negateBytes(F::load(s)), c));
    default: return F::store(blend7(F::load(d), F::load(s), scale7(F::weight(uint16_t(s >> 24)), c)));
  }
}

template <class F>
void walk(uint32_t* dest, const uint32_t* source, WalkSteps steps, WalkBlend blend, uint32_t colour) {
  if (blend < 0 || blend >= kWalkBlends) return;
  const typename F::Lanes c = lanesOf<F>(colour);
  uint32_t rowStart = steps.start;
  for (int y = 0; y < kWindowHeight; ++y, dest += kPagePitch) {
    uint32_t p = rowStart;
    for (int x = 0; x < kWindowWidth; ++x) {
      uint32_t v = ((p & 0xFFFF) >> 5) & 511;
      if (v >= kWalkTextureRows) v -= kWalkTextureRows;
      const uint32_t s = source[ptrdiff_t(v) * 2 * kPagePitch + ((p >> 21) & 2047)];
      dest[x] = walkPixel<F>(dest[x], s, blend, c);
      p = (p + steps.column) & ~0x8000u;
    }
    rowStart = (rowStart + steps.row) & ~0x8000u;
  }
}

template <class F>
void wave(uint32_t* dest, const uint32_t* source, const int32_t* rowOffsets, const int32_t* columnOffsets, bool tint,
          uint32_t colour) {
  const typename F::Lanes tone = F::lanes(toneOffsetsAlphaRaised(colour));
  const typename F::Lanes weight = F::weight(uint16_t(colour >> 24));
  const uint8_t* base = reinterpret_cast<const uint8_t*>(source);
  for (int y = 0; y < kWindowHeight; ++y) {
    uint32_t* d = dest + ptrdiff_t(y) * kPagePitch;
    for (int x = 0; x < kWindowWidth; ++x) {
      const ptrdiff_t at = (ptrdiff_t(y) * kPagePitch + x) * 4 + ptrdiff_t(columnOffsets[x]) + rowOffsets[y];
      const uint32_t s = readU32(base + at);
      d[x] = tint ? F::store(blend7(F::load(d[x]), toneShift(F::load(s), tone), weight)) : s;
    }
  }
}

// The four bilinear weights (0..128) of 14-bit fractions fu, fv.
struct BilinearWeights {
  uint16_t w00, w10, w01, w11;
};
inline BilinearWeights bilinearWeights(uint32_t fu, uint32_t fv) {
  const uint32_t gu = 0x4000 - fu, gv = 0x4000 - fv;
  return {uint16_t((gu * gv) >> 16 >> 5), uint16_t((fu * gv) >> 16 >> 5), uint16_t((gu * fv) >> 16 >> 5),
          uint16_t((fu * fv) >> 16 >> 5)};
}

// (sum of weight * texel) >> 7 per lane, in unsigned 16-bit lanes, narrowed.
template <class F>
uint32_t bilinear(const uint32_t* t, BilinearWeights w) {
  if constexpr (F::sse2) {
    // Both texel pairs of a row are adjacent: one load each, weights in matching halves.
    const __m128i top = widen(loadPixels2(t)), bottom = widen(loadPixels2(t + kPagePitch));
    const __m128i wt = _mm_unpacklo_epi64(_mm_set1_epi16(short(w.w00)), _mm_set1_epi16(short(w.w10)));
    const __m128i wb = _mm_unpacklo_epi64(_mm_set1_epi16(short(w.w01)), _mm_set1_epi16(short(w.w11)));
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wt), _mm_mullo_epi16(bottom, wb));
    const __m128i both = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    return storePixel(narrow(_mm_srli_epi16(both, 7)));
  } else {
    const uint32_t a = t[0], b = t[1], c = t[kPagePitch], d = t[kPagePitch + 1];
    PixelLanes r{};
    for (int i = 0; i < 4; ++i) {
      const uint16_t s = uint16_t(uint16_t(pixelByte(a, i) * w.w00) + uint16_t(pixelByte(b, i) * w.w10) +
                                  uint16_t(pixelByte(c, i) * w.w01) + uint16_t(pixelByte(d, i) * w.w11));
      r.lane[i] = uint16_t(s >> 7);
    }
    return narrow(r);
  }
}

template <class F>
void affine(uint32_t* dest, const uint32_t* source, int i0, int j0, int w, int h, const int32_t* uv, bool keyed) {
  const uint32_t su = uint32_t(uv[affStartU]), sv = uint32_t(uv[affStartV]);
  const uint32_t dudx = uint32_t(uv[affDudx]), dvdx = uint32_t(uv[affDvdx]);
  const uint32_t dudy = uint32_t(uv[affDudy]), dvdy = uint32_t(uv[affDvdy]);
  for (int j = 0; j < h; ++j) {
    uint32_t* d = dest + ptrdiff_t(j) * kPagePitch;
    const uint32_t jj = uint32_t(j0) + uint32_t(j);
    for (int i = 0; i < w; ++i) {
      const uint32_t ii = uint32_t(i0) + uint32_t(i);
      const int32_t u = int32_t(su + ii * dudx + jj * dudy), v = int32_t(sv + ii * dvdx + jj * dvdy);
      const int32_t tu = u >> 16, tv = v >> 16;
      if (tu < kAffineMinU || tu > kAffineMaxU || tv < kAffineMinV || tv > kAffineMaxV) continue;
      const uint32_t* t = source + ptrdiff_t(tv) * kPagePitch + tu;
      const uint32_t result = bilinear<F>(t, bilinearWeights((uint32_t(u) & 0xFFFF) >> 2, (uint32_t(v) & 0xFFFF) >> 2));
      if (!keyed) {
        d[i] = result;
        continue;
      }
      const uint32_t key = t[0] >> 24;
      if (key == 0) continue;
      d[i] = key >= 127 ? result
                        : F::store(blend7(F::load(d[i]), F::load(result), F::weight(uint16_t(result >> 24))));
    }
  }
}

}  // namespace rotate_detail

template <class F>
inline constexpr RotateKernels rotateKernelsOf = {
    &rotate_detail::walk<F>,
    &rotate_detail::wave<F>,
    &rotate_detail::affine<F>,
};
