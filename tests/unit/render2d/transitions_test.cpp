// Screen transitions, light and grey page operations, the page alpha and the fade tables:
// both kernel flavours against a per-byte model over whole work areas with canary rows, the
// edge values the transitions are known by, and the built-ins run from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "effect_pages.h"
#include "kernel_flavours.h"
#include "platform/arena.h"
#include "render2d/cells.h"
#include "render2d/page_transition.h"
#include "render2d/work_area.h"
#include "support/script_run.h"

namespace {

using effects_test::Surface;

uint8_t sat(int v) { return uint8_t(std::clamp(v, 0, 255)); }
uint8_t byteOf(uint32_t v, int k) { return uint8_t(v >> (8 * k)); }

// B + (((A - B) * w) >> shift) with the product wrapped to 16 bits, saturated.
uint8_t mix(int a, int b, int w, int shift) { return sat(b + (int16_t((a - b) * w) >> shift)); }

// One pixel of transition type from page pixels a and b, byte by byte.
uint32_t modelTransition(int type, uint32_t a, uint32_t b, uint32_t level, uint32_t extra) {
  const int r = b >> 24, l = level & 0xFF, L = level & 0xFFFF, x = extra & 0xFF, e = extra & 0xFFFF;
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const int A = byteOf(a, k), B = byteOf(b, k);
    int v = 0;
    switch (type) {
      case 0: v = mix(A, B, l, 7); break;
      case 1: v = mix(A, B, std::max(0, std::min(255, r + l) - 127), 7); break;
      case 2: v = mix(A, B, std::clamp(64 + r - L, 0, 64), 6); break;
      case 3: v = sat(A - ((B * std::clamp(64 + r - L, 0, 64)) >> 6)); break;
      case 4: v = mix(A, B, std::clamp(64 + r - std::max(0, L - byteOf(extra, k)), 0, 64), 6); break;
      case 5: v = mix(A, B, std::clamp(e + r - L, 0, e), 6); break;
      case 16: v = sat(sat(A - l) + sat(B - x)); break;
      case 17: v = sat(sat(l - A) + sat(x - B)); break;
      case 32: v = mix(A, B, std::min(128, 16 * std::max(0, r - byteOf(level, k))), 7); break;
    }
    out |= uint32_t(v) << (8 * k);
  }
  return out;
}

// Runs transition type of one flavour's kernels on pages 0 (A) and 1 (B) into page dest.
void runTransition(const TransitionKernels& k, Surface& s, int type, int dest, uint32_t level, uint32_t extra) {
  if (type == fadeSumPages) return k.fadeSum(s.window(dest), s.window(0), s.window(1), kPageWidth, kPageHeight, level, extra);
  if (type == fadeInvSumPages)
    return k.fadeInvSum(s.window(dest), s.window(0), s.window(1), kPageWidth, kPageHeight, level, extra);
  PixelLanes weights[256];
  ASSERT_TRUE(transitionWeights(type, level, extra, weights));
  const TransitionBlend blend = type == ruleWipeSub ? TransitionBlend::sub6
                                : type == 0 || type == 1 || type == 32 ? TransitionBlend::blend7
                                                                      : TransitionBlend::blend6;
  k.ruleBlend(s.window(dest), s.window(0), s.window(1), kPageWidth, kPageHeight, weights, blend);
}

class TransitionKernelsTest : public ::testing::TestWithParam<int> {};

