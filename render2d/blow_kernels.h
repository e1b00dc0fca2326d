// The blows (directional smears of a page area in place) and the smear draw modes 48-56 (an
// image smeared onto a page), in both kernel forms. Each works one pixel, four 16-bit lanes,
// per step with the state it carries; the same template code runs in both forms, so the
// order of reads and writes (which matters, since a blow reads what it has just written) is
// the same in both.
//
// A blow step moves a reference r toward the page pixel s: n = r + (((s - r) * c) >> 7) per
// lane (signed 16-bit lanes, products wrapped to 16 bits, arithmetic shift), stored with
// saturation. The horizontal blows carry n in its lanes from one pixel to the next; the
// vertical ones read the reference from the page row already written.
//
// Placement: the caller guarantees that the area, its reference pixels one column left and
// right and its reference rows one above and below (the scratch row of the horizontal blows
// included) lie inside the work area. A smear writes the image's w x h pixels at dest and
// keeps per-column states in the scratch row it is given (at least w pixels).
#pragma once
#include <cstddef>
#include <cstdint>

#include "grp.h"
#include "render2d/kernel_form.h"
#include "render2d/kernels.h"

// Blow kernels over the w x h area whose top-left pixel is area (rows kPagePitch apart).
using BlowKernel = void (*)(uint32_t* area, int w, int h, uint32_t colour);
// Smear kernels: dest the page pixel of the image's pixel (0, 0); image (any alignment) rows
// imagePitchBytes apart; scratch the per-column state row; colour the weights (limited to 128 here).
using SmearKernel = void (*)(uint32_t* dest, const uint8_t* image, ptrdiff_t imagePitchBytes, int w, int h,
                             uint32_t* scratch, uint32_t colour);

enum BlowKind : int { blowRightKind, blowLeftKind, blowDownKind, blowUpKind, blowHorizontalKind, blowVerticalKind,
                      blowDiagonalKind, kBlowKinds };
constexpr int kFirstSmearMode = 48;
constexpr int kLastSmearMode = 56;
constexpr int kSmearModes = kLastSmearMode - kFirstSmearMode + 1;

struct BlowKernels {
  BlowKernel blow[kBlowKinds];
  SmearKernel smear[kSmearModes];  // modes 48..56
};
extern const BlowKernels blowKernels;

