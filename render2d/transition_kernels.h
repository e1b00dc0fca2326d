// The per-pixel kernels of the screen transitions and the light and grey page operations, in
// both kernel forms. Each walks a w x h block of pixels whose rows are kPagePitch apart (a
// page window is 800 x 600); the destination may be one of the sources, since every pixel is
// read before it is written.
//
// The rule-driven transitions weigh each pixel by a weight that depends only on the rule byte
// (the alpha byte of page B's pixel) and the call's level: the caller builds the 256 weights
// once per call (transitionWeights) and the kernel looks them up, so both forms share the
// weight arithmetic exactly and differ only in how they blend.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render2d/kernel_form.h"
#include "render2d/kernels.h"

// How a transition combines A and B with the weights w of its rule byte.
enum class TransitionBlend : uint8_t {
  blend7,  // D = B + (((A - B) * w) >> 7)
  blend6,  // D = B + (((A - B) * w) >> 6)
  sub6,    // D = A - ((B * w) >> 6)
};

struct TransitionKernels {
  // D = blend of A and B by weights[rule byte of B] (all lanes signed 16-bit, products low 16
  // bits, arithmetic shifts, stored with saturation).
  void (*ruleBlend)(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, const PixelLanes* weights,
                    TransitionBlend blend);
  // D = satAdd (satSub (A, l), satSub (B, x)) with l, x replicated to the four bytes.
  void (*fadeSum)(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, uint32_t l, uint32_t x);
  // D = satAdd (satSub (l, A), satSub (x, B)).
  void (*fadeInvSum)(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, uint32_t l, uint32_t x);
  // D = satAdd (S, colour) / satSub (S, colour) per byte.
  void (*addLight)(uint32_t* d, const uint32_t* s, int w, int h, uint32_t colour);
  void (*subLight)(uint32_t* d, const uint32_t* s, int w, int h, uint32_t colour);
  // Every byte of D := the green byte of S, then satAdd tint per byte, then XOR mask.
  void (*greyTint)(uint32_t* d, const uint32_t* s, int w, int h, uint32_t tint, uint32_t mask);
};
extern const TransitionKernels transitionKernels;

namespace transition_detail {

// One row of a rule transition, one pixel per step (both forms) or two (SSE2).
template <class F, TransitionBlend B>
inline void ruleRow(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, const PixelLanes* weights) {
  int x = 0;
  if constexpr (F::sse2) {
    for (; x + 2 <= w; x += 2) {
      const __m128i av = widen(loadPixels2(a + x)), bv = widen(loadPixels2(b + x));
      const __m128i wv = _mm_unpacklo_epi64(toLanes(weights[b[x] >> 24]), toLanes(weights[b[x + 1] >> 24]));
      __m128i r;
      if constexpr (B == TransitionBlend::sub6) {
        r = _mm_sub_epi16(av, _mm_srai_epi16(_mm_mullo_epi16(bv, wv), 6));
      } else {
        const __m128i product = _mm_mullo_epi16(_mm_sub_epi16(av, bv), wv);
        r = _mm_add_epi16(bv, B == TransitionBlend::blend7 ? _mm_srai_epi16(product, 7) : _mm_srai_epi16(product, 6));
      }
      storePixels2(d + x, narrow(r));
    }
  }
  for (; x < w; ++x) {
    const uint32_t av = a[x], bv = b[x];
    const PixelLanes& wt = weights[bv >> 24];
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const uint16_t ai = pixelByte(av, i), bi = pixelByte(bv, i);
      uint16_t r;
      if constexpr (B == TransitionBlend::sub6) {
        r = uint16_t(ai - (int16_t(uint16_t(uint32_t(bi) * wt.lane[i])) >> 6));
      } else {
        const int16_t product = int16_t(uint16_t(uint32_t(uint16_t(ai - bi)) * wt.lane[i]));
        r = uint16_t(bi + (product >> (B == TransitionBlend::blend7 ? 7 : 6)));
      }
      out |= uint32_t(narrowLane(r)) << (8 * i);
    }
    d[x] = out;
  }
}

// A blend7 row with one weight for every pixel (the crossfade): SSE2 four pixels per step.
template <class F>
inline void uniformRow(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, PixelLanes weight) {
  int x = 0;
  if constexpr (F::sse2) {
    const __m128i wv = toLanes(weight);
    for (; x + 4 <= w; x += 4) {
      const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      const __m128i lo = blend7Lanes(widen(bv), widen(av), wv), hi = blend7Lanes(widenHigh(bv), widenHigh(av), wv);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), narrow(lo, hi));
    }
  }
  const typename F::Lanes wl = F::lanes(weight);
  for (; x < w; ++x) d[x] = F::store(blend7(F::load(b[x]), F::load(a[x]), wl));
}

