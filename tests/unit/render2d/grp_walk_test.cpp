// toneGrp and filterGrpChips over tables and groups, and blitGrpToPlane into plain images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "grp.h"
#include "render2d/chip_map.h"
#include "render2d/draw_grp.h"
#include "render2d/grp_walk.h"
#include "render2d/kernels.h"
#include "tools/qmgrp/grp_encode.h"

namespace {

struct Page {
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(kPagePitch) * (kPageRows + kMarginRows), 0);
  uint32_t* window() { return bits.data() + size_t(kMarginRows) * kPagePitch + kMarginColumns; }
  uint32_t& at(int x, int y) { return bits[size_t(y + kMarginRows) * kPagePitch + size_t(x + kMarginColumns)]; }
};

// The curve that inverts blue, green and red.
GrpBytes negativeCurve() {
  std::vector<uint32_t> entries(256);
  for (uint32_t i = 0; i < 256; ++i) entries[i] = (255 - i) * 0x010101u;
  return encodeToneCurve(entries);
}

uint32_t negated(uint32_t p) { return p ^ 0x00FFFFFFu; }

// Table entries and group parts: (image bytes, its position inside the whole image).
uint8_t* entry(GrpBytes& container, uint32_t i) {
  return container.data() + grpEntryPos(container.data(), uint32_t(grpAt(container.data()).width), i);
}

const GrpImage32 kSpriteA{3, 1, {0x80102030, 0x40FF0080, 0x80000000}};
const GrpImage32 kSpriteB{1, 2, {0x80ABCDEF, 0x80010203}};

GrpImage32 negatedImage(GrpImage32 image) {
  for (uint32_t& p : image.pixels) p = negated(p);
  return image;
}

// What a sprite draws at (0, 0) of a black page in mode 0.
std::vector<uint32_t> drawn(uint8_t* sprite) {
  Page page;
  EXPECT_EQ(drawGrpOnPage(page.window(), sprite, 0, 0, 0, 0), 0);
  return page.bits;
}

GrpBytes chipMap(uint32_t pixel) {
  return encodeChipMap32({GrpImage32{2, 2, {pixel, pixel, pixel, pixel}}}, 2, {}, 0, 0);
}

uint32_t chipPixel(const GrpBytes& map) {
  Page page;
  EXPECT_EQ(drawChipMapLayer(map.data(), page.window(), 0, 0, 0), 1);
  return page.at(1, 1);
}

TEST(ToneGrp, PalettesSpritesAndChipsOfATableAndItsGroups) {
  GrpBytes palette = encodePalette({0x80102030, 0x00FFFFFF});
  GrpBytes plain = encodePlain32(GrpImage32{1, 1, {0x80102030}});
  GrpBytes innerPalette = encodePalette({0x80102030});
  GrpBytes image = encodeTable({palette, encodeGroup({encodeRle32(kSpriteA), encodeRle32(kSpriteB), plain}),
                                plain, encodeTable({innerPalette}), chipMap(0xFF102030)});
  const GrpBytes curve = negativeCurve();
  const GrpBytes before = image;
  EXPECT_EQ(toneGrp(image.data(), curve.data()), 0);

  // The palette part: colours mapped, alpha kept.
  EXPECT_EQ(readU32(entry(image, 0) + 32), 0x80EFDFCFu);
  EXPECT_EQ(readU32(entry(image, 0) + 36), 0x00000000u);
  // Both sprites of the group: their pixels mapped, their run headers intact.
  GrpBytes group(entry(image, 1), entry(image, 1) + (entry(image, 2) - entry(image, 1)));
  GrpBytes wantA = encodeRle32(negatedImage(kSpriteA)), wantB = encodeRle32(negatedImage(kSpriteB));
  EXPECT_EQ(drawn(entry(group, 0)), drawn(wantA.data()));
  EXPECT_EQ(drawn(entry(group, 1)), drawn(wantB.data()));
  // Plain images are left alone, in the group and in the table; a table inside the table is
  // not entered.
  EXPECT_EQ(readU32(entry(group, 2) + 32), 0x80102030u);
  EXPECT_EQ(readU32(entry(image, 2) + 32), 0x80102030u);
  GrpBytes inner(entry(image, 3), entry(image, 4));
  EXPECT_EQ(readU32(entry(inner, 0) + 32), 0x80102030u);
  // The chip map: every chip pixel mapped.
  GrpBytes map(entry(image, 4), image.data() + image.size());
  EXPECT_EQ(chipPixel(map), 0xFFEFDFCFu);
  EXPECT_NE(image, before);
}

TEST(ToneGrp, ASinglePartImage) {
  GrpBytes palette = encodePalette({0x01020304, 0x05060708, 0x090A0B0C});
  EXPECT_EQ(toneGrp(palette.data(), negativeCurve().data()), 0);
  EXPECT_EQ(readU32(palette.data() + 32), 0x01FDFCFBu);
  EXPECT_EQ(readU32(palette.data() + 40), 0x09F5F4F3u);
  GrpBytes sprite = encodeRle32(kSpriteB);
  EXPECT_EQ(toneGrp(sprite.data(), negativeCurve().data()), 0);
  GrpBytes want = encodeRle32(negatedImage(kSpriteB));
  EXPECT_EQ(sprite, want);
}

