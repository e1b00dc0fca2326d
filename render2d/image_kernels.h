// The plain-image, 8-bit image, page-rectangle and transfer kernels of one kernel form.
//
// One walker visits a rectangle row by row from the top, each row left to right, page rows
// kPagePitch pixels apart and source rows their own pitch apart; a row operation does one
// row. Row operations are written once over the form's pixel type; where SSE2 handles four
// pixels per step the wide loop stands next to the one-pixel loop that both forms share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "draw_option.h"
#include "grp.h"
#include "render2d/kernel_form.h"
#include "render2d/kernels.h"

template <class Op>
inline void walkRect(uint32_t* dest, ptrdiff_t destPitch, const uint8_t* src, ptrdiff_t srcPitch, int w, int h,
                     const Op& op) {
  for (int y = 0; y < h; ++y, dest += destPitch, src += srcPitch) op.row(dest, src, w);
}

// A row of w 4-byte pixels copied (d := s): SSE2 16 bytes per step, portable one pixel for
// an odd count and then pairs.
template <class F>
inline void copyPixelRow(uint8_t* d, const uint8_t* s, int w) {
  int x = 0;
  if constexpr (F::sse2) {
    for (; x + 4 <= w; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)));
    for (; x < w; ++x) std::memcpy(d + 4 * x, s + 4 * x, 4);
  } else {
    if (w & 1) {
      std::memcpy(d, s, 4);
      x = 1;
    }
    for (; x < w; x += 2) {
      uint64_t pair;
      std::memcpy(&pair, s + 4 * x, 8);
      std::memcpy(d + 4 * x, &pair, 8);
    }
  }
}

// Rows that map each source pixel through a byte-wise operation of the pixel and a fixed
// word (satAdd, satSub, XOR...): Fn (Px s, Px k) -> Px, four pixels per SSE2 step.
template <class F, class Fn>
inline void bytewiseRow(uint32_t* d, const uint8_t* s, int w, uint32_t k, Fn fn) {
  int x = 0;
  if constexpr (F::sse2) {
    const __m128i kk = _mm_set1_epi32(int(k));
    for (; x + 4 <= w; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), fn(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)), kk));
  }
  for (; x < w; ++x) d[x] = F::store(fn(F::load(readU32(s + 4 * x)), F::load(k)));
}

// blend7 (d, s, weights) for a row: the weights fixed (Own = false) or each pixel's own alpha
// in all four lanes (Own = true).
template <class F, bool Own>
inline void blendRow(uint32_t* d, const uint8_t* s, int w, PixelLanes weights) {
  int x = 0;
  if constexpr (F::sse2) {
    const __m128i fixed = toLanes(weights);
    for (; x + 4 <= w; x += 4) {
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
      __m128i slo = widen(sv), shi = widenHigh(sv);
      __m128i lo = blend7Lanes(widen(dv), slo, Own ? alphaLanes(slo) : fixed);
      __m128i hi = blend7Lanes(widenHigh(dv), shi, Own ? alphaLanes(shi) : fixed);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), narrow(lo, hi));
    }
  }
  const typename F::Lanes fixedLanes = F::lanes(weights);
  for (; x < w; ++x) {
    uint32_t p = readU32(s + 4 * x);
    d[x] = F::store(blend7(F::load(d[x]), F::load(p), Own ? F::weight(uint16_t(p >> 24)) : fixedLanes));
  }
}

// ---- Row operations on plain 32-bit sources ----------------------------------------------

template <class F>
struct CopyRowOp {
  void row(uint32_t* d, const uint8_t* s, int w) const { copyPixelRow<F>(reinterpret_cast<uint8_t*>(d), s, w); }
};

// blend7 (d, s, colour byte) per lane: blendPlaneRect, blendGrpRect.
template <class F>
struct ChannelRowOp {
  PixelLanes channel;
  void row(uint32_t* d, const uint8_t* s, int w) const { blendRow<F, false>(d, s, w, channel); }
};

