// rotate: the wrapping texture walk with its blends, the raster wave and the affine mappings,
// both kernel flavours against a per-pixel model over whole work areas with canary rows, the
// exact-copy and zero-step cases, and the built-in's checks of pages and wave cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "effect_pages.h"
#include "kernel_flavours.h"
#include "platform/arena.h"
#include "render2d/cells.h"
#include "render2d/page_rotate.h"
#include "render2d/wave_table.h"
#include "render2d/work_area.h"
#include "support/script_run.h"

namespace {

using effects_test::Surface;

uint8_t byteOf(uint32_t v, int k) { return uint8_t(v >> (8 * k)); }
uint8_t sat(int v) { return uint8_t(std::clamp(v, 0, 255)); }
int lane16(int v) { return int16_t(v); }

uint32_t perByte(auto f) {
  uint32_t o = 0;
  for (int k = 0; k < 4; ++k) o |= uint32_t(f(k)) << (8 * k);
  return o;
}

// The walk's blends, byte by byte (c the colour bytes).
uint32_t modelWalkPixel(int blend, uint32_t d, uint32_t s, uint32_t c) {
  return perByte([&](int k) -> uint8_t {
    const int D = byteOf(d, k), S = byteOf(s, k), C = byteOf(c, k);
    switch (blend) {
      case 0: return uint8_t(S);
      case 1: return sat(D + (lane16((S - D) * C) >> 7));
      case 2: return sat(D + ((S * C) & 0xFFFF) / 128);
      case 3: return sat(D - ((((256 - S) & 0xFF) * C) & 0xFFFF) / 128);
      default: {
        const int w = ((byteOf(s, 3) * C) & 0xFFFF) >> 7;
        return sat(D + (lane16((S - D) * w) >> 7));
      }
    }
  });
}

void modelWalk(Surface& s, int dest, int src, uint32_t p0, uint32_t col, uint32_t row, int blend, uint32_t colour) {
  const Surface from = s;  // the destination may be the source: read as the walk goes
  (void)from;
  uint32_t rowStart = p0;
  for (int y = 0; y < kPageHeight; ++y) {
    uint32_t p = rowStart;
    for (int x = 0; x < kPageWidth; ++x) {
      const int v = int(((p & 0xFFFF) >> 5) & 511) % 300, u = int((p >> 21) & 2047);
      const uint32_t texel = s.window(src)[ptrdiff_t(v) * 2 * kPagePitch + u];
      s.at(dest, x, y) = modelWalkPixel(blend, s.at(dest, x, y), texel, colour);
      p = (p + col) & ~0x8000u;
    }
    rowStart = (rowStart + row) & ~0x8000u;
  }
}

TEST(RotateKernels, TheWalkMatchesTheModelForEveryBlend) {
  std::mt19937 rng(4107);
  for (int blend = 0; blend < kWalkBlends; ++blend) {
    Surface start;
    start.randomize(rng);
    if (blend >= 4) start.limitAlpha();
    const WalkSteps steps{uint32_t(rng()), uint32_t(rng() & 0xFFFF7FFFu), uint32_t(rng())};
    const uint32_t colour = (rng() & 0x7F7F7F7F) + 0x01010101u * (rng() & 1);
    const int dest = blend == 2 ? 0 : 1;  // blend 2 walks page 0 onto itself
    Surface model = start, portable = start, sse2 = start;
    modelWalk(model, dest, 0, steps.start, steps.column, steps.row, blend, colour);
    rotateKernels.walk(portable.window(dest), portable.window(0), steps, WalkBlend(blend), colour);
    kernels_sse2::rotateKernels.walk(sse2.window(dest), sse2.window(0), steps, WalkBlend(blend), colour);
    EXPECT_TRUE(portable.px == model.px) << "blend " << blend << ": " << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "blend " << blend << ": " << effects_test::firstDifference(sse2, portable);
  }
}

TEST(RotateKernels, WalkEdgeCases) {
  std::mt19937 rng(41070);
  Surface s;
  s.randomize(rng);
  // All steps 0: the texel of (startU, startV) everywhere; texel (u 5, v 3) is window row 6,
  // column 5.
  const uint32_t texel = s.at(0, 5, 6);
  rotateKernels.walk(s.window(1), s.window(0), WalkSteps{(5u * 32) << 16 | 3 * 32, 0, 0}, walkCopy, 0);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(s.at(1, x, y), texel);
  // One texel per pixel in u: every row is the first texture row pair's first 800 texels.
  rotateKernels.walk(s.window(2), s.window(0), WalkSteps{0, 32u << 16, 0}, walkCopy, 0);
  for (int y = 0; y < kPageHeight; y += 13)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(s.at(2, x, y), s.at(0, x, 0));
  // Texture rows past the window's 300 pairs wrap to its top: v 300 reads pair 0.
  rotateKernels.walk(s.window(2), s.window(0), WalkSteps{300u * 32, 32u << 16, 0}, walkCopy, 0);
  EXPECT_EQ(s.at(2, 7, 0), s.at(0, 7, 0));
}

TEST(RotateKernels, TheWaveMatchesTheModel) {
  std::mt19937 rng(41071);
  for (int round = 0; round < 3; ++round) {
    Surface start;
    start.randomize(rng);
    std::vector<int32_t> rows(kWaveRows), cols(kWaveColumns);
    // Round 0: a table of zeros (a plain copy); then offsets within the margins, some not
    // whole pixels.
    if (round > 0) {
      for (auto* t : {&rows, &cols})
        for (int32_t& v : *t)
          v = (round == 2 ? int32_t(rng() % 4) : 0) + 4 * (int32_t(rng() % 90) - 45) +
              (t == &rows ? 4096 * (int32_t(rng() % 40) - 20) : 0);
    }
    ASSERT_TRUE(waveTableFits(rows.data(), cols.data()));
    const bool tint = round == 2;
    const uint32_t colour = rng();
    Surface model = start, portable = start, sse2 = start;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(start.window(0));
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        uint32_t s;
        std::memcpy(&s, src + (ptrdiff_t(y) * kPagePitch + x) * 4 + cols[x] + rows[y], 4);
        uint32_t& d = model.at(1, x, y);
        if (!tint) {
          d = s;
          continue;
        }
        const int a = byteOf(colour, 3);
        d = perByte([&](int k) {
          const int t = k == 3 ? 2 * a : 2 * (byteOf(colour, k) - 127);
          const int toned = sat(byteOf(s, k) + t);
          return sat(byteOf(d, k) + (lane16((toned - byteOf(d, k)) * a) >> 7));
        });
      }
    rotateKernels.wave(portable.window(1), portable.window(0), rows.data(), cols.data(), tint, colour);
    kernels_sse2::rotateKernels.wave(sse2.window(1), sse2.window(0), rows.data(), cols.data(), tint, colour);
    EXPECT_TRUE(portable.px == model.px) << "round " << round << ": " << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "round " << round << ": " << effects_test::firstDifference(sse2, portable);
    if (round == 0) {
      for (int y = 0; y < kPageHeight; ++y) ASSERT_TRUE(std::equal(start.window(0) + ptrdiff_t(y) * kPagePitch,
                                                                  start.window(0) + ptrdiff_t(y) * kPagePitch + kPageWidth,
                                                                  portable.window(1) + ptrdiff_t(y) * kPagePitch));
    }
  }
  // Tables whose reads would leave the page: the reads span the first byte of the page's
  // first pixel to the first byte of its last.
  std::vector<int32_t> rows(kWaveRows), cols(kWaveColumns);
  rows[599] = 48 * 4096;
  cols[799] = 112 * 4;
  EXPECT_TRUE(waveTableFits(rows.data(), cols.data()));  // the last pixel of the lower margin
  cols[799] = 112 * 4 + 1;
  EXPECT_FALSE(waveTableFits(rows.data(), cols.data()));
  cols[799] = 0;
  rows[599] = 49 * 4096;
  EXPECT_FALSE(waveTableFits(rows.data(), cols.data()));
  rows[599] = 0;
  rows[0] = -48 * 4096;
  cols[0] = -112 * 4;
  EXPECT_TRUE(waveTableFits(rows.data(), cols.data()));  // the first pixel of the upper margin
  cols[0] = -112 * 4 - 1;
  EXPECT_FALSE(waveTableFits(rows.data(), cols.data()));
  cols[0] = 0;
  rows[0] = INT32_MIN;
  EXPECT_FALSE(waveTableFits(rows.data(), cols.data()));
  rows[0] = INT32_MAX;
  EXPECT_FALSE(waveTableFits(rows.data(), cols.data()));
}

