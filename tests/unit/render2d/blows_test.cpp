// Blows, smears and page effects: both kernel flavours against a per-lane model over whole
// work areas with canary rows, the colour identities of the blows and smears, the smear draw
// modes through drawGrp, and the page effects of effect cells drawn from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effect_pages.h"
#include "kernel_flavours.h"
#include "platform/arena.h"
#include "render2d/draw_grp.h"
#include "render2d/page_effect.h"
#include "render2d/work_area.h"
#include "support/script_run.h"

namespace {

using effects_test::Surface;

// ---- The model: 16-bit lanes as ints, wrapped where the lanes wrap ------------------------

struct Lanes {
  // One int per byte of the pixel, from the low byte to the high byte.
  int v[4];
};
// Truncating to int16 reproduces the wrap of a 16-bit lane.
int16_t wrap(int v) { return int16_t(v); }
Lanes lanesOf(uint32_t p) { return {{int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)}}; }
uint32_t pixelOf(Lanes l) {
  uint32_t p = 0;
  // Each lane is wrapped and then clamped to 0..255: a lane of 300 gives 255, -1 gives 0, and
  // 65541 wraps to 5.
  for (int i = 0; i < 4; ++i) p |= uint32_t(std::clamp<int>(wrap(l.v[i]), 0, 255)) << (8 * i);
  return p;
}
// r + (((s - r) * c) >> 7) per lane.
Lanes stepTo(Lanes r, Lanes s, Lanes c) {
  Lanes n{};
  // The product is wrapped to 16 bits before the arithmetic shift. For r = 10, s = 200, c = 64:
  // 190 * 64 = 12160, and 12160 >> 7 = 95, so the result is 105. A weight of 0 keeps r; 128 gives
  // s, since 255 * 128 = 32640 still fits in 16 bits. Larger weights can wrap.
  for (int i = 0; i < 4; ++i) n.v[i] = wrap(r.v[i] + (wrap((s.v[i] - r.v[i]) * c.v[i]) >> 7));
  return n;
}
Lanes halfOf(Lanes a) {
  // This is an arithmetic shift, so a negative wrapped lane stays negative.
  for (int& v : a.v) v = wrap(v) >> 1;
  return a;
}
Lanes sumOf(Lanes a, Lanes b) {
  for (int i = 0; i < 4; ++i) a.v[i] = wrap(a.v[i] + b.v[i]);
  return a;
}
// d := blend7 (d, u, alpha lane of u).
uint32_t drawOnto(uint32_t d, Lanes u) { return pixelOf(stepTo(lanesOf(d), u, Lanes{{u.v[3], u.v[3], u.v[3], u.v[3]}})); }

struct Area {
  uint32_t* win;
  int x, y, w, h;
  // The offsets i and j may be -1 or w and h, reaching the ring of reference pixels just outside
  // the area.
  uint32_t& at(int i, int j) const { return win[ptrdiff_t(y + j) * kPagePitch + x + i]; }
};

