// The per-pixel operations of the sprite kernels (every depth), written once over a kernel
// form (kernel_form.h) with the arithmetic of pixel_ops.h. An operation is built from the
// BlendColor of the draw (modes without a colour ignore it) and gives the new destination
// pixel for a blended pixel (source s with its alpha byte a) and for an opaque one:
//   blended(d, s, a), opaque(d, s), and for depth 48 level(d, s, l).
// The weight a is the pixel's alpha as stored, taken before any colour step.
//
// The plain copy also has whole-run forms for runs laid side by side (the normal and flipped
// orientations of depth 32), portable and SSE2 next to each other.
#pragma once
#include <cstdint>
#include <cstring>

#include "draw_option.h"
#include "grp.h"
#include "render2d/kernel_form.h"

// What happens to a source pixel before it is drawn.
enum class ColourStep {
  none,
  add,                   // satAdd (s, c), all four bytes
  subComplement,         // satSub (s, complement (c with A := 0xFF)): B, G, R only
  addNoAlpha,            // satAdd (s, c with A := 0)
  subComplementNoAlpha,  // satSub (s, complement (c) with A := 0)
  tone,                  // toneShift (s, 2 * (c - 127)), all four lanes
  toneAlphaRaised,       // toneShift with 2 * (c - 127) for B, G, R and 2 * A for alpha
  complement,            // complement (s)
};

template <class F, ColourStep Step>
struct ColourStepOf {
  using Px = typename F::Px;
  using Lanes = typename F::Lanes;
  Px k{};
  Lanes t{};

  explicit ColourStepOf(BlendColor c) {
    if constexpr (Step == ColourStep::add) k = F::load(c);
    if constexpr (Step == ColourStep::subComplement) k = F::load(complement(c | 0xFF000000u));
    if constexpr (Step == ColourStep::addNoAlpha) k = F::load(c & 0x00FFFFFFu);
    if constexpr (Step == ColourStep::subComplementNoAlpha) k = F::load(complement(c) & 0x00FFFFFFu);
    if constexpr (Step == ColourStep::tone) t = F::lanes(toneOffsets(c));
    if constexpr (Step == ColourStep::toneAlphaRaised) t = F::lanes(toneOffsetsAlphaRaised(c));
  }

  Px operator()(Px s) const {
    if constexpr (Step == ColourStep::none) return s;
    else if constexpr (Step == ColourStep::add || Step == ColourStep::addNoAlpha) return satAdd(s, k);
    else if constexpr (Step == ColourStep::subComplement || Step == ColourStep::subComplementNoAlpha) return satSub(s, k);
    else if constexpr (Step == ColourStep::tone || Step == ColourStep::toneAlphaRaised) return toneShift(s, t);
    else return complement(s);
  }
};

// blend7 (d, s', a) for blended pixels, d := s' for opaque ones: modes 0, 16 (no colour step),
// 2, 5 and 11.
template <class F, ColourStep Step>
struct BlendOp {
  ColourStepOf<F, Step> step;
  explicit BlendOp(BlendColor c) : step(c) {}

  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return F::store(blend7(F::load(d), step(F::load(s)), F::weight(uint16_t(a))));
  }
  uint32_t opaque(uint32_t, uint32_t s) const { return F::store(step(F::load(s))); }
  uint32_t level(uint32_t d, uint32_t s, uint32_t) const { return blended(d, s, s >> 24); }

  // Whole runs of depth-32 pixels side by side (no colour step).
  void opaqueRun(uint32_t* d, const uint8_t* s, uint32_t count) const requires(Step == ColourStep::none) {
    if constexpr (F::sse2) {
      uint32_t i = 0;
      for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)));
      for (; i < count; ++i) std::memcpy(d + i, s + 4 * i, 4);
    } else {
      // One pixel for an odd count, then pairs of pixels.
      uint32_t i = 0;
      if (count & 1) {
        std::memcpy(d, s, 4);
        i = 1;
      }
      for (; i < count; i += 2) {
        uint64_t pair;
        std::memcpy(&pair, s + 4 * i, 8);
        std::memcpy(d + i, &pair, 8);
      }
    }
  }
  void blendedRun(uint32_t* d, const uint8_t* s, uint32_t count) const requires(Step == ColourStep::none) {
    uint32_t i = 0;
    if constexpr (F::sse2) {
      // Four pixels per step: each pair of pixels widened and blended by its own alpha lanes.
      for (; i + 4 <= count; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i slo = widen(sv), shi = widenHigh(sv);
        __m128i lo = blend7Lanes(widen(dv), slo, alphaLanes(slo));
        __m128i hi = blend7Lanes(widenHigh(dv), shi, alphaLanes(shi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), narrow(lo, hi));
      }
    }
    for (; i < count; ++i) {
      uint32_t p = readU32(s + 4 * i);
      d[i] = blended(d[i], p, p >> 24);
    }
  }
};

