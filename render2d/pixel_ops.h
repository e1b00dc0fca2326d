// Pixel arithmetic shared by every software pixel kernel.
//
// A pixel is a u32 with bytes B, G, R, A in memory order. For arithmetic it is widened to
// four unsigned 16-bit lanes (B, G, R, A), each 0..255; the operations work in those lanes
// with 16-bit intermediates: products keep their low 16 bits, shifts of signed values are
// arithmetic (toward minus infinity), shifts of unsigned products are logical, and narrowing
// back to bytes saturates each lane from signed 16 bits to 0..255. Weights are on a scale of
// 128 (128 reproduces the source, 0 keeps the destination); a weight lane may hold any 16-bit
// value, and weights above 128 give whatever the 16-bit lanes produce, wrapped products
// included.
//
// Every operation has two forms side by side:
//   - the portable form on a u32 pixel and a PixelLanes weight (one lane at a time); its
//     per-lane functions (...Lane) are the reference for the operation's arithmetic;
//   - the SSE2 form on __m128i: packed pixels (up to four) or widened lanes (two pixels, eight
//     lanes per register), with the same results bit for bit.
// The forms share their names, so a kernel's pixel operation can be written once as a template
// on the pixel type and instantiated with uint32_t/PixelLanes or __m128i.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A pixel widened to 16-bit lanes, lane 0 = B ... lane 3 = A. The lanes are bit patterns:
// signed operations read them as int16_t.
struct PixelLanes {
  uint16_t lane[4];
};
static_assert(sizeof(PixelLanes) == 8);

// ---------------------------------------------------------------------------------------------
// Single lanes and bytes: the reference arithmetic.

// Narrowing of one lane: the lane read as signed 16 bits, saturated to 0..255.
constexpr uint8_t narrowLane(uint16_t v) {
  int16_t s = int16_t(v);
  return s < 0 ? 0 : s > 255 ? 255 : uint8_t(s);
}

// blend7 (d, s, a) = d + (((s - d) * a) >> 7): signed 16-bit difference and product (low 16
// bits), arithmetic shift, 16-bit add, then saturated to a byte.
constexpr uint8_t blend7Lane(uint8_t d, uint8_t s, uint16_t a) {
  uint16_t diff = uint16_t(s - d);
  int16_t product = int16_t(uint16_t(uint32_t(diff) * a));
  return narrowLane(uint16_t(d + (product >> 7)));
}

// scale7 (a, k) = (a * k) >> 7: unsigned 16-bit product (low 16 bits), logical shift. The
// result stays a full lane (0..511); it is not narrowed to a byte.
constexpr uint16_t scale7Lane(uint16_t a, uint16_t k) {
  return uint16_t(uint16_t(uint32_t(a) * k) >> 7);
}

// addScaled (d, s, a) = min(255, d + ((s * a) >> 7)).
constexpr uint8_t addScaledLane(uint8_t d, uint8_t s, uint16_t a) {
  return narrowLane(uint16_t(d + scale7Lane(s, a)));
}

// subScaled (d, s, a) = max(0, d - ((s * a) >> 7)), an unsigned saturating 16-bit subtraction.
constexpr uint8_t subScaledLane(uint8_t d, uint8_t s, uint16_t a) {
  uint16_t x = scale7Lane(s, a);
  return x >= d ? 0 : uint8_t(d - x);
}

// toneShift (s, t) = clamp(s + t, 0, 255), t a signed 16-bit offset, the sum taken in 16 bits.
constexpr uint8_t toneShiftLane(uint8_t s, int16_t t) {
  return narrowLane(uint16_t(s + t));
}

// Tone offset of a colour byte: 2 * (c - 127), -254..256.
constexpr int16_t toneOffsetLane(uint8_t c) {
  return int16_t(2 * (c - 127));
}

constexpr uint8_t satAddByte(uint8_t x, uint8_t y) {
  return x + y > 255 ? 255 : uint8_t(x + y);
}

constexpr uint8_t satSubByte(uint8_t x, uint8_t y) {
  return x < y ? 0 : uint8_t(x - y);
}

// Bytes read as signed (-128..127), added with signed saturation, the result's bit pattern kept.
constexpr uint8_t satAddSignedByte(uint8_t x, uint8_t y) {
  int sum = int(int8_t(x)) + int(int8_t(y));
  return uint8_t(int8_t(sum < -128 ? -128 : sum > 127 ? 127 : sum));
}

constexpr uint8_t clamp128Byte(uint8_t c) {
  return c > 128 ? 128 : c;
}

// ((d >> 1) * p) >> 7: a destination byte darkened by a palette byte (128 keeps about half).
constexpr uint8_t multiplyHalfLane(uint8_t d, uint8_t p) {
  return narrowLane(uint16_t(uint16_t((d >> 1) * p) >> 7));
}

