// The pixel operations against an instruction-level model of their 16-bit lane rules, over
// their whole input domains, and the SSE2 forms against the portable forms bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "draw_option.h"
#include "render2d/pixel_ops.h"

#if !defined(__SSE2__)
#error "these tests compare the SSE2 forms and need an SSE2 target"
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The lane rules spelled as the 64-bit SIMD instructions that carry them out, one lane at a time.
// Written independently of the engine's operations: signed products, divisions for shifts.
namespace mmx {
// Adding 65536 before subtracting keeps the unsigned arithmetic non-negative, and the cast keeps
// the low 16 bits, so the result wraps modulo 65536 as the instruction does: psubw(0, 1) is 65535.
uint16_t psubw(uint16_t x, uint16_t y) { return uint16_t(x + 65536 - y); }
uint16_t paddw(uint16_t x, uint16_t y) { return uint16_t(x + y); }
// Reading both words as signed and multiplying in 32 bits gives the same low 16 bits as an
// unsigned multiply. The cast keeps only those bits: 255 by 255 is 65025, which a later signed
// read sees as -511.
uint16_t pmullw(uint16_t x, uint16_t y) { return uint16_t(int32_t(int16_t(x)) * int32_t(int16_t(y))); }
// The arithmetic shift by 7 is written as a floor division so that negative lanes round toward
// minus infinity. For v = -1 the result is -((1 + 127) / 128) = -1, for v = -128 it is -1, and for
// v = -129 it is -2.
uint16_t psraw7(uint16_t x) {
  int v = int16_t(x);
  return uint16_t(int16_t(v >= 0 ? v / 128 : -((-v + 127) / 128)));
}
// A logical shift is written as unsigned division by 2^n, so the sign bit is treated as an
// ordinary high bit.
uint16_t psrlw(uint16_t x, int n) { return uint16_t(x / (1u << n)); }
// Doubling wraps at 16 bits, as the instruction does.
uint16_t psllw1(uint16_t x) { return uint16_t(x * 2u); }
// Unsigned saturating word subtraction: any y at or above x gives 0.
uint16_t psubusw(uint16_t x, uint16_t y) { return x > y ? uint16_t(x - y) : 0; }
// Unsigned saturating word addition: any sum past 0xFFFF sticks at 0xFFFF.
uint16_t paddusw(uint16_t x, uint16_t y) { return x + y > 0xFFFF ? 0xFFFF : uint16_t(x + y); }
// The pack reads each word as signed before clamping to a byte. So 0x8000 (that is, -32768) gives
// 0, 300 gives 255, and 0xFFFF (that is, -1) gives 0.
uint8_t packuswb(uint16_t x) {
  int v = int16_t(x);
  return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}
// Unsigned saturating byte add and subtract, clamped to 255 and 0.
uint8_t paddusb(uint8_t x, uint8_t y) { return x + y > 255 ? 255 : uint8_t(x + y); }
uint8_t psubusb(uint8_t x, uint8_t y) { return x > y ? uint8_t(x - y) : 0; }
// Each byte is taken as two's complement and the sum is clamped to -128..127 before being returned
// as a raw byte. 100 + 100 gives 127, and 0x80 + 0xFF (-128 - 1) stays 0x80.
uint8_t paddsb(uint8_t x, uint8_t y) {
  int v = (x < 128 ? x : x - 256) + (y < 128 ? y : y - 256);
  v = v < -128 ? -128 : v > 127 ? 127 : v;
  return uint8_t(v & 0xFF);
}
// Wrapping byte subtraction; psubb(0, b) is negation modulo 256, which is what the negateBytes
// check compares against.
uint8_t psubb(uint8_t x, uint8_t y) { return uint8_t((x + 256 - y) & 0xFF); }

// d plus the arithmetic-shifted signed product (s - d) * a, then a saturating pack. For d = 255, s
// = 0, a = 64: -255 * 64 = -16320, and the shift gives floor(-127.5) = -128, so the result is 127.
uint8_t blend7(uint16_t d, uint16_t s, uint16_t a) { return packuswb(paddw(d, psraw7(pmullw(psubw(s, d), a)))); }
// The product is shifted logically, so a wrapped product counts as unsigned: 200 by 200 is 40000,
// and 40000 / 128 = 312. The lane is returned whole, without narrowing.
uint16_t scale7(uint16_t a, uint16_t k) { return psrlw(pmullw(a, k), 7); }
// The scaled source is added or subtracted on 16-bit words, and the pack clamps only at the end.
// Subtraction saturates at 0 in the word before the pack sees it.
uint8_t addScaled(uint16_t d, uint16_t s, uint16_t a) { return packuswb(paddw(d, scale7(s, a))); }
uint8_t subScaled(uint16_t d, uint16_t s, uint16_t a) { return packuswb(psubusw(d, scale7(s, a))); }
// The offset is a signed word added to the byte; the pack clamps the sum to 0..255.
uint8_t toneShift(uint16_t s, uint16_t t) { return packuswb(paddw(s, t)); }
// Gives (c - 127) * 2 in a wrapping word: c = 0 gives 0xFF02 (-254), c = 127 gives 0, and c = 255
// gives 256.
uint16_t toneOffset(uint16_t c) { return psllw1(psubw(c, 127)); }
// Halves d first so the product stays within 15 bits, then shifts logically. For d = 255 and p =
// 255: 127 * 255 = 32385, and 32385 >> 7 = 253.
uint8_t multiplyHalf(uint16_t d, uint16_t p) { return packuswb(psrlw(pmullw(psrlw(d, 1), p), 7)); }
// The colour limit as the kernels compute it: on words with 0xFF7F, on bytes with 0x7F.
uint16_t clamp128Word(uint16_t c) { return psubusw(paddusw(c, 0xFF7F), 0xFF7F); }
// A saturating add of 0x7F followed by a subtract of 0x7F yields min(c, 128). For 0x81 the add
// sticks at 255 and the subtract gives 128; for 0x7F it gives 0xFE - 0x7F = 0x7F.
uint8_t clamp128Byte(uint8_t c) { return psubusb(paddusb(c, 0x7F), 0x7F); }
}  // namespace mmx