TEST_P(TransitionKernelsTest, BothFlavoursMatchTheModelOverWholePages) {
  const int type = GetParam();
  std::mt19937 rng(4100 + unsigned(type));
  for (int round = 0; round < 3; ++round) {
    Surface start;
    start.randomize(rng);
    // Levels and extras spread over their useful ranges, with a wild one in the last round.
    const uint32_t level = round == 2 ? rng() : type == 2 || type == 3 || type == 4 || type == 5 ? rng() % 330 : rng() % 256;
    const uint32_t extra = round == 2 ? rng() : type == 5 ? rng() % 200 : rng();
    const int dest = round == 1 ? 1 : 2;  // round 1 writes over page B itself
    Surface model = start;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        model.at(dest, x, y) = modelTransition(type, start.at(0, x, y), start.at(1, x, y), level, extra);
    Surface portable = start, sse2 = start;
    runTransition(transitionKernels, portable, type, dest, level, extra);
    runTransition(kernels_sse2::transitionKernels, sse2, type, dest, level, extra);
    EXPECT_TRUE(portable.px == model.px) << "type " << type << " level " << level << " extra " << extra << ": "
                                         << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "type " << type << ": " << effects_test::firstDifference(sse2, portable);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TransitionKernelsTest, ::testing::Values(0, 1, 2, 3, 4, 5, 16, 17, 32));

TEST(TransitionKernels, LightAndGreyMatchTheModelInBothFlavours) {
  std::mt19937 rng(4106);
  Surface start;
  start.randomize(rng);
  const uint32_t colour = rng(), mask = rng();
  struct Case {
    const char* name;
    void (*run)(const TransitionKernels&, Surface&, uint32_t, uint32_t);
    uint32_t (*model)(uint32_t, uint32_t, uint32_t);
  };
  const Case cases[] = {
      {"addLight", [](const TransitionKernels& k, Surface& s, uint32_t c, uint32_t) { k.addLight(s.window(2), s.window(0), 800, 600, c); },
       [](uint32_t p, uint32_t c, uint32_t) {
         uint32_t o = 0;
         for (int k = 0; k < 4; ++k) o |= uint32_t(sat(byteOf(p, k) + byteOf(c, k))) << (8 * k);
         return o;
       }},
      {"subLight", [](const TransitionKernels& k, Surface& s, uint32_t c, uint32_t) { k.subLight(s.window(2), s.window(0), 800, 600, c); },
       [](uint32_t p, uint32_t c, uint32_t) {
         uint32_t o = 0;
         for (int k = 0; k < 4; ++k) o |= uint32_t(sat(byteOf(p, k) - byteOf(c, k))) << (8 * k);
         return o;
       }},
      {"greyTint", [](const TransitionKernels& k, Surface& s, uint32_t c, uint32_t m) { k.greyTint(s.window(2), s.window(0), 800, 600, c, m); },
       [](uint32_t p, uint32_t c, uint32_t m) {
         uint32_t o = 0;
         for (int k = 0; k < 4; ++k) o |= uint32_t(sat(byteOf(p, 1) + byteOf(c, k))) << (8 * k);
         return o ^ m;
       }},
  };
  for (const Case& c : cases) {
    Surface model = start, portable = start, sse2 = start;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) model.at(2, x, y) = c.model(start.at(0, x, y), colour, mask);
    c.run(transitionKernels, portable, colour, mask);
    c.run(kernels_sse2::transitionKernels, sse2, colour, mask);
    EXPECT_TRUE(portable.px == model.px) << c.name << ": " << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << c.name << ": " << effects_test::firstDifference(sse2, portable);
  }
}

// ---- The engine's pages -------------------------------------------------------------------

class TransitionPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    ASSERT_EQ(initWorkArea(), 0);
    std::mt19937 rng(7);
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i) workBits[i] = rng();
  }
  void TearDown() override { freeWorkArea(); }
  static uint32_t& px(int p, int x, int y) { return workPageWindow(p)[ptrdiff_t(y) * kWorkWidth + x]; }
  static std::vector<uint32_t> snapshot() { return std::vector<uint32_t>(workBits, workBits + size_t(kWorkWidth) * kWorkHeight); }
  // True when nothing outside page p's window differs from before.
  static bool onlyWindowChanged(const std::vector<uint32_t>& before, int p) {
    const size_t first = workWindowOffset(p) / 4;
    for (size_t i = 0; i < before.size(); ++i) {
      const size_t row = i / kWorkWidth, col = i % kWorkWidth;
      const bool inside = row >= first / kWorkWidth && row < first / kWorkWidth + kPageHeight && col >= size_t(kMarginColumns) &&
                          col < size_t(kMarginColumns + kPageWidth);
      if (!inside && before[i] != workBits[i]) return false;
    }
    return true;
  }
};