namespace blow_detail {

// (a + b) >> 1 and a >> 1 per 16-bit lane, arithmetic.
inline PixelLanes halfSum(PixelLanes a, PixelLanes b) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) r.lane[i] = uint16_t(int16_t(uint16_t(a.lane[i] + b.lane[i])) >> 1);
  return r;
}
inline PixelLanes half(PixelLanes a) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) r.lane[i] = uint16_t(int16_t(a.lane[i]) >> 1);
  return r;
}
inline PixelLanes addLanes(PixelLanes a, PixelLanes b) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) r.lane[i] = uint16_t(a.lane[i] + b.lane[i]);
  return r;
}
#if defined(__SSE2__)
inline __m128i halfSum(__m128i a, __m128i b) { return _mm_srai_epi16(_mm_add_epi16(a, b), 1); }
inline __m128i half(__m128i a) { return _mm_srai_epi16(a, 1); }
inline __m128i addLanes(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
#endif

template <class F>
struct Px {
  using L = typename F::Lanes;
  static L get(const uint32_t* p) { return F::pixelLanes(F::load(*p)); }
  static void put(uint32_t* p, L v) { *p = F::store(F::pack(v)); }
  // d := blend7 (d, u, alpha lane of u): a smear's drawn value onto the page.
  static void draw(uint32_t* p, L u) { put(p, blend7Lanes(get(p), u, alphaLanes(u))); }
  // The drawn value as a blend7 onto a page pixel, not written.
  static L drawn(const uint32_t* p, L u) { return F::pixelLanes(F::pack(blend7Lanes(get(p), u, alphaLanes(u)))); }
};

// ---- Blows ------------------------------------------------------------------------------

// Rows top to bottom; in each row the pixels from first in steps of dx, the reference
// starting at the pixel before the first and carried in lanes.
template <class F>
void blowAlong(uint32_t* area, int w, int h, const typename F::Lanes c, bool leftward) {
  using P = Px<F>;
  const ptrdiff_t dx = leftward ? -1 : 1;
  for (int y = 0; y < h; ++y) {
    uint32_t* p = area + ptrdiff_t(y) * kPagePitch + (leftward ? w - 1 : 0);
    typename F::Lanes r = P::get(p - dx);
    for (int x = 0; x < w; ++x, p += dx) {
      r = blend7Lanes(r, P::get(p), c);
      P::put(p, r);
    }
  }
}

// Rows from the top (or the bottom), each pixel's reference the page pixel already written
// in the row before it (the row outside the area for the first).
template <class F>
void blowAcross(uint32_t* area, int w, int h, const typename F::Lanes c, bool upward) {
  using P = Px<F>;
  const ptrdiff_t dy = upward ? -kPagePitch : kPagePitch;
  uint32_t* row = area + (upward ? ptrdiff_t(h - 1) * kPagePitch : 0);
  for (int y = 0; y < h; ++y, row += dy) {
    int x = 0;
    if constexpr (F::sse2) {
      // A row depends only on the row before it: two pixels per step.
      const __m128i c2 = _mm_unpacklo_epi64(c, c);
      for (; x + 2 <= w; x += 2)
        storePixels2(row + x, narrow(blend7Lanes(widen(loadPixels2(row + x - dy)), widen(loadPixels2(row + x)), c2)));
    }
    for (; x < w; ++x) P::put(row + x, blend7Lanes(P::get(row + x - dy), P::get(row + x), c));
  }
}

template <class F>
void blowRight(uint32_t* area, int w, int h, uint32_t colour) {
  blowAlong<F>(area, w, h, F::pixelLanes(F::load(colour)), false);
}
template <class F>
void blowLeft(uint32_t* area, int w, int h, uint32_t colour) {
  blowAlong<F>(area, w, h, F::pixelLanes(F::load(colour)), true);
}
template <class F>
void blowDown(uint32_t* area, int w, int h, uint32_t colour) {
  blowAcross<F>(area, w, h, F::pixelLanes(F::load(colour)), false);
}
template <class F>
void blowUp(uint32_t* area, int w, int h, uint32_t colour) {
  blowAcross<F>(area, w, h, F::pixelLanes(F::load(colour)), true);
}
template <class F>
void blowVertical(uint32_t* area, int w, int h, uint32_t colour) {
  blowDown<F>(area, w, h, colour);
  blowUp<F>(area, w, h, colour);
}

// Per row: a left-to-right pass whose halves go to the scratch row (the row above the area),
// then a right-to-left pass over the same source pixels whose halves are added to them.
template <class F>
void blowHorizontal(uint32_t* area, int w, int h, uint32_t colour) {
  using P = Px<F>;
  const typename F::Lanes c = F::pixelLanes(F::load(colour));
  uint32_t* scratch = area - kPagePitch;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = area + ptrdiff_t(y) * kPagePitch;
    typename F::Lanes r = P::get(row - 1);
    for (int x = 0; x < w; ++x) {
      r = blend7Lanes(r, P::get(row + x), c);
      P::put(scratch + x, half(r));
    }
    r = P::get(row + w - 1);
    for (int x = w - 1; x >= 0; --x) {
      r = blend7Lanes(r, P::get(row + x), c);
      P::put(row + x, addLanes(P::get(scratch + x), half(r)));
    }
  }
}