// Collects mismatches without a gtest assertion per item (the domains are large).
struct Mismatches {
  // Counts every mismatch, while only the first one is turned into text.
  uint64_t count = 0;
  std::string first;
  // Each value is printed as a number through the uint64_t cast, so a uint8_t argument does not
  // print as a character.
  template <class... T>
  void note(const char* what, T... values) {
    // The post-increment lets only the very first call format its arguments, which keeps the
    // exhaustive loops cheap once a mismatch has been seen.
    if (count++ != 0) return;
    std::ostringstream out;
    out << what;
    ((out << ' ' << uint64_t(values)), ...);
    first = out.str();
  }
};

// Passes when count is zero; otherwise it reports the first recorded mismatch alongside the count.
#define EXPECT_NO_MISMATCH(m) EXPECT_EQ((m).count, 0u) << "first: " << (m).first

uint32_t packBytes(const uint8_t* b) {
  uint32_t p;
  std::memcpy(&p, b, 4);
  return p;
}

// One pixel's worth of weights: four consecutive words become the four lanes.
PixelLanes lanesOf(const uint16_t* w) {
  return {{w[0], w[1], w[2], w[3]}};
}

// Unaligned loads and stores, because the test arrays are plain stack arrays with no 16-byte
// alignment.
__m128i loadBytes16(const uint8_t* b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); }
__m128i loadWords8(const uint16_t* w) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); }

void storeBytes16(uint8_t* b, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(b), v); }
void storeWords8(uint16_t* w, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v); }

// ---------------------------------------------------------------------------------------------
// Weighted operations (d, s, a) -> byte: blend7, addScaled, subScaled.

struct WeightedOp {
  // One weighted operation in each of its forms, so the same checks run over every form.
  const char* name;
  // The byte-level form that serves as the reference; it is itself checked against the instruction
  // model.
  uint8_t (*lane)(uint8_t d, uint8_t s, uint16_t a);
  // The instruction-level model from the mmx namespace; it takes words so that weights above 255
  // pass through unchanged.
  uint8_t (*model)(uint16_t d, uint16_t s, uint16_t a);
  // The portable one-pixel form, with four weight lanes.
  uint32_t (*pixel)(uint32_t d, uint32_t s, PixelLanes a);
  __m128i (*sse2)(__m128i d, __m128i s, __m128i a);       // packed pixels in, packed out
  __m128i (*sse2Lanes)(__m128i d, __m128i s, __m128i a);  // lanes in, lanes out
};

// The three rows are checked by the same code through the fields above.
const WeightedOp weightedOps[] = {
    {"blend7", blend7Lane, mmx::blend7, [](uint32_t d, uint32_t s, PixelLanes a) { return blend7(d, s, a); },
     [](__m128i d, __m128i s, __m128i a) { return blend7(d, s, a); }, blend7Lanes},
    {"addScaled", addScaledLane, mmx::addScaled,
     [](uint32_t d, uint32_t s, PixelLanes a) { return addScaled(d, s, a); },
     [](__m128i d, __m128i s, __m128i a) { return addScaled(d, s, a); }, addScaledLanes},
    {"subScaled", subScaledLane, mmx::subScaled,
     [](uint32_t d, uint32_t s, PixelLanes a) { return subScaled(d, s, a); },
     [](__m128i d, __m128i s, __m128i a) { return subScaled(d, s, a); }, subScaledLanes},
};

// Lets gtest name a failing parameter by its operation name rather than by dumping its bytes.
void PrintTo(const WeightedOp& op, std::ostream* out) { *out << op.name; }

// Sixteen items, one per lane of four pixels: the lane reference against the model, and every
// portable and SSE2 form (one, two and four pixels at once) against the lane reference.
void checkWeighted16(const WeightedOp& op, const uint8_t* d, const uint8_t* s, const uint16_t* a, Mismatches& m) {
  uint8_t ref[16];
  for (int k = 0; k < 16; ++k) {
    // The byte form is the reference for every other form below; any disagreement with the model
    // is noted separately.
    ref[k] = op.lane(d[k], s[k], a[k]);
    if (ref[k] != op.model(d[k], s[k], a[k])) m.note("lane rule d s a", d[k], s[k], a[k]);
  }
  for (int p = 0; p < 4; ++p) {
    // Each of the four pixels gets its own four weights, so the lanes of one pixel can differ from
    // each other.
    uint32_t r = op.pixel(packBytes(d + 4 * p), packBytes(s + 4 * p), lanesOf(a + 4 * p));
    if (r != packBytes(ref + 4 * p)) m.note("portable pixel at item", 4 * p);
  }
  // lo holds the weights of items 0..7 (pixels 0 and 1) and hi those of items 8..15 (pixels 2 and
  // 3), matching the words that widen and widenHigh produce.
  __m128i dv = loadBytes16(d), sv = loadBytes16(s), lo = loadWords8(a), hi = loadWords8(a + 8);
  uint8_t got[16];
  // widen spreads pixels 0 and 1 into eight words and widenHigh does the same for pixels 2 and 3;
  // narrow packs both halves back into sixteen bytes in order.
  storeBytes16(got, narrow(op.sse2Lanes(widen(dv), widen(sv), lo), op.sse2Lanes(widenHigh(dv), widenHigh(sv), hi)));
  if (std::memcmp(got, ref, 16) != 0) m.note("sse2 four pixels at item", 0);
  // The two-pixel packed form is fed pixels 2 and 3 (bytes 8..15) with their weights hi.
  storePixels2(reinterpret_cast<uint32_t*>(got), op.sse2(loadPixels2(reinterpret_cast<const uint32_t*>(d + 8)),
                                                        loadPixels2(reinterpret_cast<const uint32_t*>(s + 8)), hi));
  if (std::memcmp(got, ref + 8, 8) != 0) m.note("sse2 two pixels at item", 8);
  uint32_t one = storePixel(op.sse2(loadPixel(packBytes(d + 4)), loadPixel(packBytes(s + 4)), toLanes(lanesOf(a + 4))));
  if (one != packBytes(ref + 4)) m.note("sse2 one pixel at item", 4);
}