// addScaled (d, s', a) and satAdd (d, s'): mode 1.
template <class F, ColourStep Step>
struct AddOp {
  ColourStepOf<F, Step> step;
  explicit AddOp(BlendColor c) : step(c) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return F::store(addScaled(F::load(d), step(F::load(s)), F::weight(uint16_t(a))));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const { return F::store(satAdd(F::load(d), step(F::load(s)))); }
};

// subScaled (d, s', a) and satSub (d, s'): modes 3 and 4 of depth 32.
template <class F, ColourStep Step>
struct SubOp {
  ColourStepOf<F, Step> step;
  explicit SubOp(BlendColor c) : step(c) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return F::store(subScaled(F::load(d), step(F::load(s)), F::weight(uint16_t(a))));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const { return F::store(satSub(F::load(d), step(F::load(s)))); }
};

// Per-channel opacity: weights scale7 (a, colour byte) and the colour bytes alone (mode 6).
// Clamp limits the colour bytes to 128 first (mode 6 of the normal orientation only); ClearAlpha
// writes alpha 0 afterwards (mode 32, its colour bytes used as passed).
template <class F, bool Clamp, bool ClearAlpha = false>
struct ChannelOp {
  typename F::Lanes channel;
  explicit ChannelOp(BlendColor c) : channel(F::lanes(widen(Clamp ? clamp128(c) : c))) {}
  uint32_t finish(typename F::Px p) const {
    uint32_t r = F::store(p);
    return ClearAlpha ? r & 0x00FFFFFFu : r;
  }
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return finish(blend7(F::load(d), F::load(s), scale7(F::weight(uint16_t(a)), channel)));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const { return finish(blend7(F::load(d), F::load(s), channel)); }
};

// Global alpha: weights scale7 (a, colour A) and colour A alone (modes 7, 8, 12).
template <class F, ColourStep Step>
struct GlobalAlphaOp {
  ColourStepOf<F, Step> step;
  typename F::Lanes global;
  explicit GlobalAlphaOp(BlendColor c) : step(c), global(F::weight(colourAlpha(c))) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return F::store(blend7(F::load(d), step(F::load(s)), scale7(F::weight(uint16_t(a)), global)));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const { return F::store(blend7(F::load(d), step(F::load(s)), global)); }
};

// Mode 17: blended pixels as mode 0, opaque ones copied with a mark ORed into their alpha.
template <class F, uint32_t Mark>
struct MarkOp {
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    return F::store(blend7(F::load(d), F::load(s), F::weight(uint16_t(a))));
  }
  uint32_t opaque(uint32_t, uint32_t s) const { return s | Mark; }
  explicit MarkOp(BlendColor) {}
};

// Mode 18: a destination whose alpha byte, as a signed byte, is above the colour's low byte
// (signed) is kept; others are drawn as mode 0.
template <class F>
struct BehindOp {
  int8_t threshold;
  explicit BehindOp(BlendColor c) : threshold(int8_t(c)) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    if (int8_t(d >> 24) > threshold) return d;
    return F::store(blend7(F::load(d), F::load(s), F::weight(uint16_t(a))));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const { return int8_t(d >> 24) > threshold ? d : s; }
};

// Mode 33: only the destination's alpha byte changes, to the low byte of scale7 (a, colour A)
// or to colour A.
template <class F>
struct AlphaOnlyOp {
  typename F::Lanes global;
  uint32_t alpha;
  explicit AlphaOnlyOp(BlendColor c) : global(F::weight(colourAlpha(c))), alpha(c & 0xFF000000u) {}
  uint32_t blended(uint32_t d, uint32_t, uint32_t a) const {
    return F::store(F::withAlphaByte(F::load(d), scale7(F::weight(uint16_t(a)), global)));
  }
  uint32_t opaque(uint32_t d, uint32_t) const { return (d & 0x00FFFFFFu) | alpha; }
};

