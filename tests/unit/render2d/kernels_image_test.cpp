// The plain-image, 8-bit image, page-rectangle and transfer kernels: both flavours against a
// per-pixel reference on a page with canary rows, over random images, colours and rectangles
// clipped to the page with clipPageRect; the row marks of mode 15; the clipping helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel_flavours.h"
#include "kernel_streams.h"
#include "render2d/kernels.h"
#include "render2d/pixel_ops.h"
#include "tools/qmgrp/grp_encode.h"

namespace {

constexpr int kCanaryRows = 16;

// One page (648 rows of 1,024 pixels) and the 48 rows below its window (the next page's upper
// margin), between canary rows.
struct Page {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kPageRows + kMarginRows + 2 * kCanaryRows) * kPagePitch);
  uint32_t* window() { return px.data() + size_t(kCanaryRows + kMarginRows) * kPagePitch + kMarginColumns; }
  uint32_t& at(int x, int y) { return window()[ptrdiff_t(y) * kPagePitch + x]; }
};

// Where two pages first differ, as text.
std::string firstDifference(const Page& a, const Page& b) {
  for (size_t i = 0; i < a.px.size(); ++i)
    if (a.px[i] != b.px[i])
      return "first difference at page row " + std::to_string(int(i / kPagePitch) - kCanaryRows) + " column " +
             std::to_string(i % kPagePitch) + ": " + std::to_string(a.px[i]) + " vs " + std::to_string(b.px[i]);
  return "equal";
}

uint32_t perLane(uint32_t d, uint32_t s, const std::function<uint8_t(int, uint8_t, uint8_t)>& f) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(f(i, pixelByte(d, i), pixelByte(s, i))) << (8 * i);
  return r;
}

enum Kind {
  copyRect, blendPlane, alphaColour, toneAlpha, ownAlpha, addColour, subColour, blendRect,  // plain images
  pal8, pal8Add, pal8Sub, pal8Blend,                                                         // 8-bit images
  fill, add, sub, xorRect, blendValue,                                                       // solid rectangles
  workRect,                                                                                  // transfer
};
const char* const kindNames[] = {"copyGrpRect", "blendPlaneRect", "drawGrpAlphaColor", "drawGrpToneAlpha",
                                 "drawGrpAlpha", "addColorGrpRect", "subColorGrpRect", "blendGrpRect", "draw8",
                                 "draw8Add", "draw8Sub", "draw8Blend", "fillPageRect", "addPageRect",
                                 "subPageRect", "xorPageRect", "blendPageRect", "copyWorkRect"};

// The reference result of one pixel: d the page, s the source pixel (palette colour for 8-bit
// images, the value for solid rectangles), c the colour.
uint32_t reference(Kind k, uint32_t d, uint32_t s, uint32_t c) {
  const uint8_t sA = pixelByte(s, 3), cA = pixelByte(c, 3);
  switch (k) {
    case copyRect:
    case pal8:
    case fill:
    case workRect:
      return s;
    case blendPlane:
    case blendRect:
    case pal8Blend:
      return perLane(d, s, [&](int i, uint8_t dd, uint8_t ss) { return blend7Lane(dd, ss, pixelByte(c, i)); });
    case alphaColour:
      if (sA == 0) return d;
      return perLane(d, s, [&](int i, uint8_t dd, uint8_t ss) {
        // The scaled colour is a whole 16-bit lane, not narrowed before the blend.
        const uint16_t scaled = scale7Lane(ss, pixelByte(c, i)), weight = uint8_t(scale7Lane(sA, cA));
        const int16_t product = int16_t(uint16_t(uint16_t(scaled - dd) * weight));
        return narrowLane(uint16_t(dd + (product >> 7)));
      });
    case toneAlpha:
      return perLane(d, s, [&](int i, uint8_t dd, uint8_t ss) {
        int16_t t = i == 3 ? int16_t(2 * cA) : toneOffsetLane(pixelByte(c, i));
        return blend7Lane(dd, toneShiftLane(ss, t), scale7Lane(sA, cA));
      });
    case ownAlpha:
      return perLane(d, s, [&](int, uint8_t dd, uint8_t ss) { return blend7Lane(dd, ss, sA); });
    case addColour:
    case pal8Add:
      return perLane(d, s, [&](int i, uint8_t, uint8_t ss) { return satAddByte(ss, pixelByte(c, i)); });
    case subColour:
    case pal8Sub:
      return perLane(d, s, [&](int i, uint8_t, uint8_t ss) { return satSubByte(ss, uint8_t(255 - pixelByte(c, i))); });
    case add:
      return perLane(d, s, [](int, uint8_t dd, uint8_t ss) { return satAddByte(dd, ss); });
    case sub:
      return perLane(d, s, [](int, uint8_t dd, uint8_t ss) { return satSubByte(dd, ss); });
    case xorRect:
      return d ^ s;
    case blendValue:
      return perLane(d, s, [&](int, uint8_t dd, uint8_t ss) { return blend7Lane(dd, ss, sA); });
  }
  return d;
}