// Every destination and source byte with every weight 0..maxWeight, then random items with
// weights over the whole 16-bit lane.
void checkWeightedDomain(const WeightedOp& op, uint32_t maxWeight, uint32_t randomItems) {
  SCOPED_TRACE(op.name);
  Mismatches m;
  uint8_t d[16], s[16];
  uint16_t a[16];
  // With maxWeight 511 this makes 512 * 256 * 16 batches of sixteen items, that is, every (d, s,
  // a) triple for weights up to 511.
  for (uint32_t w = 0; w <= maxWeight; ++w) {
    for (uint32_t sv = 0; sv < 256; ++sv) {
      // Stepping d0 by 16 while the batch adds k = 0..15 covers all 256 destination bytes.
      for (uint32_t d0 = 0; d0 < 256; d0 += 16) {
        for (int k = 0; k < 16; ++k) {
          d[k] = uint8_t(d0 + k);
          s[k] = uint8_t(sv);
          a[k] = uint16_t(w);
        }
        checkWeighted16(op, d, s, a, m);
      }
    }
  }
  std::mt19937 rng(0x5EED0121);
  // randomItems is counted in items, sixteen per batch: 1 << 21 items make 131072 batches.
  for (uint32_t i = 0; i < randomItems; i += 16) {
    for (int k = 0; k < 16; ++k) {
      // One 32-bit draw is split into d (bits 0..7), s (bits 8..15) and a (bits 16..31), so the
      // weight spans the whole 16-bit lane.
      uint32_t r = rng();
      d[k] = uint8_t(r);
      s[k] = uint8_t(r >> 8);
      a[k] = uint16_t(r >> 16);
    }
    checkWeighted16(op, d, s, a, m);
  }
  EXPECT_NO_MISMATCH(m);
}

class WeightedOperation : public testing::TestWithParam<WeightedOp> {};

TEST_P(WeightedOperation, FollowsTheLaneRulesForEveryInput) {
  // Weights 0..511 cover every weight a kernel forms: own alpha bytes, colour bytes and
  // scale7 of two bytes (up to 508). The random items reach the rest of the 16-bit lane.
  checkWeightedDomain(GetParam(), 511, 1u << 21);
}

INSTANTIATE_TEST_SUITE_P(PixelOps, WeightedOperation, testing::ValuesIn(weightedOps),
                         [](const testing::TestParamInfo<WeightedOp>& info) { return std::string(info.param.name); });

// Inside the data model (weights 0..128) the lane rules are plain arithmetic: no product wraps
// and the shift is a floor division.
TEST(PixelOps, WeightedOperationsInsideTheModelAreExactFixedPoint) {
  // The same floor division as psraw7, written separately so that this test does not rest on the
  // model.
  auto floorDiv128 = [](int v) { return v >= 0 ? v / 128 : -((-v + 127) / 128); };
  Mismatches m;
  for (int a = 0; a <= 128; ++a) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        // With a at most 128, |(s - d) * a| is at most 255 * 128 = 32640. That fits a signed
        // 16-bit product, so nothing wraps.
        int blend = d + floorDiv128((s - d) * a);
        // The blend lies between d and s, so it never needs the pack's clamping; any value outside
        // 0..255 would show a wrong formula here.
        if (blend < 0 || blend > 255) m.note("blend7 leaves the byte range d s a", d, s, a);
        if (blend7Lane(uint8_t(d), uint8_t(s), uint16_t(a)) != blend) m.note("blend7 d s a", d, s, a);
        // s * a is non-negative, so integer division is the floor. min models the saturation of
        // the pack.
        int add = std::min(255, d + s * a / 128);
        if (addScaledLane(uint8_t(d), uint8_t(s), uint16_t(a)) != add) m.note("addScaled d s a", d, s, a);
        int sub = std::max(0, d - s * a / 128);
        if (subScaledLane(uint8_t(d), uint8_t(s), uint16_t(a)) != sub) m.note("subScaled d s a", d, s, a);
      }
      // The extremes of the weight: 128 reproduces the source, 0 keeps the destination.
      if (a == 128) {
        // Weight 128 gives d + (s - d) = s for every d.
        for (int d = 0; d < 256; ++d)
          if (blend7Lane(uint8_t(d), uint8_t(s), 128) != s) m.note("blend7 weight 128 d s", d, s);
      }
      // Weight 0 makes the product 0, so d comes back unchanged.
      if (a == 0) {
        for (int d = 0; d < 256; ++d)
          if (blend7Lane(uint8_t(d), uint8_t(s), 0) != d) m.note("blend7 weight 0 d s", d, s);
      }
    }
  }
  EXPECT_NO_MISMATCH(m);
}

struct WeightedCase {
  const char* what;
  uint8_t (*op)(uint8_t, uint8_t, uint16_t);
  uint8_t d, s;
  uint16_t a;
  uint8_t expected;
};