void modelBlow(int kind, const Area& a, uint32_t colour) {
  const Lanes c = lanesOf(colour);
  // Each row carries a running value that starts from the pixel just outside the area on the side
  // the blow comes from, and every pixel moves toward itself from that value.
  auto along = [&](bool leftward) {
    for (int j = 0; j < a.h; ++j) {
      Lanes r = lanesOf(leftward ? a.at(a.w, j) : a.at(-1, j));
      for (int n = 0; n < a.w; ++n) {
        const int i = leftward ? a.w - 1 - n : n;
        r = stepTo(r, lanesOf(a.at(i, j)), c);
        a.at(i, j) = pixelOf(r);
      }
    }
  };
  // Each row steps from the already updated row on its upstream side. The first row uses the
  // unchanged reference row outside the area.
  auto across = [&](bool upward) {
    for (int n = 0; n < a.h; ++n) {
      const int j = upward ? a.h - 1 - n : n, from = upward ? j + 1 : j - 1;
      for (int i = 0; i < a.w; ++i) a.at(i, j) = pixelOf(stepTo(lanesOf(a.at(i, from)), lanesOf(a.at(i, j)), c));
    }
  };
  switch (kind) {
    case blowRightKind: along(false); break;
    case blowLeftKind: along(true); break;
    case blowDownKind: across(false); break;
    case blowUpKind: across(true); break;
    // Vertical runs the downward pass and then the upward pass over its result.
    case blowVerticalKind: across(false); across(true); break;
    case blowHorizontalKind:
      for (int j = 0; j < a.h; ++j) {
        Lanes r = lanesOf(a.at(-1, j));
        for (int i = 0; i < a.w; ++i) {
          r = stepTo(r, lanesOf(a.at(i, j)), c);
          a.at(i, -1) = pixelOf(halfOf(r));  // the scratch row above the area
        }
        // Unlike the leftward blow, this second pass starts from the area's own last pixel, not
        // the pixel to its right.
        r = lanesOf(a.at(a.w - 1, j));
        for (int i = a.w - 1; i >= 0; --i) {
          r = stepTo(r, lanesOf(a.at(i, j)), c);
          a.at(i, j) = pixelOf(sumOf(lanesOf(a.at(i, -1)), halfOf(r)));
        }
      }
      break;
    case blowDiagonalKind:
      // The first pass moves right and down, stepping from the average of the left running value
      // and the already updated pixel above. The second pass moves left and up, using the right
      // running value and the pixel below.
      for (int j = 0; j < a.h; ++j) {
        Lanes left = lanesOf(a.at(-1, j));
        for (int i = 0; i < a.w; ++i) {
          left = stepTo(halfOf(sumOf(left, lanesOf(a.at(i, j - 1)))), lanesOf(a.at(i, j)), c);
          a.at(i, j) = pixelOf(left);
        }
      }
      for (int j = a.h - 1; j >= 0; --j) {
        Lanes right = lanesOf(a.at(a.w, j));
        for (int i = a.w - 1; i >= 0; --i) {
          right = stepTo(halfOf(sumOf(right, lanesOf(a.at(i, j + 1)))), lanesOf(a.at(i, j)), c);
          a.at(i, j) = pixelOf(right);
        }
      }
      break;
  }
}

struct Image {
  int w, h;
  std::vector<uint32_t> px;
  Lanes at(int i, int j) const { return lanesOf(px[size_t(j) * w + i]); }
};