TEST_F(TransitionPagesTest, EdgeValuesOfTheTransitions) {
  auto every = [](int p, auto pred) {
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        if (!pred(x, y, px(p, x, y))) return false;
    return true;
  };
  const std::vector<uint32_t> start = snapshot();
  auto a = [&](int x, int y) { return start[workWindowOffset(0) / 4 + size_t(y) * kWorkWidth + x]; };
  auto b = [&](int x, int y) { return start[workWindowOffset(1) / 4 + size_t(y) * kWorkWidth + x]; };

  // Crossfade 64: the rounded-down average of each byte.
  pageTransition(crossFadePages, 0, 1, 2, 64, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) {
    for (int k = 0; k < 4; ++k)
      if (byteOf(d, k) != (byteOf(a(x, y), k) + byteOf(b(x, y), k)) >> 1) return false;
    return true;
  }));
  EXPECT_TRUE(onlyWindowChanged(start, 2));
  // Rule wipe at 0 is all A, at 319 all B.
  pageTransition(ruleWipe, 0, 1, 2, 0, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) { return d == a(x, y); }));
  pageTransition(ruleWipe, 0, 1, 2, 319, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) { return d == b(x, y); }));
  // The shifted wipe at 255 is all A; at 0, B where the rule is 127 or less, A where it is 255.
  pageTransition(ruleWipeShift, 0, 1, 2, 255, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) { return d == a(x, y); }));
  pageTransition(ruleWipeShift, 0, 1, 2, 0, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) {
    const uint32_t r = b(x, y) >> 24;
    return r <= 127 ? d == b(x, y) : r == 255 ? d == a(x, y) : true;
  }));
  // The saturating sum with both levels 0.
  pageTransition(fadeSumPages, 0, 1, 2, 0, 0);
  EXPECT_TRUE(every(2, [&](int x, int y, uint32_t d) {
    for (int k = 0; k < 4; ++k)
      if (byteOf(d, k) != sat(byteOf(a(x, y), k) + byteOf(b(x, y), k))) return false;
    return true;
  }));
  // A type that is no transition leaves every page alone.
  const std::vector<uint32_t> before = snapshot();
  pageTransition(6, 0, 1, 2, 64, 0);
  pageTransition(33, 0, 1, 2, 64, 0);
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(TransitionPagesTest, BlindsCopyOneLinePerBandAndStepFromEachEnd) {
  struct Case {
    int type, band;
    int64_t level;
    std::vector<int> lines;  // columns (types 256, 257) or rows copied
  };
  const Case cases[] = {
      {blindsLeftToRight, 0, 0, {0}},                     // band 0 means 16; level 0: the first column only
      {blindsLeftToRight, 0, 2, {2, 17, 32}},             // bands 0..2 have started
      {blindsRightToLeft, 100, 1, {798, 699}},
      {blindsTopToBottom, 300, 5, {5, 304}},
      {blindsBottomToTop, 300, 1, {598, 299}},
      {blindsLeftToRight, -4, 10, {}},                    // a negative band draws nothing
      {blindsLeftToRight, 16, 1000, {}},                  // every band is past its end
      {260, 16, 3, {}},                                   // a blinds type without a pattern
  };
  for (const Case& c : cases) {
    SetUp();
    const std::vector<uint32_t> before = snapshot();
    pageBlinds(c.type, 0, 2, c.level, c.band);
    const bool columns = c.type == blindsLeftToRight || c.type == blindsRightToLeft;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        const bool copied = std::count(c.lines.begin(), c.lines.end(), columns ? x : y) > 0;
        ASSERT_EQ(px(2, x, y), copied ? px(0, x, y) : before[workWindowOffset(2) / 4 + size_t(y) * kWorkWidth + x])
            << "type " << c.type << " band " << c.band << " level " << c.level << " at " << x << "," << y;
      }
    EXPECT_TRUE(onlyWindowChanged(before, 2));
    TearDown();
  }
}