TEST(PixelOps, WeightedOperationsOnTheEdges) {
  // Each expected value follows the model's steps. For "overshoots", 50 * 200 = 10000 and 10000 >>
  // 7 = 78, so 100 + 78 = 178. For "turns negative", 200 * 200 = 40000 wraps to -25536, which
  // shifts to -200 and packs to 0.
  const WeightedCase cases[] = {
      {"blend7 halfway down", blend7Lane, 255, 0, 64, 127},
      {"blend7 halfway up", blend7Lane, 0, 255, 64, 127},
      {"blend7 rounds toward minus infinity going down", blend7Lane, 11, 10, 64, 10},
      {"blend7 rounds toward minus infinity going up", blend7Lane, 10, 11, 64, 10},
      {"blend7 weight 128", blend7Lane, 77, 200, 128, 200},
      {"blend7 weight 0", blend7Lane, 77, 200, 0, 77},
      // Weights above 128 keep only the low 16 bits of the product.
      {"blend7 overshoots past the source", blend7Lane, 100, 150, 200, 178},
      {"blend7 wrapped product turns negative", blend7Lane, 0, 200, 200, 0},
      {"blend7 255 by 255 wraps to -511", blend7Lane, 0, 255, 255, 0},
      {"blend7 -255 by 255 wraps to +511", blend7Lane, 255, 0, 255, 255},
      {"blend7 wrapped product of 255 by 129", blend7Lane, 0, 255, 129, 0},
      {"blend7 small difference at weight 508", blend7Lane, 50, 60, 508, 89},
      {"addScaled weight 128 adds the source", addScaledLane, 100, 100, 128, 200},
      {"addScaled saturates", addScaledLane, 200, 100, 128, 255},
      {"addScaled 255 by 255 adds 508", addScaledLane, 0, 255, 255, 255},
      {"addScaled 200 by 200 adds 312, no sign", addScaledLane, 0, 200, 200, 255},
      {"subScaled weight 64", subScaledLane, 200, 100, 64, 150},
      {"subScaled floors at 0", subScaledLane, 50, 255, 128, 0},
      {"subScaled 200 by 200 subtracts 312", subScaledLane, 255, 200, 200, 0},
      {"subScaled keeps the low product bits of 255 by 258", subScaledLane, 255, 255, 258, 254},
      {"subScaled 255 by 257 subtracts 511", subScaledLane, 255, 255, 257, 0},
  };
  // One assertion per row, with the row's description as the message.
  for (const WeightedCase& c : cases) EXPECT_EQ(c.op(c.d, c.s, c.a), c.expected) << c.what;
}

// ---------------------------------------------------------------------------------------------
// scale7: two 16-bit lanes in, one lane out, not narrowed.

TEST(PixelOps, Scale7FollowsTheLaneRulesAndKeepsTheWholeLane) {
  Mismatches m;
  uint16_t a[8], k[8], got[8];
  // Checks eight lane pairs: the byte-free lane form against the model, the portable form in two
  // groups of four, and the SSE2 form on all eight at once.
  auto check8 = [&] {
    uint16_t ref[8];
    for (int i = 0; i < 8; ++i) {
      ref[i] = scale7Lane(a[i], k[i]);
      if (ref[i] != mmx::scale7(a[i], k[i])) m.note("lane rule a k", a[i], k[i]);
    }
    for (int p = 0; p < 2; ++p) {
      PixelLanes r = scale7(lanesOf(a + 4 * p), lanesOf(k + 4 * p));
      if (std::memcmp(r.lane, ref + 4 * p, 8) != 0) m.note("portable at item", 4 * p);
    }
    storeWords8(got, scale7(loadWords8(a), loadWords8(k)));
    if (std::memcmp(got, ref, 16) != 0) m.note("sse2 at item", 0);
  };
  // An exhaustive sweep of a and k over 0..511, eight consecutive k per batch.
  for (uint32_t av = 0; av < 512; ++av) {
    for (uint32_t k0 = 0; k0 < 512; k0 += 8) {
      for (int i = 0; i < 8; ++i) {
        a[i] = uint16_t(av);
        k[i] = uint16_t(k0 + i);
      }
      check8();
    }
  }
  std::mt19937 rng(0x5CA1E7);
  // 2^18 random batches. a and k come from the two halves of one draw, so both cover the full
  // 16-bit range.
  for (int n = 0; n < (1 << 18); ++n) {
    for (int i = 0; i < 8; ++i) {
      uint32_t r = rng();
      a[i] = uint16_t(r);
      k[i] = uint16_t(r >> 16);
    }
    check8();
  }
  EXPECT_NO_MISMATCH(m);

  EXPECT_EQ(scale7Lane(128, 128), 128);
  EXPECT_EQ(scale7Lane(64, 128), 64);
  // 127 * 127 = 16129, and 16129 >> 7 = 126, so the shift truncates.
  EXPECT_EQ(scale7Lane(127, 127), 126);
  // 255 * 129 = 32895, and 32895 >> 7 = 256: above a byte, and kept.
  EXPECT_EQ(scale7Lane(255, 129), 256) << "the lane is not narrowed to a byte";
  EXPECT_EQ(scale7Lane(200, 200), 312) << "the product is unsigned: logical shift";
  EXPECT_EQ(scale7Lane(255, 255), 508);
  // 512 * 128 = 65536 wraps to 0 before the shift.
  EXPECT_EQ(scale7Lane(512, 128), 0) << "the product keeps its low 16 bits";
}

// ---------------------------------------------------------------------------------------------
// toneShift: a byte and a signed 16-bit offset.