// blend7 (d, s, A): drawGrpAlpha.
template <class F>
struct OwnAlphaRowOp {
  void row(uint32_t* d, const uint8_t* s, int w) const { blendRow<F, true>(d, s, w, PixelLanes{}); }
};

// satAdd (s, c) and satSub (s, complement (c)) written over d: addColorGrpRect, subColorGrpRect.
template <class F>
struct AddColourRowOp {
  uint32_t colour;
  void row(uint32_t* d, const uint8_t* s, int w) const {
    bytewiseRow<F>(d, s, w, colour, [](auto p, auto k) { return satAdd(p, k); });
  }
};

template <class F>
struct SubColourRowOp {
  uint32_t complemented;
  void row(uint32_t* d, const uint8_t* s, int w) const {
    bytewiseRow<F>(d, s, w, complemented, [](auto p, auto k) { return satSub(p, k); });
  }
};

// drawGrpAlphaColor: transparent pixels skipped; s' = (s * colour byte) >> 7 per lane, kept
// in its 16-bit lanes; blended by the low byte of scale7 (A, colour A).
template <class F>
struct AlphaColourOp {
  typename F::Lanes channel;
  uint16_t global;
  explicit AlphaColourOp(BlendColor c) : channel(F::lanes(widen(c))), global(colourAlpha(c)) {}
  uint32_t pixel(uint32_t d, uint32_t s) const {
    const typename F::Lanes scaled = scale7(F::pixelLanes(F::load(s)), channel);
    const uint16_t weight = uint8_t(scale7Lane(uint16_t(s >> 24), global));
    return F::store(F::pack(blend7Lanes(F::pixelLanes(F::load(d)), scaled, F::weight(weight))));
  }
  void row(uint32_t* d, const uint8_t* s, int w) const {
    for (int x = 0; x < w; ++x) {
      uint32_t p = readU32(s + 4 * x);
      if (p >> 24) d[x] = pixel(d[x], p);
    }
  }
};

// drawGrpToneAlpha: s' = toneShift with 2 * (c - 127) for B, G, R and 2 * A for alpha;
// blended by scale7 (A, colour A); no pixel skipped.
template <class F>
struct ToneAlphaRowOp {
  typename F::Lanes tone;
  typename F::Lanes global;
  explicit ToneAlphaRowOp(BlendColor c)
      : tone(F::lanes(toneOffsetsAlphaRaised(c))), global(F::weight(colourAlpha(c))) {}
  void row(uint32_t* d, const uint8_t* s, int w) const {
    for (int x = 0; x < w; ++x) {
      uint32_t p = readU32(s + 4 * x);
      d[x] = F::store(blend7(F::load(d[x]), toneShift(F::load(p), tone), scale7(F::weight(uint16_t(p >> 24)), global)));
    }
  }
};

// ---- Row operations on 8-bit palette sources ---------------------------------------------

// d := fn (d, palette[index]) for a row of index bytes.
template <class F, class Fn>
inline void paletteRow(uint32_t* d, const uint8_t* s, int w, const uint8_t* palette, Fn fn) {
  for (int x = 0; x < w; ++x) d[x] = F::store(fn(F::load(d[x]), F::load(readU32(palette + 4 * s[x]))));
}

template <class F>
struct Palette8Op {
  enum Kind { copy, add, sub, blend } kind;
  const uint8_t* palette;
  uint32_t colour;
  void row(uint32_t* d, const uint8_t* s, int w) const {
    const typename F::Px k = F::load(kind == sub ? complement(colour) : colour);
    const typename F::Lanes channel = F::lanes(widen(colour));
    switch (kind) {
      case copy:
        paletteRow<F>(d, s, w, palette, [](auto, auto p) { return p; });
        break;
      case add:
        paletteRow<F>(d, s, w, palette, [k](auto, auto p) { return satAdd(p, k); });
        break;
      case sub:
        paletteRow<F>(d, s, w, palette, [k](auto, auto p) { return satSub(p, k); });
        break;
      case blend:
        paletteRow<F>(d, s, w, palette, [channel](auto dp, auto p) { return blend7(dp, p, channel); });
        break;
    }
  }
};