TEST_F(TransitionPagesTest, FadeTablesOfEachKind) {
  struct Case {
    int kind, target, level;
    int table;         // the table built (0 blue; for kinds 17, 18 also 1 and 2)
    int entry, value;  // one entry and what it holds
  };
  const Case cases[] = {
      {fadeToward, 200, 255, 0, 10, 200},           // at full level every entry is the target
      {fadeToward, 200, 0, 0, 10, 10},              // at level 0 the identity
      {fadeToward, 0, 128, 0, 255, 255 - 128},      // trunc(128 * (0 - 255) / 255)
      {fadeTowardCapped, 100, 20, 0, 250, 100},     // capped at the target
      {fadeAwayClamped, 255, 10, 0, 100, 100 - (10 * 155) / 255 - 10},
      {fadeTowardColour, 0x00302010, 0, 2, 200, 0x30},  // clamped to the red byte
      {fadeAwayColour, 0x00FF8040, 0, 1, 100, 100},
  };
  for (const Case& c : cases) {
    buildFadeTable(c.kind, c.target, c.level);
    EXPECT_EQ(fadeTables.table[c.table][c.entry], c.value) << "kind " << c.kind;
  }
  // Huge levels are computed in 64 bits and only wrap when stored.
  buildFadeTable(fadeToward, 0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(fadeTables.table[0][0], int32_t(uint32_t(uint64_t(int64_t(0x7FFFFFFF) * 0x7FFFFFFF / 255))));
  // Kinds without tables keep them.
  const FadeTable kept = fadeTables;
  buildFadeTable(5, 1, 1);
  buildFadeTable(19, 1, 1);
  EXPECT_EQ(std::memcmp(&kept, &fadeTables, sizeof kept), 0);
  // The map spills values past a byte into the next byte, and clears alpha.
  for (int i = 0; i < 256; ++i) fadeTables.table[0][i] = i == 1 ? 0x101 : i;
  px(0, 3, 4) = 0xFF010203u;
  mapPageTable(0, 2);
  EXPECT_EQ(px(2, 3, 4), 0x03u | 0x02u << 8 | 0x101u << 16);
}

// ---- The built-ins ------------------------------------------------------------------------

class TransitionCommandsTest : public TransitionPagesTest {};

TEST_F(TransitionCommandsTest, TransitionAndLightCommandsCheckTheirPages) {
  // A command that fails ends the script: one per run.
  const std::vector<uint32_t> before = snapshot();
  const std::pair<const char*, const char*> cases[] = {
      {"    pageTransition(0, 0, 3, 2, 64)\n", "err:pageTransition(3"},
      {"    pageTransition(256, 0, -1, 5, 0)\n", "err:pageTransition(-1"},
      {"    pageTransition(2, 0, 1, 1000, 64)\n", "err:pageTransition(1000"},
      {"    lightWorkPage(0x6CF6, 7, 2)\n", "err:lightWorkPage(7"},
      {"    lightWorkPage(0x1C053A, 0, -2, 5)\n", "err:lightWorkPage(-2"},
  };
  for (const auto& [statement, line] : cases) {
    ScriptRun run = runScript(statement);
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_TRUE(run.logHas(line)) << statement << run.logText();
  }
  EXPECT_TRUE(snapshot() == before);

  // With three arguments the light adds colour 0: a plain copy; the grey tint takes the colour.
  ScriptRun light = runScript(
      "    lightWorkPage(0x6CF6, 0, 2)\n"
      "    lightWorkPage(0x1C053A, 0, 1, 0x01010101)\n"
      "    pageTransition(0, 2, 0, 2, 128, 0)\n");
  EXPECT_SCRIPT_OK(light);
  for (int y = 0; y < kPageHeight; y += 7)
    for (int x = 0; x < kPageWidth; x += 5) {
      ASSERT_EQ(px(2, x, y), px(0, x, y));
      const uint32_t g = std::min<uint32_t>(((px(0, x, y) >> 8) & 0xFF) + 1, 255);
      ASSERT_EQ(px(1, x, y), g * 0x01010101u);
    }
}

TEST_F(TransitionCommandsTest, SetAlphaWorkPageTakesOnlyAWholeEightBitPlane) {
  // Images made here are freed with the cell table after each run, so those runs are not
  // held to an unchanged arena.
  auto makePlane = [](int n, int16_t depth, int32_t w, int32_t h) {
    ASSERT_EQ(newCellImage(n, w, h), 0);
    Grp g = grpAt(cellBlock(n));
    g.depth = depth;
    std::memcpy(cellBlock(n), &g, sizeof g);
    for (int64_t i = 0; i < int64_t(w) * h; ++i) cellBlock(n)[kGrpHeaderSize + i] = uint8_t(i % 251);
  };
  const std::vector<uint32_t> before = snapshot();
  const std::pair<const char*, const char*> cases[] = {
      {"    setAlphaWorkPage(1, 1)\n", "cell(1"},  // depth 32
      {"    setAlphaWorkPage(1, 2)\n", "cell(2"},  // too few rows
      {"    setAlphaWorkPage(1, 3)\n", "cell(3"},  // rows of 600
      {"    setAlphaWorkPage(1, 4)\n", "cell(4"},  // empty
      {"    setAlphaWorkPage(1, -4)\n", "cell(-4"},
      {"    setAlphaWorkPage(4, 0)\n", "err:setAlphaWorkPage(4"},
  };
  for (const auto& [statement, line] : cases) {
    makePlane(1, 32, 800, 600);
    makePlane(2, 8, 800, 500);
    makePlane(3, 8, 600, 800);
    ScriptRun run = runScript(statement);
    EXPECT_TRUE(run.logHas(line)) << line << "\n" << run.logText();
  }
  EXPECT_TRUE(snapshot() == before);

  makePlane(0, 8, 800, 600);
  const uint32_t kept = px(1, 5, 5);
  ScriptRun ok = runScript("    setAlphaWorkPage(1, 0)\n");
  EXPECT_TRUE(ok.reachedEnd) << ok.logText();
  EXPECT_FALSE(ok.logHas("err:")) << ok.logText();
  EXPECT_EQ(px(1, 5, 5), (kept & 0x00FFFFFFu) | uint32_t((5 * 800 + 5) % 251) << 24);
  EXPECT_EQ(px(1, 799, 599) >> 24, uint32_t((599 * 800 + 799) % 251));
  EXPECT_TRUE(onlyWindowChanged(before, 1));
}

TEST_F(TransitionCommandsTest, FadeTableFormsAndTheRangeError) {
  fadeTables = FadeTable{};
  const std::vector<uint32_t> before = snapshot();
  // The short form with kind 17 does nothing; the rectangle form is cut to the page.
  ScriptRun run = runScript(
      "    fadeTable(17, 2, 0, 0x808080, 128)\n"
      "    fadeTable(0, 0, 1, 0, 255, 790, -60, 100, 70)\n"
      "    r = 1\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_TRUE(runScript("    fadeTable(0, 0, 9, 0, 255, 0, 0, 1, 1)\n").logHas("err:fadeTable(9"));
  EXPECT_TRUE(runScript("    fadeTable(1, 3, 0, 0, 255)\n").logHas("err:fadeTable(3"));
  ScriptRun range = runScript("    fadeTblOutOfRange(42)\n");
  EXPECT_TRUE(range.logHas("err:fadeTbl\xE7\xAF\x84\xE5\x9B\xB2\xE5\xA4\x96(42")) << range.logText();
  EXPECT_FALSE(range.reachedEnd);
  // The rectangle 790..889 x -48..9 of page 1 became black (kind 0 toward 0 at level 255, only
  // the blue table built: green and red tables still zero), nothing else changed.
  for (int y = -48; y < 648; ++y)
    for (int x = -112; x < 912; ++x) {
      const bool inside = x >= 790 && x < 890 && y < 10;
      const size_t i = workWindowOffset(1) / 4 + ptrdiff_t(y) * kWorkWidth + x;
      ASSERT_EQ(workBits[i], inside ? 0u : before[i]) << x << "," << y;
    }
  for (int p : {0, 2})
    for (int y = 0; y < kPageHeight; ++y) ASSERT_EQ(px(p, 0, y), before[workWindowOffset(p) / 4 + size_t(y) * kWorkWidth]);
}

}  // namespace