TEST(PixelOps, ToneShiftFollowsTheLaneRulesForEveryOffset) {
  Mismatches m;
  uint8_t s[16];
  uint16_t t[16];
  // Every 16-bit offset against every source byte: 65536 * 16 batches of sixteen.
  for (uint32_t tv = 0; tv < 65536; ++tv) {
    for (uint32_t s0 = 0; s0 < 256; s0 += 16) {
      uint8_t ref[16];
      for (int k = 0; k < 16; ++k) {
        s[k] = uint8_t(s0 + k);
        t[k] = uint16_t(tv);
        // The lane form takes the offset as signed, while the model takes the same bits as an
        // unsigned word.
        ref[k] = toneShiftLane(s[k], int16_t(t[k]));
        if (ref[k] != mmx::toneShift(s[k], t[k])) m.note("lane rule s t", s[k], t[k]);
      }
      // All sixteen offsets are equal, so any group of four words serves as the offsets of each
      // pixel.
      for (int p = 0; p < 4; ++p) {
        if (toneShift(packBytes(s + 4 * p), lanesOf(t + 4 * p)) != packBytes(ref + 4 * p))
          m.note("portable s0 t", s0 + 4 * p, tv);
      }
      // Because every t[k] is the same, the first eight words serve as the offsets for both the
      // widen and the widenHigh halves.
      __m128i sv = loadBytes16(s), tl = loadWords8(t);
      uint8_t got[16];
      storeBytes16(got, narrow(toneShiftLanes(widen(sv), tl), toneShiftLanes(widenHigh(sv), tl)));
      if (std::memcmp(got, ref, 16) != 0) m.note("sse2 four pixels s0 t", s0, tv);
      // The two-pixel form is checked against the first eight reference bytes only.
      storePixels2(reinterpret_cast<uint32_t*>(got), toneShift(loadPixels2(reinterpret_cast<const uint32_t*>(s)), tl));
      if (std::memcmp(got, ref, 8) != 0) m.note("sse2 two pixels s0 t", s0, tv);
    }
  }
  EXPECT_NO_MISMATCH(m);
}

TEST(PixelOps, ToneOffsetsOfEveryColourByte) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(uint16_t(toneOffsetLane(uint8_t(c))), mmx::toneOffset(uint16_t(c))) << c;
    // Offsets run from -254 at c = 0 through 0 at c = 127 to 256 at c = 255.
    EXPECT_EQ(toneOffsetLane(uint8_t(c)), 2 * (c - 127)) << c;
    uint32_t colour = uint32_t(c) * 0x01010101u;
    PixelLanes t = toneOffsets(colour);
    PixelLanes raised = toneOffsetsAlphaRaised(colour);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int16_t(t.lane[i]), 2 * (c - 127)) << c << " lane " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(raised.lane[i], t.lane[i]) << c << " lane " << i;
    // The raised form replaces the alpha lane with 2 * c and keeps the three colour lanes.
    EXPECT_EQ(raised.lane[3], 2 * c) << c;
  }
  // The lanes of a mixed colour come from their own bytes.
  PixelLanes t = toneOffsets(0x00FF7F80);
  // Byte 0 is 0x80, giving 2; byte 1 is 0x7F, giving 0; byte 2 is 0xFF, giving 256; byte 3 is
  // 0x00, giving -254.
  EXPECT_EQ(int16_t(t.lane[0]), 2);
  EXPECT_EQ(int16_t(t.lane[1]), 0);
  EXPECT_EQ(int16_t(t.lane[2]), 256);
  EXPECT_EQ(int16_t(t.lane[3]), -254);
}

TEST(PixelOps, ToneColoursOnTheEdges) {
  std::mt19937 rng(0x70AE);
  for (int n = 0; n < 4096; ++n) {
    uint32_t s = rng();
    // Every byte is 0x7F, so every offset is 0 and the pixel is unchanged.
    EXPECT_EQ(toneShift(s, toneOffsets(0x7F7F7F7F)), s) << "0x7F7F7F7F changes nothing";
    EXPECT_EQ(toneShift(s, toneOffsets(0xFFFFFFFF)), 0xFFFFFFFFu) << "0xFF adds 256 to every channel";
    // Colour byte 0x00 subtracts 254: only a channel at 255 keeps 1.
    uint32_t down = toneShift(s, toneOffsets(0));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixelByte(down, i), pixelByte(s, i) == 255 ? 1 : 0) << std::hex << s;
    // B = G = R = 127, A = 128 with the alpha lane raised by 2 * A: colours kept, alpha to 255.
    EXPECT_EQ(toneShift(s, toneOffsetsAlphaRaised(0x807F7F7F)), s | 0xFF000000u) << std::hex << s;
    // The fixed colour of draw mode 0 in the transposed orientations raises the alpha lane by 254.
    uint32_t raised = toneShift(s, toneOffsetsAlphaRaised(toneColourMode0));
    EXPECT_EQ(raised & 0x00FFFFFF, s & 0x00FFFFFF);
    EXPECT_EQ(pixelByte(raised, 3), std::min(255, pixelByte(s, 3) + 254));
  }
}

// ---------------------------------------------------------------------------------------------
// Byte operations: every pair of bytes.

struct ByteOp {
  // One byte-pair operation in its byte, model, portable-pixel and SSE2 forms.
  const char* name;
  uint8_t (*byte)(uint8_t x, uint8_t y);
  uint8_t (*model)(uint8_t x, uint8_t y);
  uint32_t (*pixel)(uint32_t x, uint32_t y);
  __m128i (*sse2)(__m128i x, __m128i y);
};