// Colour lanes are capped at 128, so every weight lies in 0..128. Modes 48 and 49 run along rows
// starting from a row end, 50 averages both directions, 51 and 52 run down or up columns, 53 to 56
// mix rows and columns, and each result is drawn onto the page by its own alpha lane.
void modelSmear(int mode, uint32_t* win, int x, int y, const Image& im, uint32_t* scratch, uint32_t colour) {
  Lanes k = lanesOf(colour);
  for (int& v : k.v) v = std::min(v, 128);
  const int w = im.w, h = im.h;
  auto page = [&](int i, int j) -> uint32_t& { return win[ptrdiff_t(y + j) * kPagePitch + x + i]; };
  // One running value per image column, used by the column modes.
  std::vector<Lanes> col = std::vector<Lanes>(size_t(w));
  auto startColumns = [&](int row) {
    for (int i = 0; i < w; ++i) col[i] = im.at(i, row);
  };
  // Column states live in the scratch row between steps.
  auto saveColumns = [&] {
    for (int i = 0; i < w; ++i) scratch[i] = pixelOf(col[i]);
  };
  switch (mode) {
    case 48:
    case 49:
      for (int j = 0; j < h; ++j) {
        Lanes v = im.at(mode == 49 ? 0 : w - 1, j);
        for (int n = 0; n < w; ++n) {
          const int i = mode == 49 ? n : w - 1 - n;
          v = stepTo(v, im.at(i, j), k);
          page(i, j) = drawOnto(page(i, j), v);
        }
      }
      break;
    case 50:
      for (int j = 0; j < h; ++j) {
        Lanes v = im.at(0, j);
        for (int i = 0; i < w; ++i) {
          v = stepTo(v, im.at(i, j), k);
          // The first pass leaves the page untouched. It only keeps half of what drawing would
          // give, which the second pass adds to its own half.
          scratch[i] = pixelOf(halfOf(lanesOf(drawOnto(page(i, j), v))));
        }
        v = im.at(w - 1, j);
        for (int i = w - 1; i >= 0; --i) {
          v = stepTo(v, im.at(i, j), k);
          page(i, j) = pixelOf(sumOf(lanesOf(scratch[i]), halfOf(lanesOf(drawOnto(page(i, j), v)))));
        }
      }
      break;
    case 51:
    case 52:
      startColumns(mode == 51 ? 0 : h - 1);
      for (int n = 0; n < h; ++n) {
        const int j = mode == 51 ? n : h - 1 - n;
        for (int i = 0; i < w; ++i) {
          col[i] = stepTo(col[i], im.at(i, j), k);
          page(i, j) = drawOnto(page(i, j), col[i]);
        }
      }
      // The final column states are part of the surface, so kernels must leave exactly the same
      // scratch row.
      saveColumns();
      break;
    case 53:
    case 54:
    case 55: {
      startColumns(0);
      auto row = [&](int j, bool leftward) {
        Lanes hs = im.at(leftward ? w - 1 : 0, j);
        for (int n = 0; n < w; ++n) {
          const int i = leftward ? w - 1 - n : n;
          const Lanes s = im.at(i, j);
          Lanes u;
          if (mode == 55) {
            u = stepTo(halfOf(sumOf(hs, col[i])), s, k);
            hs = col[i] = u;
          } else {
            col[i] = stepTo(col[i], s, k);
            if (mode == 54) {
              hs = stepTo(hs, s, k);
              u = halfOf(sumOf(hs, col[i]));
            } else {
              u = col[i];
            }
          }
          page(i, j) = drawOnto(page(i, j), u);
        }
      };
      // Row 0 seeds the columns and is drawn only in the leftward pass; the last row is drawn only
      // in the rightward pass.
      for (int j = 1; j < h; ++j) row(j, false);
      for (int j = h - 2; j >= 0; --j) row(j, true);
      saveColumns();
      break;
    }
    case 56: {
      startColumns(0);
      auto sweep = [&](int j, bool leftward, bool drawing) {
        Lanes hs = im.at(leftward ? w - 1 : 0, j);
        for (int n = 0; n < w; ++n) {
          const int i = leftward ? w - 1 - n : n;
          hs = col[i] = stepTo(halfOf(sumOf(hs, col[i])), im.at(i, j), k);
          if (drawing) page(i, j) = drawOnto(page(i, j), hs);
        }
      };
      // Each row is swept twice and only the second sweep draws. The downward run is followed by
      // an upward run over the same column states.
      for (int j = 0; j < h; ++j) {
        sweep(j, false, false);
        sweep(j, true, true);
      }
      for (int j = h - 1; j >= 0; --j) {
        sweep(j, true, false);
        sweep(j, false, true);
      }
      saveColumns();
      break;
    }
  }
}

// ---- Kernels against the model ------------------------------------------------------------

class BlowKernelsTest : public ::testing::TestWithParam<int> {};