// One destination pixel of the affine mapping; false when its texels leave the page.
bool modelAffine(const Surface& s, int src, int64_t u, int64_t v, uint32_t& out) {
  const int32_t U = int32_t(uint32_t(u)), V = int32_t(uint32_t(v));
  const int tu = U >> 16, tv = V >> 16;
  if (tu < -112 || tu + 1 > 911 || tv < -48 || tv + 1 > 647) return false;
  const int fu = (U & 0xFFFF) >> 2, fv = (V & 0xFFFF) >> 2;
  const int w[4] = {((0x4000 - fu) * (0x4000 - fv)) >> 21, (fu * (0x4000 - fv)) >> 21, ((0x4000 - fu) * fv) >> 21,
                    (fu * fv) >> 21};
  Surface& m = const_cast<Surface&>(s);
  const uint32_t t[4] = {m.at(src, tu, tv), m.at(src, tu + 1, tv), m.at(src, tu, tv + 1), m.at(src, tu + 1, tv + 1)};
  out = perByte([&](int k) {
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += w[i] * byteOf(t[i], k);
    return sat(sum >> 7);
  });
  return true;
}

TEST(RotateKernels, TheAffineMappingsMatchTheModel) {
  std::mt19937 rng(41072);
  for (int round = 0; round < 6; ++round) {
    const bool keyed = round >= 3;
    Surface start;
    start.randomize(rng);
    start.limitAlpha();
    // Some texels transparent, some opaque, for the keyed mapping.
    for (uint32_t& v : start.px)
      if (rng() % 4 == 0) v &= 0x00FFFFFFu;
    const int w = 1 + int(rng() % 400), h = 1 + int(rng() % 300);
    const int x = -112 + int(rng() % uint32_t(1024 - w)), y = -48 + int(rng() % uint32_t(696 - h));
    // Rotations and scales around the window, reaching past it in round 2 and 5.
    const int32_t reach = (round % 3 == 2) ? 0x40000000 : 0x200000;
    int32_t uv[6] = {int32_t(rng() % uint32_t(reach)) - reach / 4, int32_t(rng() % uint32_t(reach)) - reach / 4,
                     int32_t(rng() % 0x20000) - 0x10000, int32_t(rng() % 0x20000) - 0x10000,
                     int32_t(rng() % 0x20000) - 0x10000, int32_t(rng() % 0x20000) - 0x10000};
    Surface model = start, portable = start, sse2 = start;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        uint32_t r;
        const int64_t u = int64_t(uv[0]) + int64_t(i) * uv[2] + int64_t(j) * uv[4];
        const int64_t v = int64_t(uv[1]) + int64_t(i) * uv[3] + int64_t(j) * uv[5];
        if (!modelAffine(start, 0, u, v, r)) continue;
        uint32_t& d = model.at(1, x + i, y + j);
        if (!keyed) {
          d = r;
          continue;
        }
        const uint32_t key = model.at(0, int32_t(uint32_t(u)) >> 16, int32_t(uint32_t(v)) >> 16) >> 24;
        if (key == 0) continue;
        if (key >= 127) {
          d = r;
          continue;
        }
        const int a = byteOf(r, 3);
        d = perByte([&](int k) { return sat(byteOf(d, k) + (lane16((byteOf(r, k) - byteOf(d, k)) * a) >> 7)); });
      }
    rotateKernels.affine(pagePixel(portable.window(1), x, y), portable.window(0), 0, 0, w, h, uv, keyed);
    kernels_sse2::rotateKernels.affine(pagePixel(sse2.window(1), x, y), sse2.window(0), 0, 0, w, h, uv, keyed);
    EXPECT_TRUE(portable.px == model.px) << "round " << round << ": " << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "round " << round << ": " << effects_test::firstDifference(sse2, portable);
  }
}