// The multiplyHalf model takes words, so it is wrapped to fit the byte signature. Its SSE2 form
// widens both halves of sixteen bytes and narrows them back.
const ByteOp byteOps[] = {
    {"satAdd", satAddByte, mmx::paddusb, [](uint32_t x, uint32_t y) { return satAdd(x, y); },
     [](__m128i x, __m128i y) { return satAdd(x, y); }},
    {"satSub", satSubByte, mmx::psubusb, [](uint32_t x, uint32_t y) { return satSub(x, y); },
     [](__m128i x, __m128i y) { return satSub(x, y); }},
    {"satAddSigned", satAddSignedByte, mmx::paddsb, [](uint32_t x, uint32_t y) { return satAddSigned(x, y); },
     [](__m128i x, __m128i y) { return satAddSigned(x, y); }},
    {"multiplyHalf", multiplyHalfLane, [](uint8_t d, uint8_t p) { return mmx::multiplyHalf(d, p); },
     [](uint32_t x, uint32_t y) { return multiplyHalf(x, y); },
     [](__m128i x, __m128i y) { return narrow(multiplyHalfLanes(widen(x), widen(y)), multiplyHalfLanes(widenHigh(x), widenHigh(y))); }},
};

TEST(PixelOps, ByteOperationsFollowTheLaneRulesForEveryPair) {
  for (const ByteOp& op : byteOps) {
    SCOPED_TRACE(op.name);
    Mismatches m;
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x0 = 0; x0 < 256; x0 += 16) {
        uint8_t x[16], yy[16], ref[16], got[16];
        for (int k = 0; k < 16; ++k) {
          x[k] = uint8_t(x0 + k);
          // Item k pairs x0 + k with y + 37k. As y runs over all 256 values, each x meets every y
          // exactly once.
          yy[k] = uint8_t(y + 37 * k);  // each lane of a pixel pairs with a different byte
          ref[k] = op.byte(x[k], yy[k]);
          if (ref[k] != op.model(x[k], yy[k])) m.note("lane rule x y", x[k], yy[k]);
        }
        for (int p = 0; p < 4; ++p)
          if (op.pixel(packBytes(x + 4 * p), packBytes(yy + 4 * p)) != packBytes(ref + 4 * p)) m.note("portable x0 y", x0, y);
        storeBytes16(got, op.sse2(loadBytes16(x), loadBytes16(yy)));
        if (std::memcmp(got, ref, 16) != 0) m.note("sse2 x0 y", x0, y);
      }
    }
    EXPECT_NO_MISMATCH(m);
  }
  // The pairing above visits every (x, y) once; this covers the two-pixel SSE2 multiplyHalf
  // as the kernels call it.
  for (uint32_t n = 0; n < 65536; n += 2) {
    // n * 0x01010101 wraps modulo 2^32, which is harmless. Pixel 0 changes with n and pixel 1 uses
    // a fixed multiplier pixel, so the two register halves carry different inputs.
    uint32_t d[2] = {n * 0x01010101u, (n + 1) * 0x00010101u}, p[2] = {(n >> 8) * 0x01010101u, 0x80FF0040};
    uint32_t got[2];
    storePixels2(got, multiplyHalf(loadPixels2(d), loadPixels2(p)));
    ASSERT_EQ(got[0], multiplyHalf(d[0], p[0])) << n;
    ASSERT_EQ(got[1], multiplyHalf(d[1], p[1])) << n;
  }
}

TEST(PixelOps, ByteOperationsOnTheEdges) {
  // Byte by byte from low to high: 00 + 01 = 01, FF + 01 sticks at FF, F0 + 20 sticks at FF, 10 +
  // 20 = 30.
  EXPECT_EQ(satAdd(0x10F0FF00, 0x20200101), 0x30FFFF01u);
  EXPECT_EQ(satSub(0x10F0FF00, 0x20200101), 0x00D0FE00u);
  EXPECT_EQ(satAddSignedByte(100, 100), 127);
  EXPECT_EQ(satAddSignedByte(0x80, 0x00), 0x80) << "-128 stays -128 and reads as 128";
  EXPECT_EQ(satAddSignedByte(0x80, 0xFF), 0x80) << "-129 saturates to -128";
  EXPECT_EQ(satAddSignedByte(0x7F, 0x01), 0x7F);
  // 0xF0 is -16, and -16 + 32 = 16.
  EXPECT_EQ(satAddSignedByte(0xF0, 0x20), 0x10);
  EXPECT_EQ(multiplyHalfLane(255, 128), 127);
  EXPECT_EQ(multiplyHalfLane(255, 255), 253);
  // 1 >> 1 is 0 before the multiply, so the result is 0.
  EXPECT_EQ(multiplyHalfLane(1, 255), 0);
  EXPECT_EQ(multiplyHalf(0xFFFFFFFF, 0x80808080), 0x7F7F7F7Fu) << "alpha included";
}

// ---------------------------------------------------------------------------------------------
// One-byte operations: complement, negation, the colour limit.

TEST(PixelOps, UnaryByteOperationsForEveryByte) {
  for (uint32_t c = 0; c < 256; ++c) {
    // Each byte is a bijection of c (7 is odd, so c * 7 mod 256 is one too). Over all c, every
    // lane therefore sees every byte value.
    uint32_t p = c | (c ^ 0x5A) << 8 | (255 - c) << 16 | ((c * 7) & 0xFF) << 24;
    uint32_t notP = 0, negP = 0, limP = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = pixelByte(p, i);
      notP |= uint32_t(uint8_t(255 - b)) << (8 * i);
      negP |= uint32_t(mmx::psubb(0, b)) << (8 * i);
      limP |= uint32_t(mmx::clamp128Byte(b)) << (8 * i);
      // The word and byte ways of computing the limit must agree for every byte.
      EXPECT_EQ(clamp128Byte(b), mmx::clamp128Word(b)) << "both ways of computing the limit agree at " << c;
    }
    EXPECT_EQ(complement(p), notP) << c;
    EXPECT_EQ(negateBytes(p), negP) << c;
    EXPECT_EQ(clamp128(p), limP) << c;
    __m128i v = _mm_set1_epi32(int(p));
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(uint32_t(_mm_cvtsi128_si32(complement(v))), notP) << c;
      EXPECT_EQ(uint32_t(_mm_cvtsi128_si32(negateBytes(v))), negP) << c;
      EXPECT_EQ(uint32_t(_mm_cvtsi128_si32(clamp128(v))), limP) << c;
      v = _mm_srli_si128(v, 4);
    }
  }
  // 0x81 and 0xFF become 0x80, 0x80 stays, and 0x7F stays.
  EXPECT_EQ(clamp128(0x7F80FF81), 0x7F808080u);
  EXPECT_EQ(complement(0x00FF7F80), 0xFF00807Fu);
  // 00 stays 00, 80 stays 80 (since -128 wraps to itself), FF becomes 01, and 01 becomes FF.
  EXPECT_EQ(negateBytes(0x01FF8000), 0xFF018000u);
}