TEST(FilterGrpChips, GreyNegativeAndNegativeGrey) {
  struct Case {
    int32_t mode;
    uint32_t want;
  } cases[] = {
      {1, 0xFF1D1D1D},  // (150 * 0x20 + 29 * 0x30 + 77 * 0x10) / 256 = 29
      {2, 0xFFEFDFCF},
      {3, 0xFFE2E2E2},  // the grey of 0xEFDFCF: 226
      {0, 0xFF102030},
      {4, 0xFF102030},
  };
  for (const Case& c : cases) {
    GrpBytes image = encodeGroup({encodePalette({0x80102030}), chipMap(0xFF102030)});
    EXPECT_EQ(filterGrpChips(image.data(), c.mode), 0);
    GrpBytes map(entry(image, 1), image.data() + image.size());
    EXPECT_EQ(chipPixel(map), c.want) << c.mode;
    EXPECT_EQ(readU32(entry(image, 0) + 32), 0x80102030u);  // palettes are not chips
  }
  GrpBytes noChips = encodeTable({encodePalette({0x80102030}), encodeRle32(kSpriteA)});
  const GrpBytes before = noChips;
  for (int32_t mode = 1; mode <= 3; ++mode) EXPECT_EQ(filterGrpChips(noChips.data(), mode), 0);
  EXPECT_EQ(noChips, before);
}

// ---- blitGrpToPlane ----------------------------------------------------------------------------

GrpBytes blankPlane(int w, int h) { return encodePlain32(GrpImage32{w, h, std::vector<uint32_t>(size_t(w) * h)}); }
uint32_t planePixel(const GrpBytes& g, int x, int y) {
  return readU32(g.data() + 32 + 4 * (size_t(y) * size_t(grpAt(g.data()).width) + size_t(x)));
}

GrpBytes sprite9(int w, int h) {
  GrpImage8 indices{w, h, std::vector<uint8_t>(size_t(w) * h, 1)}, alpha{w, h, std::vector<uint8_t>(size_t(w) * h, 128)};
  return encodeRle9(indices, alpha);
}

TEST(BlitGrpToPlane, SpritesPlacedInsideTheDestinationOnly) {
  GrpBytes sprite = sprite9(5, 3);
  setGrpOffset(sprite, 1, 1);
  GrpBytes group = encodeGroup({encodePalette({0, 0x80ABCDEF}), sprite});
  setGrpOffset(group, 2, 0);
  struct Case {
    int32_t x;
    bool drawn;
  } cases[] = {{12, true}, {13, false}, {-3, true}, {-4, false}};
  for (const Case& c : cases) {
    GrpBytes dest = blankPlane(20, 10);
    EXPECT_EQ(blitGrpToPlane(group.data(), dest.data(), c.x, 3, 0), 0);
    const int left = c.x + 3;  // group dx 2, sprite dx 1
    if (c.drawn) {
      EXPECT_EQ(planePixel(dest, left, 4), 0x80ABCDEFu) << c.x;
      EXPECT_EQ(planePixel(dest, left + 4, 6), 0x80ABCDEFu) << c.x;
    } else {
      EXPECT_EQ(dest, blankPlane(20, 10)) << c.x;
    }
  }
  // Below the bottom edge.
  GrpBytes dest = blankPlane(20, 10);
  EXPECT_EQ(blitGrpToPlane(group.data(), dest.data(), 0, 7, 0), 0);
  EXPECT_EQ(dest, blankPlane(20, 10));
}

TEST(BlitGrpToPlane, DepthsPalettesTablesAndDestinations) {
  GrpBytes dest = blankPlane(8, 8);
  // Depth 32 needs no palette; depth 9 without one draws nothing; other depths are skipped.
  GrpBytes s32 = encodeRle32(GrpImage32{1, 1, {0x80445566}});
  GrpBytes s8 = encodeRle8(GrpImage8{1, 1, {1}}, GrpImage8{1, 1, {1}});
  setGrpOffset(s8, 2, 0);
  GrpBytes s9 = sprite9(1, 1);
  setGrpOffset(s9, 1, 0);
  GrpBytes group = encodeGroup({s32, s9, encodePalette({0, 0x80777777}), s8});
  EXPECT_EQ(blitGrpToPlane(group.data(), dest.data(), 0, 0, 0), 0);
  EXPECT_EQ(planePixel(dest, 0, 0), 0x80445566u);
  EXPECT_EQ(planePixel(dest, 1, 0), 0u);
  EXPECT_EQ(planePixel(dest, 2, 0), 0u);
  // A table picks its entry by the option's high half; past the count or empty: -1.
  GrpBytes table = encodeTable({s32, group});
  GrpBytes other = blankPlane(8, 8);
  EXPECT_EQ(blitGrpToPlane(table.data(), other.data(), 3, 3, 0), 0);
  EXPECT_EQ(planePixel(other, 3, 3), 0x80445566u);
  EXPECT_EQ(blitGrpToPlane(table.data(), other.data(), 0, 0, 0x20000), -1);
  EXPECT_EQ(blitGrpToPlane(encodeTable({}).data(), other.data(), 0, 0, 0), -1);
  // The destination must be a plain image of 4-byte pixels.
  GrpBytes plain8 = encodePlain8(GrpImage8{8, 8, std::vector<uint8_t>(64)});
  const GrpBytes before8 = plain8;
  EXPECT_EQ(blitGrpToPlane(s32.data(), plain8.data(), 0, 0, 0), -1);
  EXPECT_EQ(plain8, before8);
  GrpBytes notPlain = s32;
  EXPECT_EQ(blitGrpToPlane(s32.data(), notPlain.data(), 0, 0, 0), -1);
}

}  // namespace