// ---- The kernels -------------------------------------------------------------------------

inline int grpWidth(const uint8_t* image) { return grpAt(image).width; }

// Pixel (sx, sy) of a plain 32-bit image and its row pitch in bytes.
inline const uint8_t* plainPixel(const uint8_t* image, int sx, int sy) {
  return image + kGrpHeaderSize + (ptrdiff_t(sy) * grpWidth(image) + sx) * 4;
}

template <class F>
void copyGrpRect(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h, CopyRowOp<F>{});
}

template <class F>
void blendPlaneRect(uint32_t* dest, const uint8_t* source, ptrdiff_t sourcePitchBytes, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, source, sourcePitchBytes, w, h, ChannelRowOp<F>{widen(c)});
}

template <class F>
void drawGrpAlphaColor(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h, AlphaColourOp<F>(c));
}

// Row marks: a row whose first pixel is 0xFFFFFFFF is skipped untouched; a row drawn whose
// pixels are all transparent (the OR of the row has alpha 0) gets that mark.
template <class F>
void drawGrpAlphaSkipRows(uint32_t* dest, uint8_t* image, int sy, int h, BlendColor c) {
  const int w = grpWidth(image);
  const AlphaColourOp<F> op(c);
  uint8_t* row = image + kGrpHeaderSize + ptrdiff_t(sy) * w * 4;
  for (int y = 0; y < h; ++y, dest += kPagePitch, row += 4 * ptrdiff_t(w)) {
    if (w == 0 || readU32(row) == 0xFFFFFFFFu) continue;
    uint32_t any = 0;
    for (int x = 0; x < w; ++x) any |= readU32(row + 4 * x);
    op.row(dest, row, w);
    if ((any >> 24) == 0) std::memset(row, 0xFF, 4);
  }
}

template <class F>
void drawGrpToneAlpha(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h, ToneAlphaRowOp<F>(c));
}

template <class F>
void drawGrpAlpha(uint32_t* dest, const uint8_t* source, ptrdiff_t sourcePitchBytes, int w, int h) {
  walkRect(dest, kPagePitch, source, sourcePitchBytes, w, h, OwnAlphaRowOp<F>{});
}

template <class F>
void addColorGrpRect(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h, AddColourRowOp<F>{c});
}

template <class F>
void subColorGrpRect(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h,
           SubColourRowOp<F>{complement(c)});
}

template <class F>
void blendGrpRect(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  walkRect(dest, kPagePitch, plainPixel(image, sx, sy), 4 * ptrdiff_t(grpWidth(image)), w, h, ChannelRowOp<F>{widen(c)});
}

// 8-bit palette images: colours at byte 32, index (sx, sy) at 1,056 + sy * W + sx.
template <class F, typename Palette8Op<F>::Kind Kind>
void draw8Rect(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor c) {
  const int width = grpWidth(image);
  walkRect(dest, kPagePitch, image + kPalImageIndices + ptrdiff_t(sy) * width + sx, width, w, h,
           Palette8Op<F>{Kind, image + kPalImageColours, c});
}

template <class F>
void draw8(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h) {
  draw8Rect<F, Palette8Op<F>::copy>(dest, image, sx, sy, w, h, 0);
}

// The full-window forms: 800x600 from (sx, sy) to the window's top-left pixel.
template <class F, typename Palette8Op<F>::Kind Kind>
void draw8ScreenOf(uint32_t* window, const uint8_t* image, int sx, int sy, BlendColor c) {
  draw8Rect<F, Kind>(window, image, sx, sy, kWindowWidth, kWindowHeight, c);
}

template <class F>
void draw8Screen(uint32_t* window, const uint8_t* image, int sx, int sy) {
  draw8ScreenOf<F, Palette8Op<F>::copy>(window, image, sx, sy, 0);
}