// ---- The built-in on the engine's pages ---------------------------------------------------

class RotateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    ASSERT_EQ(initWorkArea(), 0);
    std::mt19937 rng(1070);
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i) workBits[i] = rng();
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i)
      if (i % 3 == 0) workBits[i] &= 0x00FFFFFFu;
  }
  void TearDown() override { freeWorkArea(); }
  static uint32_t& px(int p, int x, int y) { return workPageWindow(p)[ptrdiff_t(y) * kWorkWidth + x]; }
  static std::vector<uint32_t> snapshot() { return std::vector<uint32_t>(workBits, workBits + size_t(kWorkWidth) * kWorkHeight); }
};

TEST_F(RotateCommandsTest, AffineCopiesExactlyAndTheKeyedFormSkipsTransparentTexels) {
  ScriptRun run = runScript(
      "    rotate(0x20, 1, 0, 0, 800, 600, 0, 0, 0, 0x10000)\n"
      "    rotate(0x30, 2, 0, 0, 800, 600, 0, 0, 0, 0x10000, 0, 0, 0x10000)\n");
  EXPECT_SCRIPT_OK(run);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      ASSERT_EQ(px(1, x, y), px(0, x, y)) << x << "," << y;
      if ((px(0, x, y) >> 24) >= 127) {
        ASSERT_EQ(px(2, x, y), px(0, x, y));
      }
    }
  // Transparent texels left the destination as it was (page 2 before the call: the fill).
  SetUp();
  const std::vector<uint32_t> before = snapshot();
  ScriptRun keyed = runScript("    rotate(0x30, 2, 0, 0, 800, 600, 0, 0, 0, 0x10000, 0, 0, 0x10000)\n");
  EXPECT_SCRIPT_OK(keyed);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      if ((px(0, x, y) >> 24) == 0) {
        ASSERT_EQ(px(2, x, y), before[workWindowOffset(2) / 4 + size_t(y) * kWorkWidth + x]);
      }
    }
}