// Mode 34: the weight is the pixel's alpha (or, opaque, each colour byte) added to the
// destination's alpha as signed bytes with signed saturation, read back unsigned.
template <class F>
struct AlphaAddOp {
  typename F::Lanes channel;
  typename F::Px colour;
  explicit AlphaAddOp(BlendColor c) : channel(F::lanes(widen(c))), colour(F::load(c)) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    uint8_t w = satAddSignedByte(uint8_t(a), uint8_t(d >> 24));
    return F::store(blend7(F::load(d), F::load(s), scale7(F::weight(w), channel)));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const {
    typename F::Px w = satAddSigned(F::load((d >> 24) * 0x01010101u), colour);
    return F::store(blend7(F::load(d), F::load(s), F::pixelLanes(w)));
  }
};

// Mode 35: the weight is satSub (pixel alpha, destination alpha) scaled by each colour byte,
// or, opaque, satSub (colour byte, destination alpha).
template <class F>
struct AlphaSubOp {
  typename F::Lanes channel;
  typename F::Px colour;
  explicit AlphaSubOp(BlendColor c) : channel(F::lanes(widen(c))), colour(F::load(c)) {}
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const {
    uint8_t w = satSubByte(uint8_t(a), uint8_t(d >> 24));
    return F::store(blend7(F::load(d), F::load(s), scale7(F::weight(w), channel)));
  }
  uint32_t opaque(uint32_t d, uint32_t s) const {
    typename F::Px w = satSub(colour, F::load((d >> 24) * 0x01010101u));
    return F::store(blend7(F::load(d), F::load(s), F::pixelLanes(w)));
  }
};

// Depth 8, every pixel opaque (p the palette colour): mode 4 subtracts (256 - p) mod 256,
// mode 9 darkens by ((d >> 1) * p) >> 7, mode 10 shifts d by 2 * (p - 127), all four bytes.
template <class F>
struct SubNegatedOp {
  explicit SubNegatedOp(BlendColor) {}
  uint32_t opaque(uint32_t d, uint32_t p) const { return F::store(satSub(F::load(d), negateBytes(F::load(p)))); }
};

template <class F>
struct MultiplyOp {
  explicit MultiplyOp(BlendColor) {}
  uint32_t opaque(uint32_t d, uint32_t p) const { return F::store(multiplyHalf(F::load(d), F::load(p))); }
};

template <class F>
struct ToneBySpriteOp {
  explicit ToneBySpriteOp(BlendColor) {}
  uint32_t opaque(uint32_t d, uint32_t p) const {
    typename F::Px dp = F::load(d);
    return F::store(toneShift(dp, F::toneOffsetsOf(F::load(p))));
  }
};

// Mode 13 of depth 48: B, G, R lose 16 * (255 - colour byte) and A loses 16 * max (0, L -
// colour A), L the level's high byte, all in saturating 16-bit lanes; the result is blended by
// its alpha limited to 128.
template <class F>
struct RevealOp {
  PixelLanes darken;
  uint8_t threshold;
  explicit RevealOp(BlendColor c) : darken{}, threshold(colourAlpha(c)) {
    for (int i = 0; i < 3; ++i) darken.lane[i] = uint16_t(16 * (255 - pixelByte(c, i)));
  }
  uint32_t level(uint32_t d, uint32_t s, uint32_t l) const {
    PixelLanes k = darken;
    int over = int(l >> 8) - threshold;
    k.lane[3] = uint16_t(16 * (over > 0 ? over : 0));
    typename F::Lanes revealed = satSubLanes(F::pixelLanes(F::load(s)), F::lanes(k));
    typename F::Lanes weight = F::minLanes(alphaLanes(revealed), 128);
    return F::store(blend7(F::load(d), F::pack(revealed), weight));
  }
};

// The palette colours with their alpha byte forced to 0xFF before an operation.
template <class Op>
struct OpaquePaletteOp : Op {
  using Op::Op;
  uint32_t blended(uint32_t d, uint32_t s, uint32_t a) const { return Op::blended(d, s | 0xFF000000u, a); }
  uint32_t opaque(uint32_t d, uint32_t s) const { return Op::opaque(d, s | 0xFF000000u); }
};

// An operation always built with a fixed colour, whatever the draw passes.
template <class Op, BlendColor Fixed>
struct FixedColourOp : Op {
  explicit FixedColourOp(BlendColor) : Op(Fixed) {}
};