// Solid rectangles: d := fn (d, v) over w x h page pixels.
template <class F, class Fn>
inline void valueRect(uint32_t* dest, int w, int h, uint32_t v, Fn fn) {
  for (int y = 0; y < h; ++y, dest += kPagePitch) {
    uint32_t* d = dest;
    int x = 0;
    if constexpr (F::sse2) {
      const __m128i vv = _mm_set1_epi32(int(v));
      for (; x + 4 <= w; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), fn(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x)), vv));
    }
    for (; x < w; ++x) d[x] = F::store(fn(F::load(d[x]), F::load(v)));
  }
}

template <class F>
void fillPageRect(uint32_t* dest, int w, int h, uint32_t v) {
  valueRect<F>(dest, w, h, v, [](auto, auto k) { return k; });
}

template <class F>
void addPageRect(uint32_t* dest, int w, int h, uint32_t v) {
  valueRect<F>(dest, w, h, v, [](auto d, auto k) { return satAdd(d, k); });
}

template <class F>
void subPageRect(uint32_t* dest, int w, int h, uint32_t v) {
  valueRect<F>(dest, w, h, v, [](auto d, auto k) { return satSub(d, k); });
}

template <class F>
void xorPageRect(uint32_t* dest, int w, int h, uint32_t v) {
  if constexpr (F::sse2) valueRect<F>(dest, w, h, v, [](auto d, auto k) { return _mm_xor_si128(d, k); });
  else valueRect<F>(dest, w, h, v, [](auto d, auto k) { return d ^ k; });
}

// blend7 (d, v, v's alpha) in all four lanes.
template <class F>
void blendPageRect(uint32_t* dest, int w, int h, uint32_t v) {
  const typename F::Lanes weight = F::weight(uint16_t(v >> 24));
  const typename F::Px value = F::load(v);
  for (int y = 0; y < h; ++y, dest += kPagePitch)
    for (int x = 0; x < w; ++x) dest[x] = F::store(blend7(F::load(dest[x]), value, weight));
}

template <class F>
void copyWorkRect(uint32_t* dest, const uint32_t* source, int sourceRow, int sourceColumn, int w, int h) {
  const uint32_t* from = source + ptrdiff_t(sourceRow) * kPagePitch + sourceColumn;
  walkRect(dest, kPagePitch, reinterpret_cast<const uint8_t*>(from), 4 * ptrdiff_t(kPagePitch), w, h, CopyRowOp<F>{});
}

// The image's W x H pixels read from the page rectangle.
template <class F>
void grabPageRect(const uint32_t* pageRect, uint8_t* image) {
  const Grp g = grpAt(image);
  uint8_t* row = image + kGrpHeaderSize;
  for (int y = 0; y < g.height; ++y, pageRect += kPagePitch, row += 4 * ptrdiff_t(g.width))
    copyPixelRow<F>(row, reinterpret_cast<const uint8_t*>(pageRect), g.width);
}

template <class F>
inline constexpr ImageKernels imageKernelsOf = {
    &copyGrpRect<F>,
    &blendPlaneRect<F>,
    &drawGrpAlphaColor<F>,
    &drawGrpAlphaSkipRows<F>,
    &drawGrpToneAlpha<F>,
    &drawGrpAlpha<F>,
    &addColorGrpRect<F>,
    &subColorGrpRect<F>,
    &blendGrpRect<F>,
    &draw8Screen<F>,
    &draw8ScreenOf<F, Palette8Op<F>::add>,
    &draw8ScreenOf<F, Palette8Op<F>::sub>,
    &draw8ScreenOf<F, Palette8Op<F>::blend>,
    &draw8<F>,
    &draw8Rect<F, Palette8Op<F>::add>,
    &draw8Rect<F, Palette8Op<F>::sub>,
    &draw8Rect<F, Palette8Op<F>::blend>,
    &fillPageRect<F>,
    &addPageRect<F>,
    &subPageRect<F>,
    &xorPageRect<F>,
    &blendPageRect<F>,
    &copyWorkRect<F>,
    &grabPageRect<F>,
};