TEST_P(BlowKernelsTest, BothFlavoursMatchTheModel) {
  const int kind = GetParam();
  // Seeding by kind makes each parameter's random data reproducible.
  std::mt19937 rng(12500 + unsigned(kind));
  for (int round = 0; round < 4; ++round) {
    Surface start;
    start.randomize(rng);
    // Round 0: the whole window; then random areas on page 1 with their reference ring on the
    // page; colours in the data model, then any bytes at all.
    Area a{nullptr, 0, 0, kPageWidth, kPageHeight};
    // Later areas are 1..300 by 1..200, placed so that their reference ring stays inside
    // kPageLeft..kPageRight and kPageTop..kPageBottom.
    if (round > 0) {
      a.w = 1 + int(rng() % 300);
      a.h = 1 + int(rng() % 200);
      a.x = kPageLeft + 1 + int(rng() % uint32_t(kPageRight - kPageLeft - a.w - 1));
      a.y = kPageTop + 1 + int(rng() % uint32_t(kPageBottom - kPageTop - a.h - 1));
    }
    uint32_t colour = rng();
    // In rounds 0 to 2 each lane is at most 0x7F + 1 = 0x80, so weights stay within 0..128. Round
    // 3 uses raw random weights.
    if (round < 3) colour = (colour & 0x7F7F7F7F) + 0x01010101u * (rng() % 2);
    Surface model = start, portable = start, sse2 = start;
    a.win = model.window(1);
    modelBlow(kind, a, colour);
    // Both flavours get a pointer to the area's first pixel, not to the window.
    blowKernels.blow[kind](pagePixel(portable.window(1), a.x, a.y), a.w, a.h, colour);
    kernels_sse2::blowKernels.blow[kind](pagePixel(sse2.window(1), a.x, a.y), a.w, a.h, colour);
    // The whole surfaces are compared, so any write outside the area, margins included, is caught
    // as well as wrong values inside it.
    EXPECT_TRUE(portable.px == model.px) << "blow " << kind << " round " << round << ": "
                                         << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "blow " << kind << " round " << round << ": "
                                        << effects_test::firstDifference(sse2, portable);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlowKernelsTest, ::testing::Range(0, int(kBlowKinds)));

class SmearKernelsTest : public ::testing::TestWithParam<int> {};

TEST_P(SmearKernelsTest, BothFlavoursMatchTheModel) {
  const int mode = GetParam();
  std::mt19937 rng(12548 + unsigned(mode));
  for (int round = 0; round < 3; ++round) {
    Surface start;
    start.randomize(rng);
    Image im{round == 0 ? kPageWidth : 1 + int(rng() % 200), round == 0 ? kPageHeight : 1 + int(rng() % 150), {}};
    im.px.resize(size_t(im.w) * im.h);
    // Alpha lanes lie in 0..128, and the colour lanes lie anywhere in 0..255.
    for (uint32_t& v : im.px) v = (rng() & 0x00FFFFFFu) | (rng() % 129) << 24;
    const int x = round == 0 ? 0 : kPageLeft + int(rng() % uint32_t(kPageRight - kPageLeft - im.w));
    const int y = round == 0 ? 0 : kPageTop + int(rng() % uint32_t(kPageBottom - kPageTop - im.h));
    const uint32_t colour = rng();
    Surface model = start, portable = start, sse2 = start;
    // The scratch row is the row just above window 1, starting at its left margin.
    auto scratch = [](Surface& s) { return s.window(1) - kPagePitch - kMarginColumns; };
    modelSmear(mode, model.window(1), x, y, im, scratch(model), colour);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(im.px.data());
    // The smear table is indexed from mode 48, and the source stride is 4 * width bytes.
    blowKernels.smear[mode - 48](pagePixel(portable.window(1), x, y), bytes, 4 * im.w, im.w, im.h, scratch(portable), colour);
    kernels_sse2::blowKernels.smear[mode - 48](pagePixel(sse2.window(1), x, y), bytes, 4 * im.w, im.w, im.h, scratch(sse2),
                                              colour);
    EXPECT_TRUE(portable.px == model.px) << "mode " << mode << " round " << round << ": "
                                         << effects_test::firstDifference(portable, model);
    EXPECT_TRUE(sse2.px == portable.px) << "mode " << mode << " round " << round << ": "
                                        << effects_test::firstDifference(sse2, portable);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SmearKernelsTest, ::testing::Range(48, 57));

// ---- Identities on the engine's pages -----------------------------------------------------

class PageEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    ASSERT_EQ(initWorkArea(), 0);
    std::mt19937 rng(125);
    // Fixed seed 125, so every test starts from the same random work area.
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i) workBits[i] = rng();
  }
  void TearDown() override { freeWorkArea(); }
  // Coordinates are relative to page p's window; negative ones reach into its margins.
  static uint32_t& px(int p, int x, int y) { return workPageWindow(p)[ptrdiff_t(y) * kWorkWidth + x]; }
  static std::vector<uint32_t> snapshot() { return std::vector<uint32_t>(workBits, workBits + size_t(kWorkWidth) * kWorkHeight); }
  static uint32_t was(const std::vector<uint32_t>& s, int p, int x, int y) {
    // workWindowOffset is a byte offset, hence the division by 4 to index words.
    return s[workWindowOffset(p) / 4 + ptrdiff_t(y) * kWorkWidth + x];
  }
  static EffectRecord record(uint32_t key, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
    // The key is followed by up to three parameters; the remaining words are 0.
    return EffectRecord{{int32_t(key), p1, p2, p3, 0, 0, 0, 0}};
  }
};