// Runs kernel k of one flavour for the clipped rectangle r.
void run(const ImageKernels& K, Kind k, Page& page, const PageRect& r, const std::vector<uint8_t>& image,
         const std::vector<uint32_t>& surface, uint32_t c) {
  uint32_t* d = pagePixel(page.window(), r.x, r.y);
  const uint8_t* g = image.data();
  const int W = grpAt(g).width;
  const uint8_t* pixels = g + kGrpHeaderSize + (size_t(r.sy) * W + r.sx) * 4;
  switch (k) {
    case copyRect: K.copyGrpRect(d, g, r.sx, r.sy, r.w, r.h); break;
    case blendPlane: K.blendPlaneRect(d, pixels, 4 * W, r.w, r.h, c); break;
    case alphaColour: K.drawGrpAlphaColor(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case toneAlpha: K.drawGrpToneAlpha(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case ownAlpha: K.drawGrpAlpha(d, pixels, 4 * W, r.w, r.h); break;
    case addColour: K.addColorGrpRect(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case subColour: K.subColorGrpRect(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case blendRect: K.blendGrpRect(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case pal8: K.draw8(d, g, r.sx, r.sy, r.w, r.h); break;
    case pal8Add: K.draw8Add(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case pal8Sub: K.draw8Sub(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case pal8Blend: K.draw8Blend(d, g, r.sx, r.sy, r.w, r.h, c); break;
    case fill: K.fillPageRect(d, r.w, r.h, c); break;
    case add: K.addPageRect(d, r.w, r.h, c); break;
    case sub: K.subPageRect(d, r.w, r.h, c); break;
    case xorRect: K.xorPageRect(d, r.w, r.h, c); break;
    case blendValue: K.blendPageRect(d, r.w, r.h, c); break;
    case workRect: K.copyWorkRect(d, surface.data(), r.sy, r.sx, r.w, r.h); break;
  }
}

class ImageKernelsTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ImageKernelsTest, MatchAcrossFlavoursAndTheReference) {
  const Kind k = GetParam();
  streams::Rng rng(900 + unsigned(k));
  const bool eightBit = k >= pal8 && k <= pal8Blend, solid = k >= fill && k <= blendValue;
  Page start;
  for (uint32_t& p : start.px) p = uint32_t(rng());
  std::vector<uint32_t> surface(size_t(kPagePitch) * 700);  // a 1,024-pixel-wide source surface
  for (uint32_t& p : surface) p = uint32_t(rng());
  for (int t = 0; t < 24; ++t) {
    const bool inModel = t % 2 == 0;
    const int W = streams::uniform(rng, 1, 300), H = streams::uniform(rng, 1, 200);
    std::vector<uint32_t> pixels(size_t(W) * H), colours(256);
    std::vector<uint8_t> indices(size_t(W) * H);
    for (uint32_t& p : pixels) p = (uint32_t(rng()) & 0x00FFFFFF) | uint32_t(streams::weightByte(rng, inModel)) << 24;
    for (uint32_t& p : colours) p = uint32_t(rng());
    for (uint8_t& i : indices) i = uint8_t(rng());
    const std::vector<uint8_t> image = eightBit ? encodePalImage(colours, GrpImage8{W, H, indices})
                                                : encodePlain32(GrpImage32{W, H, pixels});
    const uint32_t c = streams::colourWord(rng, inModel);
    // Rectangles anywhere around the page, often past its edges, from any source offset.
    PageRect r{streams::uniform(rng, kPageLeft - 200, kPageRight), streams::uniform(rng, kPageTop - 150, kPageBottom),
               streams::uniform(rng, -20, W), streams::uniform(rng, -20, H), streams::uniform(rng, 0, 320),
               streams::uniform(rng, 0, 220)};
    if (k == workRect) {
      r.sx = streams::uniform(rng, 0, 600);
      r.sy = streams::uniform(rng, 0, 400);
    }
    const bool limited = !solid && k != workRect;
    if (!clipPageRect(r, limited ? W : -1, limited ? H : -1)) continue;
    ASSERT_TRUE(pageRectInside(r.x, r.y, r.w, r.h));
    if (limited) {
      ASSERT_TRUE(r.sx >= 0 && r.sy >= 0 && r.sx + r.w <= W && r.sy + r.h <= H);
    }

    Page portable = start, sse2 = start, expected = start;
    run(imageKernels, k, portable, r, image, surface, c);
    run(kernels_sse2::imageKernels, k, sse2, r, image, surface, c);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const int sx = r.sx + x, sy = r.sy + y;
        uint32_t s = solid ? c
                     : eightBit ? colours[indices[size_t(sy) * W + sx]]
                     : k == workRect ? surface[size_t(sy) * kPagePitch + sx]
                                     : pixels[size_t(sy) * W + sx];
        uint32_t& d = expected.at(r.x + x, r.y + y);
        d = reference(k, d, s, c);
      }
    SCOPED_TRACE("trial " + std::to_string(t) + " rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                 std::to_string(r.w) + "x" + std::to_string(r.h) + " from " + std::to_string(r.sx) + "," +
                 std::to_string(r.sy) + " of " + std::to_string(W) + "x" + std::to_string(H));
    ASSERT_TRUE(portable.px == sse2.px) << "portable vs SSE2, " << firstDifference(portable, sse2);
    ASSERT_TRUE(portable.px == expected.px) << "portable vs reference, " << firstDifference(portable, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ImageKernelsTest, ::testing::Range(copyRect, Kind(workRect + 1)),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(kindNames[info.param]); });

// The full-window 8-bit kernels draw the 800x600 region at (sx, sy) of a large image, exactly
// as the rectangle kernels of the same mode.
TEST(ImageKernels, FullWindowPaletteKernelsDrawTheScrolledRegion) {
  streams::Rng rng(31);
  const int W = 840, H = 620;
  std::vector<uint32_t> colours(256);
  std::vector<uint8_t> indices(size_t(W) * H);
  for (uint32_t& p : colours) p = uint32_t(rng());
  for (uint8_t& i : indices) i = uint8_t(rng());
  const std::vector<uint8_t> image = encodePalImage(colours, GrpImage8{W, H, indices});
  Page start;
  for (uint32_t& p : start.px) p = uint32_t(rng());
  const uint32_t c = 0x40804020;
  for (int mode = 0; mode < 4; ++mode) {
    for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
      Page screen = start, rect = start;
      const int sx = 37, sy = 19;
      const uint8_t* g = image.data();
      switch (mode) {
        case 0: K->draw8Screen(screen.window(), g, sx, sy); K->draw8(rect.window(), g, sx, sy, 800, 600); break;
        case 1: K->draw8ScreenAdd(screen.window(), g, sx, sy, c); K->draw8Add(rect.window(), g, sx, sy, 800, 600, c); break;
        case 2: K->draw8ScreenSub(screen.window(), g, sx, sy, c); K->draw8Sub(rect.window(), g, sx, sy, 800, 600, c); break;
        default: K->draw8ScreenBlend(screen.window(), g, sx, sy, c); K->draw8Blend(rect.window(), g, sx, sy, 800, 600, c); break;
      }
      EXPECT_EQ(screen.px, rect.px) << "mode " << mode;
      if (mode == 0) {
        EXPECT_EQ(screen.at(0, 0), colours[indices[size_t(sy) * W + sx]]);
        EXPECT_EQ(screen.at(799, 599), colours[indices[size_t(sy + 599) * W + sx + 799]]);
        EXPECT_EQ(screen.at(800, 0), start.at(800, 0));
        EXPECT_EQ(screen.at(-1, 0), start.at(-1, 0));
      }
    }
  }
}

// Palette colours drawn by draw8Sub with colour 0xFFFFFFFF stay as they are; with colour 0 they
// become black with alpha 0. subColorGrpRect with 0x00FFFFFF clears every alpha byte.
TEST(ImageKernels, ComplementColoursOnTheEdges) {
  const std::vector<uint32_t> colours = {0x80C0FFEE, 0x01020304};
  const std::vector<uint8_t> image = encodePalImage(colours, GrpImage8{2, 1, {0, 1}});
  const std::vector<uint8_t> plain = encodePlain32(GrpImage32{2, 1, {0x80C0FFEE, 0xFF020304}});
  for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
    Page page;
    K->draw8Sub(page.window(), image.data(), 0, 0, 2, 1, 0xFFFFFFFF);
    EXPECT_EQ(page.at(0, 0), 0x80C0FFEEu);
    EXPECT_EQ(page.at(1, 0), 0x01020304u);
    K->draw8Sub(page.window(), image.data(), 0, 0, 2, 1, 0);
    EXPECT_EQ(page.at(0, 0), 0u);
    EXPECT_EQ(page.at(1, 0), 0u);
    K->subColorGrpRect(page.window(), plain.data(), 0, 0, 2, 1, 0x00FFFFFF);
    EXPECT_EQ(page.at(0, 0), 0x00C0FFEEu);
    EXPECT_EQ(page.at(1, 0), 0x00020304u);
  }
}

// copyGrpRect of a 3-pixel-wide rectangle copies all three pixels of each row from the image's
// successive rows; grabPageRect reads them back; a width of 0 draws nothing.
TEST(ImageKernels, OddWidthsAndTheGrabRoundTrip) {
  GrpImage32 src{5, 3, {}};
  for (uint32_t i = 0; i < 15; ++i) src.pixels.push_back(0x11000000u * (i + 1) + i);
  const std::vector<uint8_t> image = encodePlain32(src);
  for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
    Page page;
    K->copyGrpRect(pagePixel(page.window(), 10, 20), image.data(), 1, 0, 3, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(page.at(10 + x, 20 + y), src.pixels[size_t(y) * 5 + 1 + x]);
      EXPECT_EQ(page.at(13, 20 + y), 0u);
    }
    std::vector<uint8_t> grabbed = encodePlain32(GrpImage32{3, 2, std::vector<uint32_t>(6)});
    K->grabPageRect(pagePixel(page.window(), 10, 20), grabbed.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readU32(grabbed.data() + kGrpHeaderSize + 4 * i), src.pixels[size_t(i / 3) * 5 + 1 + i % 3]);
    Page untouched = page;
    K->fillPageRect(page.window(), 0, 10, 0xFFFFFFFF);
    K->fillPageRect(page.window(), 10, 0, 0xFFFFFFFF);
    EXPECT_EQ(page.px, untouched.px);
  }
}

// Mode 15's row marks: a fully transparent row is drawn once and then marked in the image; the
// next draw skips it without testing it, and a copy of the image shows the white mark.
TEST(ImageKernels, SkipRowsMarksTransparentRowsAndSkipsThem) {
  GrpImage32 src{4, 8, std::vector<uint32_t>(32)};
  for (int i = 0; i < 32; ++i) src.pixels[size_t(i)] = 0x80000000u | uint32_t(i * 0x010203);
  for (int x = 0; x < 4; ++x) src.pixels[size_t(5 * 4 + x)] = 0x00FFFFFFu;  // row 5: colour but no alpha
  for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
    std::vector<uint8_t> image = encodePlain32(src);
    uint8_t* pixels = image.data() + kGrpHeaderSize;
    Page page, before;
    K->drawGrpAlphaSkipRows(page.window(), image.data(), 0, 8, 0x80808080);
    EXPECT_EQ(readU32(pixels + 4 * 5 * 4), 0xFFFFFFFFu);
    for (int y = 0; y < 8; ++y)
      if (y != 5) {
        EXPECT_EQ(readU32(pixels + 4 * 4 * y), src.pixels[size_t(y) * 4]) << "row " << y;
      }
    EXPECT_EQ(page.at(1, 5), 0u);                   // transparent pixels are skipped
    EXPECT_EQ(page.at(1, 4), src.pixels[4 * 4 + 1]);  // opaque ones drawn as they are

    // Row 5 now holds opaque pixels after its mark: a second draw leaves the page there alone.
    for (int x = 1; x < 4; ++x) std::memcpy(pixels + 4 * (5 * 4 + x), "\x11\x22\x33\x80", 4);
    before = page;
    K->drawGrpAlphaSkipRows(page.window(), image.data(), 0, 8, 0x80808080);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(page.at(x, 5), before.at(x, 5));
    K->copyGrpRect(page.window(), image.data(), 0, 0, 4, 8);
    EXPECT_EQ(page.at(0, 5), 0xFFFFFFFFu);
  }
}

// drawGrpAlphaColor with B = G = R = 64 and A = 128 draws each visible pixel at half its
// colour values, blended by its own alpha.
TEST(ImageKernels, AlphaColourHalvesColours) {
  const std::vector<uint8_t> image = encodePlain32(GrpImage32{2, 1, {0x80C86432, 0x40FF0000}});
  for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
    Page page;
    K->drawGrpAlphaColor(page.window(), image.data(), 0, 0, 2, 1, 0x80404040);
    EXPECT_EQ(page.at(0, 0), 0x80643219u);
    EXPECT_EQ(page.at(1, 0), 0x203F0000u);  // half of 0x7F red at weight 64, alpha 0x40 at 64
  }
}

// The scaled colour stays a 16-bit lane into the blend: blue 255 scaled by 131 is 260, and
// blended at weight (128 * 64) >> 7 = 64 onto 0 gives (260 * 64) >> 7 = 130, not the 127 of a
// colour narrowed to 255 first.
TEST(ImageKernels, AlphaColourBlendsTheScaledColourUnnarrowed) {
  const std::vector<uint8_t> image = encodePlain32(GrpImage32{1, 1, {0x800000FF}});
  for (const ImageKernels* K : {&imageKernels, &kernels_sse2::imageKernels}) {
    Page page;
    K->drawGrpAlphaColor(page.window(), image.data(), 0, 0, 1, 1, 0x40000083);
    EXPECT_EQ(page.at(0, 0), 0x20000082u);  // alpha: 128 scaled by 64 is 64, blended at 64 gives 32
  }
}

struct ClipCase {
  PageRect in;
  int sourceW, sourceH;
  bool drawn;
  PageRect out;
};

TEST(ClipPageRect, CutsToThePageMarginsAndTheSource) {
  const ClipCase cases[] = {
      {{0, 0, 0, 0, 100, 100}, 100, 100, true, {0, 0, 0, 0, 100, 100}},
      {{850, 600, 0, 0, 100, 100}, 100, 100, true, {850, 600, 0, 0, 62, 48}},         // right and bottom margins
      {{-150, -60, 0, 0, 100, 100}, 100, 100, true, {-112, -48, 38, 12, 62, 88}},     // left and top margins
      {{0, 0, 90, 95, 100, 100}, 100, 100, true, {0, 0, 90, 95, 10, 5}},              // source ends first
      {{0, 0, -10, -5, 100, 100}, 100, 100, true, {10, 5, 0, 0, 90, 95}},             // before the source
      {{912, 0, 0, 0, 10, 10}, 100, 100, false, {}},                                   // past the right margin
      {{0, 0, 0, 0, 0, 10}, -1, -1, false, {}},                                        // empty
      {{-2000000000, -2000000000, 0, 0, 2147483647, 2147483647}, -1, -1, true, {-112, -48, 0, 0, 1024, 696}},
      {{0, 0, 0, 0, 2000000000, 10}, -1, -1, true, {0, 0, 0, 0, 912, 10}},
  };
  for (const ClipCase& c : cases) {
    PageRect r = c.in;
    ASSERT_EQ(clipPageRect(r, c.sourceW, c.sourceH), c.drawn) << c.in.x << "," << c.in.y;
    if (!c.drawn) continue;
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.w, c.out.w);
    EXPECT_EQ(r.h, c.out.h);
    if (c.sourceW >= 0) {
      EXPECT_EQ(r.sx, c.out.sx);
      EXPECT_EQ(r.sy, c.out.sy);
    }
  }
  EXPECT_TRUE(pageRectInside(-112, -48, 1024, 648));
  EXPECT_FALSE(pageRectInside(-113, 0, 10, 10));
  EXPECT_FALSE(pageRectInside(0, 600, 10, 49));
  EXPECT_FALSE(pageRectInside(0, 0, -1, 10));
}

}  // namespace