// ---------------------------------------------------------------------------------------------
// Lanes: narrowing, 16-bit saturating subtraction, weight helpers.

TEST(PixelOps, NarrowingSaturatesEverySigned16BitLane) {
  Mismatches m;
  for (uint32_t v0 = 0; v0 < 65536; v0 += 8) {
    uint16_t w[8];
    // 0x2001 is 1 modulo 8, so lane i covers residue i. Across all v0, every 16-bit value appears
    // exactly once, with both signs in each register.
    for (int i = 0; i < 8; ++i) w[i] = uint16_t(v0 + i * 0x2001);  // lanes of both signs in every register
    uint8_t ref[8];
    for (int i = 0; i < 8; ++i) {
      ref[i] = narrowLane(w[i]);
      if (ref[i] != mmx::packuswb(w[i])) m.note("lane", w[i]);
    }
    if (narrow(lanesOf(w)) != packBytes(ref) || narrow(lanesOf(w + 4)) != packBytes(ref + 4)) m.note("portable", v0);
    uint32_t got[2];
    storePixels2(got, narrow(loadWords8(w)));
    if (std::memcmp(got, ref, 8) != 0) m.note("sse2", v0);
  }
  EXPECT_NO_MISMATCH(m);
  // Widening then narrowing must return any pixel unchanged.
  for (uint32_t p : {0u, 0xFFFFFFFFu, 0x80402010u, 0x00FF00FFu}) {
    EXPECT_EQ(narrow(widen(p)), p);
    EXPECT_EQ(storePixel(narrow(widen(loadPixel(p)))), p);
  }
}

TEST(PixelOps, SatSubLanesOnWholeWords) {
  std::mt19937 rng(0x16B17);
  for (int n = 0; n < 1 << 16; ++n) {
    uint16_t x[8], y[8], got[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = uint16_t(rng());
      // Odd lanes subtract amounts below 0x1000 so that many results stay above 0 instead of
      // flooring.
      y[i] = (i & 1) ? uint16_t(rng() & 0xFFF) : uint16_t(rng());
    }
    PixelLanes lo = satSubLanes(lanesOf(x), lanesOf(y)), hi = satSubLanes(lanesOf(x + 4), lanesOf(y + 4));
    storeWords8(got, satSubLanes(loadWords8(x), loadWords8(y)));
    for (int i = 0; i < 8; ++i) {
      uint16_t expected = mmx::psubusw(x[i], y[i]);
      ASSERT_EQ(i < 4 ? lo.lane[i] : hi.lane[i - 4], expected) << x[i] << " - " << y[i];
      ASSERT_EQ(got[i], expected) << x[i] << " - " << y[i];
    }
  }
  // A 16-bit amount larger than a byte floors at 0; a smaller one subtracts.
  EXPECT_EQ(satSubLanes(PixelLanes{{200, 200, 200, 200}}, PixelLanes{{16, 4080, 199, 201}}).lane[1], 0);
}

TEST(PixelOps, WeightHelpersPlaceLanes) {
  PixelLanes v = widen(0x80402010);
  EXPECT_EQ(v.lane[0], 0x10);
  EXPECT_EQ(v.lane[3], 0x80);
  PixelLanes a = alphaLanes(v);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.lane[i], 0x80);
  PixelLanes r = replicate(300);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.lane[i], 300);

  uint32_t two[2] = {0x7F010203, 0x05AABBCC};
  uint16_t lanes[8];
  // Each pixel's alpha fills the four words of its own half.
  storeWords8(lanes, alphaLanes(widen(loadPixels2(two))));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lanes[i], 0x7F) << "first pixel's alpha in its own lanes";
    EXPECT_EQ(lanes[4 + i], 0x05) << "second pixel's alpha in its own lanes";
  }
  // toLanes repeats the four lanes into both halves of the register.
  storeWords8(lanes, toLanes(PixelLanes{{1, 2, 300, 65535}}));
  const uint16_t expected[8] = {1, 2, 300, 65535, 1, 2, 300, 65535};
  EXPECT_EQ(std::memcmp(lanes, expected, 16), 0);
  storeWords8(lanes, replicateLanes(508));
  for (uint16_t l : lanes) EXPECT_EQ(l, 508);
  uint32_t four[4] = {1, 2, 3, 0xFF000004};
  uint32_t back[4];
  __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
  // widen and widenHigh followed by narrow must restore all four pixels.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(back), narrow(widen(packed), widenHigh(packed)));
  EXPECT_EQ(std::memcmp(back, four, 16), 0);
}

// ---------------------------------------------------------------------------------------------
// Kernel pixel operations are written once as templates on the pixel type; both forms must
// give the same pixels. These are the per-pixel rules of several draw modes, fed with random
// pixels whose alpha bytes and colour bytes cover 0..255 (weights above 128 included).