TEST_F(PageEffectTest, ColourIdentitiesOfTheBlows) {
  // Weights 128 leave the window as it was; weights 0 spread each row's first pixel.
  std::vector<uint32_t> before = snapshot();
  EXPECT_EQ(applyPageEffect(record(EffectKeyBlow, int32_t(BlowKeyRight), int32_t(0x80808080)), 0, 0, 1, 0, 0), 0);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(px(1, x, y), was(before, 1, x, y));
  EXPECT_EQ(px(1, -1, 5), px(1, 0, 5));  // the border was extended first
  EXPECT_EQ(px(1, 5, 600), px(1, 5, 599));
  // With weight 0 the running value never moves off its start. That start is the extended border
  // pixel, equal to column 0, so the whole row becomes column 0.
  EXPECT_EQ(applyPageEffect(record(EffectKeyBlow, int32_t(BlowKeyRight), 0), 0, 0, 1, 0, 0), 0);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(px(1, x, y), was(before, 1, 0, y));

  // The two-way horizontal blow at 128 lowers every odd byte by one.
  before = snapshot();
  // At 128 each pass returns the pixel itself, and summing two halves drops each lane's lowest
  // bit: 0x35 gives 0x1A + 0x1A = 0x34.
  EXPECT_EQ(applyPageEffect(record(EffectKeyBlow, int32_t(BlowKeyRL), int32_t(0x80808080)), 0, 0, 2, 0, 0), 0);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) ASSERT_EQ(px(2, x, y), was(before, 2, x, y) & 0xFEFEFEFEu);

  // The option supplies the direction of a boxblw whose word 1 is 0: upward, from the row
  // below the area, with the drawing colour's weights.
  before = snapshot();
  // The area is 10 x 4 at (100, 50) on page 0. A drawing colour of 0 gives weight 0, so every
  // pixel takes the value of row 54 just below the area.
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, 0, 10, 4), 100, 50, 0, BlowKeyUp, 0), 0);
  for (int y = 50; y < 54; ++y)
    for (int x = 100; x < 110; ++x) ASSERT_EQ(px(0, x, y), was(before, 0, x, 54));
  EXPECT_EQ(px(0, 99, 50), was(before, 0, 99, 50));
  EXPECT_EQ(px(0, 110, 50), was(before, 0, 110, 50));
}