// Top to bottom, left to right, with the reference the average of the pixel to the left (the
// carried value) and the one above; then bottom to top, right to left, with the pixel to the
// right and the one below.
template <class F>
void blowDiagonal(uint32_t* area, int w, int h, uint32_t colour) {
  using P = Px<F>;
  const typename F::Lanes c = F::pixelLanes(F::load(colour));
  for (int y = 0; y < h; ++y) {
    uint32_t* row = area + ptrdiff_t(y) * kPagePitch;
    typename F::Lanes left = P::get(row - 1);
    for (int x = 0; x < w; ++x) {
      left = blend7Lanes(halfSum(left, P::get(row + x - kPagePitch)), P::get(row + x), c);
      P::put(row + x, left);
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    uint32_t* row = area + ptrdiff_t(y) * kPagePitch;
    typename F::Lanes right = P::get(row + w);
    for (int x = w - 1; x >= 0; --x) {
      right = blend7Lanes(halfSum(right, P::get(row + x + kPagePitch)), P::get(row + x), c);
      P::put(row + x, right);
    }
  }
}

// ---- Smears -----------------------------------------------------------------------------

template <class F>
struct Smear {
  using P = Px<F>;
  using L = typename F::Lanes;
  uint32_t* dest;
  const uint8_t* image;
  ptrdiff_t pitch;  // bytes
  int w, h;
  uint32_t* scratch;
  L k;

  L src(int x, int y) const { return F::pixelLanes(F::load(readU32(image + ptrdiff_t(y) * pitch + 4 * ptrdiff_t(x)))); }
  uint32_t* at(int x, int y) const { return dest + ptrdiff_t(y) * kPagePitch + x; }
  L step(L v, L s) const { return blend7Lanes(v, s, k); }

  // One row swept left to right (or right to left), the horizontal state carried; draw picks
  // what is drawn from the state.
  template <class Fn>
  void sweep(int y, bool leftward, Fn fn) const {
    for (int i = 0; i < w; ++i) fn(leftward ? w - 1 - i : i, y);
  }

  void right(bool leftward) const {
    for (int y = 0; y < h; ++y) {
      L v = src(leftward ? w - 1 : 0, y);
      sweep(y, leftward, [&](int x, int) {
        v = step(v, src(x, y));
        P::draw(at(x, y), v);
      });
    }
  }

  void horizontal() const {
    for (int y = 0; y < h; ++y) {
      L v = src(0, y);
      sweep(y, false, [&](int x, int) {
        v = step(v, src(x, y));
        P::put(scratch + x, half(P::drawn(at(x, y), v)));
      });
      v = src(w - 1, y);
      sweep(y, true, [&](int x, int) {
        v = step(v, src(x, y));
        P::put(at(x, y), addLanes(P::get(scratch + x), half(P::drawn(at(x, y), v))));
      });
    }
  }

  // Column states in the scratch row, starting as image row `from`.
  void startColumns(int from) const {
    for (int x = 0; x < w; ++x) P::put(scratch + x, src(x, from));
  }

  void down(bool upward) const {
    startColumns(upward ? h - 1 : 0);
    for (int i = 0; i < h; ++i) {
      const int y = upward ? h - 1 - i : i;
      for (int x = 0; x < w; ++x) {
        const L v = step(P::get(scratch + x), src(x, y));
        P::put(scratch + x, v);
        P::draw(at(x, y), v);
      }
    }
  }

  // Modes 53-55: rows 1..h-1 downward, then h-2..0 upward, the column states carried; in
  // each row the horizontal state runs right on the way down and left on the way up.
  enum Kind { vertical, cross, diagonal };
  void row(int y, bool leftward, Kind kind) const {
    L hs = src(leftward ? w - 1 : 0, y);
    sweep(y, leftward, [&](int x, int) {
      const L s = src(x, y);
      const L col = P::get(scratch + x);
      L u;
      if (kind == diagonal) {
        u = step(halfSum(hs, col), s);
        hs = u;
        P::put(scratch + x, u);
      } else {
        const L v = step(col, s);
        P::put(scratch + x, v);
        if (kind == cross) {
          hs = step(hs, s);
          u = halfSum(hs, v);
        } else {
          u = v;
        }
      }
      P::draw(at(x, y), u);
    });
  }

  void twoWay(Kind kind) const {
    startColumns(0);
    for (int y = 1; y < h; ++y) row(y, false, kind);
    for (int y = h - 2; y >= 0; --y) row(y, true, kind);
  }

  // Mode 56: each row first swept to update the states only, then swept back drawing.
  void diagonalSweep(int y, bool leftward, bool drawing) const {
    L hs = src(leftward ? w - 1 : 0, y);
    sweep(y, leftward, [&](int x, int) {
      const L u = step(halfSum(hs, P::get(scratch + x)), src(x, y));
      hs = u;
      P::put(scratch + x, u);
      if (drawing) P::draw(at(x, y), u);
    });
  }

  void diagonalBoth() const {
    startColumns(0);
    for (int y = 0; y < h; ++y) {
      diagonalSweep(y, false, false);
      diagonalSweep(y, true, true);
    }
    for (int y = h - 1; y >= 0; --y) {
      diagonalSweep(y, true, false);
      diagonalSweep(y, false, true);
    }
  }
};

template <class F, int Mode>
void smear(uint32_t* dest, const uint8_t* image, ptrdiff_t pitch, int w, int h, uint32_t* scratch, uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  const Smear<F> s{dest, image, pitch, w, h, scratch, F::pixelLanes(F::load(clamp128(colour)))};
  switch (Mode) {
    case 48: s.right(true); break;
    case 49: s.right(false); break;
    case 50: s.horizontal(); break;
    case 51: s.down(false); break;
    case 52: s.down(true); break;
    case 53: s.twoWay(Smear<F>::vertical); break;
    case 54: s.twoWay(Smear<F>::cross); break;
    case 55: s.twoWay(Smear<F>::diagonal); break;
    case 56: s.diagonalBoth(); break;
  }
}

}  // namespace blow_detail

template <class F>
inline constexpr BlowKernels blowKernelsOf = {
    {&blow_detail::blowRight<F>, &blow_detail::blowLeft<F>, &blow_detail::blowDown<F>, &blow_detail::blowUp<F>,
     &blow_detail::blowHorizontal<F>, &blow_detail::blowVertical<F>, &blow_detail::blowDiagonal<F>},
    {&blow_detail::smear<F, 48>, &blow_detail::smear<F, 49>, &blow_detail::smear<F, 50>, &blow_detail::smear<F, 51>,
     &blow_detail::smear<F, 52>, &blow_detail::smear<F, 53>, &blow_detail::smear<F, 54>, &blow_detail::smear<F, 55>,
     &blow_detail::smear<F, 56>},
};