template <class Pixel, class Lanes>
Pixel addColorAlphaBlended(Pixel d, Pixel s, Pixel colourNoAlpha, Lanes globalAlpha) {
  // The colour, with its alpha byte cleared by the callers, is added saturating to the source; the
  // sum is blended at the source alpha scaled by the global alpha.
  return blend7(d, satAdd(s, colourNoAlpha), scale7(alphaLanes(widen(s)), globalAlpha));
}

template <class Pixel, class Lanes>
Pixel channelBlended(Pixel d, Pixel s, Lanes colourLanes) {
  return blend7(d, s, scale7(alphaLanes(widen(s)), colourLanes));
}

template <class Pixel, class Lanes>
Pixel toneAlphaBlended(Pixel d, Pixel s, Lanes tone, Lanes globalAlpha) {
  return blend7(d, toneShift(s, tone), scale7(alphaLanes(widen(s)), globalAlpha));
}

template <class Pixel, class Lanes>
Pixel subInverseBlended(Pixel d, Pixel s) {
  // Subtracts the source's complement, scaled by the source's own alpha.
  return subScaled(d, complement(s), alphaLanes(widen(s)));
}

// Weight of the alpha-add mode: own alpha plus the destination's alpha as signed bytes.
template <class Pixel, class Lanes>
Pixel alphaAddBlended(Pixel d, Pixel s, Lanes colourLanes) {
  // A signed saturating add of whole pixels. Only byte 3 of the result reaches the weight, through
  // alphaLanes.
  Pixel w = satAddSigned(s, d);  // only the alpha byte is used
  return blend7(d, s, scale7(alphaLanes(widen(w)), colourLanes));
}

TEST(PixelOps, TemplatedKernelOperationsGiveTheSamePixelsInBothForms) {
  std::mt19937 rng(0xC0FFEE);
  Mismatches m;
  for (int n = 0; n < 1 << 16; ++n) {
    // Two independent pixel pairs, so each half of the SSE2 register is checked against its own
    // portable call.
    uint32_t d[2] = {uint32_t(rng()), uint32_t(rng())}, s[2] = {uint32_t(rng()), uint32_t(rng())};
    uint32_t c = uint32_t(rng());
    // chan uses all four colour bytes as weights up to 255, so weights above 128 are exercised.
    PixelLanes alpha = replicate(colourAlpha(c)), chan = widen(c), tone = toneOffsetsAlphaRaised(c);
    // The packed colour has its alpha cleared, matching the masked colour given to the portable
    // addColor calls.
    __m128i dv = loadPixels2(d), sv = loadPixels2(s), cv = _mm_set1_epi32(int(c & 0x00FFFFFF));
    __m128i alphaV = toLanes(alpha), chanV = toLanes(chan), toneV = toLanes(tone);
    uint32_t got[2];
    // Records the first differing input by d[0], s[0] and c, even when only the second pixel
    // differs.
    auto compare = [&](const char* name, __m128i sse, uint32_t r0, uint32_t r1) {
      storePixels2(got, sse);
      if (got[0] != r0 || got[1] != r1) m.note(name, d[0], s[0], c);
    };
    compare("addColorAlpha", addColorAlphaBlended(dv, sv, cv, alphaV),
            addColorAlphaBlended(d[0], s[0], c & 0x00FFFFFF, alpha), addColorAlphaBlended(d[1], s[1], c & 0x00FFFFFF, alpha));
    compare("channel", channelBlended(dv, sv, chanV), channelBlended(d[0], s[0], chan), channelBlended(d[1], s[1], chan));
    compare("toneAlpha", toneAlphaBlended(dv, sv, toneV, alphaV), toneAlphaBlended(d[0], s[0], tone, alpha),
            toneAlphaBlended(d[1], s[1], tone, alpha));
    // The explicit template arguments are needed because no argument lets the Lanes type be
    // deduced.
    compare("subInverse", subInverseBlended<__m128i, __m128i>(dv, sv), subInverseBlended<uint32_t, PixelLanes>(d[0], s[0]),
            subInverseBlended<uint32_t, PixelLanes>(d[1], s[1]));
    compare("alphaAdd", alphaAddBlended(dv, sv, chanV), alphaAddBlended(d[0], s[0], chan), alphaAddBlended(d[1], s[1], chan));
  }
  EXPECT_NO_MISMATCH(m);
}

// The per-pixel rules of the colour modes on the pixels their descriptions name.
TEST(PixelOps, ColourStepsOnTheEdges) {
  std::mt19937 rng(0xED6E);
  for (int n = 0; n < 4096; ++n) {
    uint32_t s = rng(), d = rng();
    // Subtracting the complement of a colour whose alpha is forced to 0xFF: white keeps the
    // sprite, black keeps only its alpha.
    EXPECT_EQ(satSub(s, complement(0x00FFFFFFu | 0xFF000000u)), s);
    // The complement of 0xFF000000 is 0x00FFFFFF, which drives every colour byte to 0 and leaves
    // alpha minus 0.
    EXPECT_EQ(satSub(s, complement(0x00000000u | 0xFF000000u)), s & 0xFF000000u);
    // Depth-8 subtraction of (256 - p) mod 256: palette 0 keeps the destination, 0x01010101 clears it.
    EXPECT_EQ(satSub(d, negateBytes(0)), d);
    EXPECT_EQ(satSub(d, negateBytes(0x01010101)), 0u);
    // Opaque and transparent weights over whole pixels.
    EXPECT_EQ(blend7(d, s, replicate(128)), s);
    EXPECT_EQ(blend7(d, s, replicate(0)), d);
    // The fixed channel colour of draw mode 0: the destination's alpha byte is kept.
    EXPECT_EQ(blend7(d, s, widen(channelColourMode0)) >> 24, d >> 24);
  }
}

}  // namespace