TEST_F(PageEffectTest, KeysRectanglesAndRefusedAreas) {
  const std::vector<uint32_t> before = snapshot();
  EXPECT_EQ(applyPageEffect(record(EffectKeyNull), 0, 0, 0, 0, 0), 0);
  // The null key does nothing and returns 0; an unknown key returns -1.
  EXPECT_EQ(applyPageEffect(record(1), 0, 0, 0, 0, 0), -1);
  // A boxblw area whose reference ring would leave the page, and empty areas, change nothing.
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, int32_t(BlowKeyDown), 10, 10), -112, 0, 0, 0, 0), 0);
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, int32_t(BlowKeyUp), 10, 10), 0, 638, 0, 0, 0), 0);
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, int32_t(BlowKeyLeft), 0, 10), 5, 5, 0, 0, 0), 0);
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, int32_t(BlowKeyLeft), 10, -3), 5, 5, 0, 0, 0), 0);
  EXPECT_EQ(applyPageEffect(record(EffectKeyBoxblw, int32_t(BlowKeyRight), 0x7FFFFFFF, 0x7FFFFFFF), 5, 5, 0, 0, 0), 0);
  // The accepted area -111, -47, 1022 x 694 has its ring exactly on the page's edge. Moving any
  // edge out by one is refused with -2.
  EXPECT_EQ(blowPageArea(2, -112, -47, 1022, 694, BlowKeyRlDu, 0x40404040), -2);
  EXPECT_EQ(blowPageArea(2, -111, -48, 1022, 694, BlowKeyRlDu, 0x40404040), -2);
  EXPECT_EQ(blowPageArea(2, -111, -47, 1023, 694, BlowKeyRlDu, 0x40404040), -2);
  EXPECT_EQ(blowPageArea(2, -111, -47, 1022, 695, BlowKeyRlDu, 0x40404040), -2);
  EXPECT_EQ(blowPageArea(0, INT32_MIN, INT32_MIN, 10, 10, BlowKeyDown, 0x40404040), -2);
  EXPECT_EQ(blowPageArea(0, INT32_MAX, 5, INT32_MAX, 10, BlowKeyDown, 0x40404040), -2);
  // An unknown direction returns -1 instead.
  EXPECT_EQ(blowPageArea(0, 0, 0, 10, 10, 12345, 0x40404040), -1);
  EXPECT_TRUE(snapshot() == before);
  // The largest area: everything but the outermost ring of page 2, its last row the last row
  // of the work area.
  EXPECT_EQ(blowPageArea(2, -111, -47, 1022, 694, BlowKeyRlDu, 0x40404040), 0);
  EXPECT_FALSE(snapshot() == before);
  // Every word before the area's first row, including page 2's top ring row and everything above
  // it, must be unchanged.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + workWindowOffset(2) / 4 - kMarginColumns - (kMarginRows - 1) * kWorkWidth,
                         workBits));

  // A rectangle effect reaching past the page is clipped to it.
  SetUp();
  const std::vector<uint32_t> start = snapshot();
  // The 500 x 500 box at (700, 400) on page 1 is clipped to columns 700..911 and rows 400..647.
  // Everything else, margins included, keeps its old value.
  EXPECT_EQ(applyPageEffect(record(EffectKeyBox, 0x11223344, 500, 500), 700, 400, 1, 0, 0), 0);
  for (int y = -48; y < 648; ++y)
    for (int x = -112; x < 912; ++x) {
      const bool inside = x >= 700 && y >= 400;
      ASSERT_EQ(px(1, x, y), inside ? 0x11223344u : was(start, 1, x, y)) << x << "," << y;
    }
  EXPECT_TRUE(std::equal(workBits, workBits + workWindowOffset(1) / 4 - kMarginRows * kWorkWidth - kMarginColumns,
                         start.begin()));
}