TEST_F(RotateCommandsTest, PagesWaveCellsAndFamiliesAreChecked) {
  // A command that fails ends the script: one per run.
  const std::vector<uint32_t> before = snapshot();
  const std::pair<const char*, const char*> cases[] = {
      {"    rotate(0x40, 1, 2)\n", "err:\xEF\xBE\x80\xEF\xBD\xB2\xEF\xBE\x8C\xEF\xBE\x9F:rotate$40"},
      {"    rotate(0x20, 3, 0, 0, 10, 10, 0, 0, 0, 0x10000)\n", "err:rotate(3"},
      {"    rotate(0, 0, 0, 0, 0, 0, 0, 2, -1)\n", "err:rotate(-1"},
      {"    rotate(0x10, 7, 1, 0)\n", "err:rotate:wave(7"},  // cell 7 is empty
      {"    arrayCtrl('MAKE, 8, 100)\n    rotate(0x10, 8, 1, 0)\n", "err:rotate:wave(8"},  // too small
      {"    arrayCtrl('MAKE, 9, 5600)\n    rotate(0x10, 9, 1, 5)\n", "err:rotate(5"},
  };
  for (const auto& [statement, line] : cases) {
    ScriptRun run = runScript(statement);
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_TRUE(run.logHas(line)) << line << "\n" << run.logText();
  }
  // A rectangle far off the page is clipped away.
  ScriptRun off = runScript("    rotate(0x20, 0, -100000, -100000, 1, 1, 1, 0, 0, 0x10000)\n");
  EXPECT_SCRIPT_OK(off);
  EXPECT_TRUE(snapshot() == before);

  // A data cell of zeros is a plain page copy.
  ScriptRun wave = runScript(
      "    arrayCtrl('MAKE, 9, 5600)\n"
      "    rotate(0x10, 9, 1, 0)\n");
  EXPECT_TRUE(wave.reachedEnd) << wave.logText();
  EXPECT_FALSE(wave.logHas("err:")) << wave.logText();
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(px(1, x, y), px(0, x, y));
}

}  // namespace