// ---------------------------------------------------------------------------------------------
// Widening, narrowing and weights.

constexpr uint8_t pixelByte(uint32_t p, int i) {
  return uint8_t(p >> (8 * i));
}

constexpr PixelLanes widen(uint32_t p) {
  return {{pixelByte(p, 0), pixelByte(p, 1), pixelByte(p, 2), pixelByte(p, 3)}};
}

constexpr uint32_t narrow(PixelLanes v) {
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= uint32_t(narrowLane(v.lane[i])) << (8 * i);
  return p;
}

// One weight in all four lanes.
constexpr PixelLanes replicate(uint16_t w) {
  return {{w, w, w, w}};
}

// The alpha lane copied to all four lanes (a pixel's own alpha as its weight).
constexpr PixelLanes alphaLanes(PixelLanes v) {
  return replicate(v.lane[3]);
}

// Tone offsets of a colour word: 2 * (c - 127) in every lane.
constexpr PixelLanes toneOffsets(uint32_t colour) {
  PixelLanes t{};
  for (int i = 0; i < 4; ++i) t.lane[i] = uint16_t(toneOffsetLane(pixelByte(colour, i)));
  return t;
}

// Tone offsets with the alpha lane raised by 2 * A instead: 2 * (c - 127) for B, G, R.
constexpr PixelLanes toneOffsetsAlphaRaised(uint32_t colour) {
  PixelLanes t = toneOffsets(colour);
  t.lane[3] = uint16_t(2 * pixelByte(colour, 3));
  return t;
}

// ---------------------------------------------------------------------------------------------
// Operations on whole pixels, portable form.

constexpr uint32_t blend7(uint32_t d, uint32_t s, PixelLanes a) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(blend7Lane(pixelByte(d, i), pixelByte(s, i), a.lane[i])) << (8 * i);
  return r;
}

// blend7 on lanes, before narrowing: d + (((s - d) * a) >> 7) in 16 bits, for a source that is
// itself a 16-bit lane (not limited to a byte).
constexpr PixelLanes blend7Lanes(PixelLanes d, PixelLanes s, PixelLanes a) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) {
    int16_t product = int16_t(uint16_t(uint32_t(uint16_t(s.lane[i] - d.lane[i])) * a.lane[i]));
    r.lane[i] = uint16_t(d.lane[i] + (product >> 7));
  }
  return r;
}

constexpr PixelLanes scale7(PixelLanes a, PixelLanes k) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) r.lane[i] = scale7Lane(a.lane[i], k.lane[i]);
  return r;
}

constexpr uint32_t addScaled(uint32_t d, uint32_t s, PixelLanes a) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(addScaledLane(pixelByte(d, i), pixelByte(s, i), a.lane[i])) << (8 * i);
  return r;
}

constexpr uint32_t subScaled(uint32_t d, uint32_t s, PixelLanes a) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(subScaledLane(pixelByte(d, i), pixelByte(s, i), a.lane[i])) << (8 * i);
  return r;
}

constexpr uint32_t toneShift(uint32_t s, PixelLanes t) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(toneShiftLane(pixelByte(s, i), int16_t(t.lane[i]))) << (8 * i);
  return r;
}

constexpr uint32_t satAdd(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(satAddByte(pixelByte(x, i), pixelByte(y, i))) << (8 * i);
  return r;
}

constexpr uint32_t satSub(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(satSubByte(pixelByte(x, i), pixelByte(y, i))) << (8 * i);
  return r;
}

constexpr uint32_t satAddSigned(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(satAddSignedByte(pixelByte(x, i), pixelByte(y, i))) << (8 * i);
  return r;
}

constexpr uint32_t complement(uint32_t c) {
  return ~c;
}

// (256 - p) mod 256 per byte.
constexpr uint32_t negateBytes(uint32_t p) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(uint8_t(-pixelByte(p, i))) << (8 * i);
  return r;
}

constexpr uint32_t clamp128(uint32_t c) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(clamp128Byte(pixelByte(c, i))) << (8 * i);
  return r;
}

constexpr uint32_t multiplyHalf(uint32_t d, uint32_t p) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(multiplyHalfLane(pixelByte(d, i), pixelByte(p, i))) << (8 * i);
  return r;
}

