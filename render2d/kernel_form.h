// The two forms a pixel kernel is built in. Kernels are templates on a form: the walkers and
// the per-pixel operations are written once over the shared names of pixel_ops.h, and a form
// supplies the few conversions between memory words and its pixel and lane types.
//
//   PortableForm: a pixel is a u32, lanes are PixelLanes; plain C++, one lane at a time.
//   Sse2Form: a pixel travels in the low 4 bytes of an __m128i, lanes are widened __m128i.
//
// Each *_kernels.cpp builds its tables with KernelForm, the form of the library flavour being
// compiled (QM_FLAVOUR_SSE2). The tests instantiate the other form from the same headers.
#pragma once
#include <cstdint>
#include <cstring>

#include "render2d/pixel_ops.h"

struct PortableForm {
  using Px = uint32_t;
  using Lanes = PixelLanes;
  static constexpr bool sse2 = false;

  static Px load(uint32_t p) { return p; }
  static uint32_t store(Px p) { return p; }
  static Lanes lanes(PixelLanes v) { return v; }
  static Lanes weight(uint16_t w) { return replicate(w); }
  static Lanes pixelLanes(Px p) { return widen(p); }
  static Px pack(Lanes v) { return narrow(v); }
  static Lanes minLanes(Lanes v, uint16_t limit) {
    for (uint16_t& l : v.lane) l = l < limit ? l : limit;
    return v;
  }
  // Tone offsets 2 * (byte - 127) of a pixel's four bytes.
  static Lanes toneOffsetsOf(Px p) { return toneOffsets(p); }
  // The low byte of the weight's alpha lane placed in the alpha byte of d.
  static Px withAlphaByte(Px d, Lanes w) { return (d & 0x00FFFFFFu) | uint32_t(uint8_t(w.lane[3])) << 24; }
};

#if defined(__SSE2__)
struct Sse2Form {
  using Px = __m128i;
  using Lanes = __m128i;
  static constexpr bool sse2 = true;

  static Px load(uint32_t p) { return loadPixel(p); }
  static uint32_t store(Px p) { return storePixel(p); }
  static Lanes lanes(PixelLanes v) { return toLanes(v); }
  static Lanes weight(uint16_t w) { return replicateLanes(w); }
  static Lanes pixelLanes(Px p) { return widen(p); }
  static Px pack(Lanes v) { return narrow(v); }
  // Lanes limited to limit (unsigned): the saturating add of 0xFFFF - limit and subtraction
  // of it again.
  static Lanes minLanes(Lanes v, uint16_t limit) {
    __m128i bias = _mm_set1_epi16(short(0xFFFF - limit));
    return _mm_subs_epu16(_mm_adds_epu16(v, bias), bias);
  }
  static Lanes toneOffsetsOf(Px p) {
    return _mm_slli_epi16(_mm_sub_epi16(widen(p), _mm_set1_epi16(127)), 1);
  }
  static Px withAlphaByte(Px d, Lanes w) {
    __m128i low = _mm_packus_epi16(_mm_and_si128(w, _mm_set1_epi16(0xFF)), w);
    __m128i alphaMask = _mm_cvtsi32_si128(int(0xFF000000u));
    return _mm_or_si128(_mm_andnot_si128(alphaMask, d), _mm_and_si128(alphaMask, low));
  }
};
#endif

#if QM_FLAVOUR_SSE2
using KernelForm = Sse2Form;
#else
using KernelForm = PortableForm;
#endif