inline bool uniformWeights(const PixelLanes* weights) {
  for (int r = 1; r < 256; ++r)
    for (int i = 0; i < 4; ++i)
      if (weights[r].lane[i] != weights[0].lane[i]) return false;
  return true;
}

template <class F>
void ruleBlend(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, const PixelLanes* weights,
               TransitionBlend blend) {
  if (blend == TransitionBlend::blend7 && uniformWeights(weights)) {
    for (int y = 0; y < h; ++y, d += kPagePitch, a += kPagePitch, b += kPagePitch) uniformRow<F>(d, a, b, w, weights[0]);
    return;
  }
  for (int y = 0; y < h; ++y, d += kPagePitch, a += kPagePitch, b += kPagePitch) {
    switch (blend) {
      case TransitionBlend::blend7: ruleRow<F, TransitionBlend::blend7>(d, a, b, w, weights); break;
      case TransitionBlend::blend6: ruleRow<F, TransitionBlend::blend6>(d, a, b, w, weights); break;
      case TransitionBlend::sub6: ruleRow<F, TransitionBlend::sub6>(d, a, b, w, weights); break;
    }
  }
}

// d := fn (a, b) per byte over a block, four pixels per SSE2 step. Fn takes and returns the
// form's packed pixels.
template <class F, class Fn>
inline void bytewise2(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, Fn fn) {
  for (int y = 0; y < h; ++y, d += kPagePitch, a += kPagePitch, b += kPagePitch) {
    int x = 0;
    if constexpr (F::sse2) {
      for (; x + 4 <= w; x += 4) {
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), fn(av, bv));
      }
    }
    for (; x < w; ++x) d[x] = F::store(fn(F::load(a[x]), F::load(b[x])));
  }
}

template <class F>
typename F::Px broadcast(uint32_t v) {
  if constexpr (F::sse2) return _mm_set1_epi32(int(v));
  else return v;
}

inline uint32_t replicateByte(uint32_t v) { return (v & 0xFF) * 0x01010101u; }

template <class F>
void fadeSum(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, uint32_t l, uint32_t x) {
  const auto lv = broadcast<F>(replicateByte(l)), xv = broadcast<F>(replicateByte(x));
  bytewise2<F>(d, a, b, w, h, [=](auto av, auto bv) { return satAdd(satSub(av, lv), satSub(bv, xv)); });
}

template <class F>
void fadeInvSum(uint32_t* d, const uint32_t* a, const uint32_t* b, int w, int h, uint32_t l, uint32_t x) {
  const auto lv = broadcast<F>(replicateByte(l)), xv = broadcast<F>(replicateByte(x));
  bytewise2<F>(d, a, b, w, h, [=](auto av, auto bv) { return satAdd(satSub(lv, av), satSub(xv, bv)); });
}

template <class F>
void addLight(uint32_t* d, const uint32_t* s, int w, int h, uint32_t colour) {
  const auto c = broadcast<F>(colour);
  bytewise2<F>(d, s, s, w, h, [=](auto sv, auto) { return satAdd(sv, c); });
}

template <class F>
void subLight(uint32_t* d, const uint32_t* s, int w, int h, uint32_t colour) {
  const auto c = broadcast<F>(colour);
  bytewise2<F>(d, s, s, w, h, [=](auto sv, auto) { return satSub(sv, c); });
}

template <class F>
void greyTint(uint32_t* d, const uint32_t* s, int w, int h, uint32_t tint, uint32_t mask) {
  const auto t = broadcast<F>(tint), m = broadcast<F>(mask);
  if constexpr (F::sse2) {
    bytewise2<F>(d, s, s, w, h, [=](__m128i sv, __m128i) {
      // The green byte of each pixel into all four of its bytes.
      const __m128i g = _mm_and_si128(_mm_srli_epi32(sv, 8), _mm_set1_epi32(0xFF));
      const __m128i grey = _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(_mm_or_si128(g, _mm_slli_epi32(g, 8)), 16));
      return _mm_xor_si128(satAdd(grey, t), m);
    });
  } else {
    bytewise2<F>(d, s, s, w, h, [=](uint32_t sv, uint32_t) { return satAdd(replicateByte(sv >> 8), t) ^ m; });
  }
}

}  // namespace transition_detail

template <class F>
inline constexpr TransitionKernels transitionKernelsOf = {
    &transition_detail::ruleBlend<F>, &transition_detail::fadeSum<F>,  &transition_detail::fadeInvSum<F>,
    &transition_detail::addLight<F>,  &transition_detail::subLight<F>, &transition_detail::greyTint<F>,
};