// Unsigned saturating subtraction of whole 16-bit lanes.
constexpr PixelLanes satSubLanes(PixelLanes x, PixelLanes y) {
  PixelLanes r{};
  for (int i = 0; i < 4; ++i) r.lane[i] = x.lane[i] < y.lane[i] ? 0 : uint16_t(x.lane[i] - y.lane[i]);
  return r;
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------------------
// SSE2 form. Packed pixels: up to four pixels in a register (one pixel in the low 4 bytes, a
// pair in the low 8). Lanes: two pixels widened to eight 16-bit lanes, the first pixel in
// lanes 0-3. Operations on lanes treat both pixels alike, so one pixel can travel in the low
// half and the high half is ignored.

inline __m128i loadPixel(uint32_t p) {
  return _mm_cvtsi32_si128(int(p));
}

inline uint32_t storePixel(__m128i packed) {
  return uint32_t(_mm_cvtsi128_si32(packed));
}

inline __m128i loadPixels2(const uint32_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void storePixels2(uint32_t* p, __m128i packed) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
}

// The first two packed pixels widened to lanes.
inline __m128i widen(__m128i packed) {
  return _mm_unpacklo_epi8(packed, _mm_setzero_si128());
}

// The third and fourth packed pixels widened to lanes.
inline __m128i widenHigh(__m128i packed) {
  return _mm_unpackhi_epi8(packed, _mm_setzero_si128());
}

// Lanes narrowed with saturation; the two pixels land in the low 8 bytes (and again above).
inline __m128i narrow(__m128i lanes) {
  return _mm_packus_epi16(lanes, lanes);
}

// Two lane registers narrowed into four packed pixels.
inline __m128i narrow(__m128i low, __m128i high) {
  return _mm_packus_epi16(low, high);
}

// A portable weight in the lanes of both pixels.
inline __m128i toLanes(PixelLanes v) {
  uint64_t bits = uint64_t(v.lane[0]) | uint64_t(v.lane[1]) << 16 | uint64_t(v.lane[2]) << 32 |
                  uint64_t(v.lane[3]) << 48;
  return _mm_set1_epi64x(int64_t(bits));
}

inline __m128i replicateLanes(uint16_t w) {
  return _mm_set1_epi16(short(w));
}

// Each pixel's alpha lane copied to its four lanes.
inline __m128i alphaLanes(__m128i lanes) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
}

// blend7 on lanes, before narrowing: d + (((s - d) * a) >> 7) in 16 bits.
inline __m128i blend7Lanes(__m128i d, __m128i s, __m128i a) {
  __m128i product = _mm_mullo_epi16(_mm_sub_epi16(s, d), a);
  return _mm_add_epi16(d, _mm_srai_epi16(product, 7));
}

inline __m128i blend7(__m128i d, __m128i s, __m128i a) {
  return narrow(blend7Lanes(widen(d), widen(s), a));
}

inline __m128i scale7(__m128i a, __m128i k) {
  return _mm_srli_epi16(_mm_mullo_epi16(a, k), 7);
}

inline __m128i addScaledLanes(__m128i d, __m128i s, __m128i a) {
  return _mm_add_epi16(d, scale7(s, a));
}

inline __m128i addScaled(__m128i d, __m128i s, __m128i a) {
  return narrow(addScaledLanes(widen(d), widen(s), a));
}

inline __m128i subScaledLanes(__m128i d, __m128i s, __m128i a) {
  return _mm_subs_epu16(d, scale7(s, a));
}

inline __m128i subScaled(__m128i d, __m128i s, __m128i a) {
  return narrow(subScaledLanes(widen(d), widen(s), a));
}

inline __m128i toneShiftLanes(__m128i s, __m128i t) {
  return _mm_add_epi16(s, t);
}

inline __m128i toneShift(__m128i s, __m128i t) {
  return narrow(toneShiftLanes(widen(s), t));
}

inline __m128i satAdd(__m128i x, __m128i y) {
  return _mm_adds_epu8(x, y);
}

inline __m128i satSub(__m128i x, __m128i y) {
  return _mm_subs_epu8(x, y);
}

inline __m128i satAddSigned(__m128i x, __m128i y) {
  return _mm_adds_epi8(x, y);
}

inline __m128i complement(__m128i c) {
  return _mm_xor_si128(c, _mm_set1_epi32(-1));
}

inline __m128i negateBytes(__m128i p) {
  return _mm_sub_epi8(_mm_setzero_si128(), p);
}

inline __m128i clamp128(__m128i c) {
  return _mm_min_epu8(c, _mm_set1_epi8(char(0x80)));
}

inline __m128i multiplyHalfLanes(__m128i d, __m128i p) {
  return _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 1), p), 7);
}

inline __m128i multiplyHalf(__m128i d, __m128i p) {
  return narrow(multiplyHalfLanes(widen(d), widen(p)));
}

inline __m128i satSubLanes(__m128i x, __m128i y) {
  return _mm_subs_epu16(x, y);
}
#endif