TEST_F(PageEffectTest, SmearModesDrawWholeImagesOnlyAndKeepTheirIdentities) {
  // A 3 x 2 plain image, alpha 128 everywhere, drawn in mode 49 with colour 0: every pixel of
  // a row becomes the row's first pixel; with 0x80808080 the image itself; mode 51 draws the
  // first row unsmeared.
  std::vector<uint8_t> image(kGrpHeaderSize + 4 * 6);
  Grp g{};
  g.width = 3;
  g.height = 2;
  g.grpType = grpPlain;
  g.depth = 32;
  std::memcpy(image.data(), &g, sizeof g);
  const uint32_t pixels[6] = {0x80102030u, 0x80405060u, 0x80708090u, 0x80A0B0C0u, 0x80D0E0F0u, 0x80123456u};
  std::memcpy(image.data() + kGrpHeaderSize, pixels, sizeof pixels);
  uint32_t* win = workPageWindow(0);
  EXPECT_EQ(drawGrpOnPage(win, image.data(), 10, 10, 49, 0), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(px(0, 10 + i, 10), pixels[0]);
    EXPECT_EQ(px(0, 10 + i, 11), pixels[3]);
  }
  EXPECT_EQ(drawGrpOnPage(win, image.data(), 20, 20, 49, 0x80808080u), 0);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(px(0, 20 + i, 20 + j), pixels[j * 3 + i]);
  // Mode 51's columns start from row 0 itself, so the first row steps to its own value whatever
  // the weight.
  EXPECT_EQ(drawGrpOnPage(win, image.data(), 30, 30, 51, 0x20202020u), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(px(0, 30 + i, 30), pixels[i]);
  // An image that does not lie on the page whole is not smeared at all.
  g.width = 200;
  g.height = 60;
  std::vector<uint8_t> wide(kGrpHeaderSize + 4 * 200 * 60, 0x40);
  std::memcpy(wide.data(), &g, sizeof g);
  const std::vector<uint32_t> before = snapshot();
  // The 200 x 60 image at x = 750 ends past column 911, and at y = 599 it ends past row 647. Both
  // calls return 0 but draw nothing.
  EXPECT_EQ(drawGrpOnPage(win, wide.data(), 750, 100, 50, 0x40404040u), 0);
  EXPECT_EQ(drawGrpOnPage(win, wide.data(), 100, 599, 53, 0x40404040u), 0);
  EXPECT_EQ(drawGrpOnPage(win, wide.data(), -113, 0, 56, 0x40404040u), -1);  // its corner is off the page
  EXPECT_TRUE(snapshot() == before);
  // 712 + 200 and 588 + 60 end exactly at column 911 and row 647.
  EXPECT_EQ(drawGrpOnPage(win, wide.data(), 712, 588, 56, 0x40404040u), 0);  // the last place it fits
  EXPECT_FALSE(snapshot() == before);
}

TEST_F(PageEffectTest, EffectCellsDrawnFromScripts) {
  ScriptRun run = runScript(
      "    cellEffect(3, 0xEBAF, 0x01020304, 4, 4)\n"  // rectFill
      "    drawCell(2, 3, 10, 20)\n"
      "    cellEffect(4, 0x23DAF7, 0x1234, 0x80808080)\n"  // blow in an unknown direction
      "    drawCell(2, 4, 0, 0)\n"
      "    cellEffect(5, 0xDF9A21AF, 0, 4, 4)\n"  // boxblw, no direction
      "    drawCell(2, 5, 0, 0, 0x777)\n"
      "    cellEffect(6, 0x190BAB)\n"
      "    drawCell(2, 6, 0, 0)\n"
      "    r = 1\n");
  EXPECT_SCRIPT_OK(run);
  // Both effect cells with an unusable direction are reported in the log as errors, and the script
  // still finishes.
  EXPECT_TRUE(run.logHas("err:blow[")) << run.logText();
  EXPECT_TRUE(run.logHas("err:boxblw[")) << run.logText();
  for (int y = 20; y < 24; ++y)
    for (int x = 10; x < 14; ++x) EXPECT_EQ(px(2, x, y), 0x01020304u);
  // The fill covers exactly 4 columns from x = 10, so column 14 is untouched.
  EXPECT_NE(px(2, 14, 20), 0x01020304u);
}

}  // namespace
