// Round trips through the image writers: every image written passes validateGrp and reads
// back, through the plain reader of grp_naive_decode.h, as the pixels it was written from.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "grp_encode.h"
#include "render2d/grp_validate.h"
#include "support/grp_naive_decode.h"

namespace {

// Deterministic linear congruential generator: the same seed always yields the same image, so a
// failing case reproduces exactly. The state wraps modulo 2^32 through unsigned overflow.
struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    // Drops the low 8 bits, whose periods are the shortest in a power-of-two LCG, and returns a
    // value in 0..0xFFFFFF.
    return s >> 8;
  }
};

// Alpha in bands so that streams get transparent gaps, blended and opaque runs.
uint8_t bandAlpha(int x, int y, Rng& rng) {
  // x and y are never negative, so band is 0..4. For example, x = 4 and y = 3 give 1 + 1 = 2, a
  // random blended alpha. Bands change every 3 columns and 2 rows, so runs of each kind alternate
  // along a row.
  int band = (x / 3 + y / 2) % 5;
  if (band == 0 || band == 3) return 0;
  if (band == 1) return 128;
  // 1 + n % 127 lies in 1..127, so a blended pixel is never transparent and never reaches 128, the
  // threshold expectSprite32 treats as opaque. The generator only advances in bands 2 and 4.
  return uint8_t(1 + rng.next() % 127);
}

// Row-major pixels: a random colour in the low 24 bits and the band alpha in the top byte.
GrpImage32 image32(int w, int h, uint32_t seed) {
  Rng rng{seed};
  GrpImage32 img{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.pixels.push_back((rng.next() & 0xFFFFFF) | (uint32_t(bandAlpha(x, y, rng)) << 24));
  return img;
}

// Row-major w*h random bytes, used both as palette indices and as alpha or mask planes.
GrpImage8 image8(int w, int h, uint32_t seed) {
  Rng rng{seed};
  GrpImage8 img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.pixels.push_back(uint8_t(rng.next()));
  return img;
}

// An empty result means the writer failed, so its error text is printed before the validator is
// run.
void expectValid(const GrpBytes& g) {
  ASSERT_FALSE(g.empty()) << grpEncodeError();
  GrpFault fault{};
  ASSERT_EQ(validateGrp(g.data(), g.size(), &fault), grpValid) << fault.reason << " at " << fault.at;
}

// Reads the header at the start of the buffer.
Grp headerOf(const GrpBytes& g) { return grpAt(g.data()); }

// Expected sprite pixel of a 32-bit source: left out at alpha 0, alpha 128 and above opaque.
// With fillers allowed, transparent pixels may be placed as long as they stay transparent.
void expectSprite32(const GrpImage32& src, const naive::Canvas& c, bool sections, bool fillers = false) {
  ASSERT_EQ(c.escapes, 0);
  // Source and canvas are both row-major with the same width, so index i names the same pixel in
  // each.
  for (size_t i = 0; i < src.pixels.size(); ++i) {
    uint32_t p = src.pixels[i];
    uint8_t a = uint8_t(p >> 24);
    if (!a) {
      // Only a filler may place a pixel here, and it is fully transparent.
      if (c.set[i]) {
        ASSERT_TRUE(fillers) << "transparent pixel " << i << " placed";
        ASSERT_EQ(c.value[i], 0u) << i;
      }
      continue;
    }
    ASSERT_TRUE(c.set[i]) << "pixel " << i;
    // With sections, an opaque source pixel comes back with its alpha byte forced to 0x80 and 128
    // in extra. For example, 0xFF123456 reads as 0x80123456. Blended pixels, and every pixel when
    // sections is false, must match exactly.
    if (sections && a >= 128) {
      ASSERT_EQ(c.value[i], (p & 0xFFFFFF) | 0x80000000u) << i;
      ASSERT_EQ(c.extra[i], 128u) << i;
    } else {
      ASSERT_EQ(c.value[i], p) << i;
    }
  }
}

TEST(GrpEncode, PlainFormsKeepEveryPixelWhereTheLayoutPutsIt) {
  GrpImage32 plain = image32(13, 7, 1);
  GrpBytes g = encodePlain32(plain);
  expectValid(g);
  EXPECT_EQ(headerOf(g).grpType, grpPlain);
  EXPECT_EQ(headerOf(g).depth, 32);
  // No compression: 13 * 7 pixels at 4 bytes each, or 364 bytes after the header.
  ASSERT_EQ(g.size(), kGrpHeaderSize + 13 * 7 * 4);
  naive::Canvas c(13, 7);
  naive::plainForm(g.data(), c);
  // Comparing the whole vector also proves the row-major order.
  EXPECT_EQ(c.value, plain.pixels);

  GrpImage8 plane = image8(9, 5, 2);
  g = encodePlain8(plane);
  expectValid(g);
  EXPECT_EQ(headerOf(g).depth, 8);
  naive::Canvas c8(9, 5);
  naive::plainForm(g.data(), c8);
  // Compared one at a time because the canvas holds 32-bit values and the plane holds bytes.
  for (size_t i = 0; i < plane.pixels.size(); ++i) ASSERT_EQ(c8.value[i], plane.pixels[i]);

  // Palette image and palette plane: colour k at 32 + 4k, pixel (x, y) at 1,056 + y*w + x.
  std::vector<uint32_t> palette;
  // k * 0x010203 is strictly increasing and stays below bit 31, so all 256 entries differ and a
  // wrong index shows up as a wrong colour. For k = 77 the entry is 0x804D9AE7.
  for (uint32_t k = 0; k < 256; ++k) palette.push_back(0x80000000u | k * 0x010203u);
  for (int16_t type : {int16_t(grpPalImage), int16_t(grpPalPlane)}) {
    g = encodePalImage(palette, plane, type);
    expectValid(g);
    EXPECT_EQ(uint16_t(headerOf(g).grpType), uint16_t(type));
    // Pixel (4, 3) of a 9-wide plane is index 3 * 9 + 4 = 31 from the start of the indices.
    EXPECT_EQ(g[kPalImageIndices + 3 * 9 + 4], plane.pixels[3 * 9 + 4]);
    // Colour 77 sits at 32 + 4 * 77 = 340.
    EXPECT_EQ(readU32(g.data() + 32 + 4 * 77), palette[77]);
    naive::Canvas cp(9, 5);
    naive::plainForm(g.data(), cp);
    // The reader resolves each index through the palette into extra, so this checks the index and
    // the palette together.
    for (size_t i = 0; i < plane.pixels.size(); ++i) ASSERT_EQ(cp.extra[i], palette[plane.pixels[i]]);
  }

  g = encodePalette({0x11223344u, 0x55667788u, 0x99AABBCCu});
  expectValid(g);
  // The header width holds the entry count, and entry 2 sits at 32 + 8.
  EXPECT_EQ(headerOf(g).width, 3);
  EXPECT_EQ(readU32(g.data() + 32 + 8), 0x99AABBCCu);

  std::vector<uint32_t> curve(256);
  // Every colour byte of entry i is 255 - i, so byte 1 of entry 10, at 32 + 40 + 1, is 245 in
  // either byte order.
  for (uint32_t i = 0; i < 256; ++i) curve[i] = (255 - i) * 0x010101u;
  g = encodeToneCurve(curve);
  expectValid(g);
  EXPECT_EQ(g.size(), kGrpHeaderSize + kToneCurveBytes);
  EXPECT_EQ(g[32 + 4 * 10 + 1], 245);
}

TEST(GrpEncode, FontImageHoldsSquareGlyphsOneAfterAnother) {
  // 12 wide and 60 tall: five 12x12 glyphs stacked vertically, 144 bytes each.
  GrpImage8 glyphs = image8(12, 12 * 5, 3);
  GrpBytes g = encodeFontImage(glyphs);
  expectValid(g);
  Grp h = headerOf(g);
  EXPECT_EQ(h.grpType, grpFontImage);
  EXPECT_EQ(fontImageGlyphCount(h), 5u);
  // Byte 7 of glyph 3 is at 32 + 3 * 144 + 7.
  EXPECT_EQ(g[32 + 3 * 144 + 7], glyphs.pixels[3 * 144 + 7]);
  // 30 rows are two and a half glyphs.
  EXPECT_TRUE(encodeFontImage(image8(12, 30, 3)).empty()) << "glyphs must be whole squares";
}

TEST(GrpEncode, Depth9SpritesReadBackIndexAndAlpha) {
  struct Case {
    int w, h;
    bool sparse;  // two far pixels only: moves beyond one header's reach
  };
  // Sizes span odd dimensions, a single row of two pixels, a width past 1024 and a large sparse
  // frame.
  for (Case k : {Case{31, 17, false}, Case{1500, 1200, true}, Case{2, 1, false}, Case{1030, 3, false}}) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    GrpImage8 idx = image8(k.w, k.h, 4);
    GrpImage8 alpha{k.w, k.h, std::vector<uint8_t>(size_t(k.w) * k.h, 0)};
    Rng rng{5};
    if (k.sparse) {
      // In the 1500-wide case this is (1400, 2), and the next pixel is (3, 1150), so the stream
      // must move far down and back to the left.
      alpha.pixels[size_t(k.w) * 2 + 1400] = 128;
      alpha.pixels[size_t(k.w) * 1150 + 3] = 60;
    } else {
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) alpha.pixels[size_t(y) * k.w + x] = bandAlpha(x, y, rng);
    }
    GrpBytes g = encodeRle9(idx, alpha);
    expectValid(g);
    EXPECT_EQ(headerOf(g).depth, 9);
    naive::Canvas c(k.w, k.h);
    naive::sprite9(g.data(), c);
    ASSERT_EQ(c.escapes, 0);
    for (size_t i = 0; i < idx.pixels.size(); ++i) {
      uint8_t a = alpha.pixels[i];
      // Zero alpha means the source leaves the pixel out.
      if (!a) {
        // Fillers may place transparent pixels; they must be alpha 0.
        if (c.set[i]) {
          ASSERT_EQ(c.extra[i], 0u) << i;
        }
        continue;
      }
      ASSERT_TRUE(c.set[i]) << i;
      // Depth 9 reads back the index in value and the alpha in extra.
      ASSERT_EQ(c.value[i], idx.pixels[i]) << i;
      ASSERT_EQ(c.extra[i], a) << i;
    }
  }
}

TEST(GrpEncode, Depth9StreamSwitchesKindAndEnds) {
  // One opaque pixel then one blended pixel: the first header switches to opaque.
  GrpImage8 idx{2, 1, {7, 9}};
  GrpImage8 alpha{2, 1, {128, 64}};
  GrpBytes g = encodeRle9(idx, alpha);
  expectValid(g);
  // A 4-byte header, the opaque pixel's index byte, a second header, the blended pixel's alpha and
  // index bytes, then a 4-byte end header. That puts them at offsets 32, 36, 37, 41, 43 and the
  // end at 43.
  ASSERT_EQ(g.size(), kGrpHeaderSize + 4 + 1 + 4 + 2 + 4);
  uint32_t first = readU32(g.data() + 32);
  EXPECT_EQ(rle9Kind(first), kRle9KindSwitch);
  EXPECT_EQ(rle9Count(first), 1u);
  EXPECT_EQ(g[36], 7);
  uint32_t second = readU32(g.data() + 37);
  EXPECT_EQ(rle9Kind(second), kRle9KindSwitch);
  EXPECT_EQ(g[41], 64);
  // A blended pixel stores alpha before index (64, then 9); an opaque pixel stores the index
  // alone.
  EXPECT_EQ(g[42], 9);
  EXPECT_EQ(rle9Kind(readU32(g.data() + 43)), kRle9KindEnd);
}

// Both walks of a 12-byte stream place the same pixels.
naive::Canvas walk(const GrpBytes& g, bool normal) {
  Grp h = headerOf(g);
  naive::Canvas c(h.width, h.height);
  naive::sprite(g.data(), normal, c);
  return c;
}

TEST(GrpEncode, Depth32SpritesReadBackTheSameInBothWalks) {
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{1024, 4}}) {
    GrpImage32 src = image32(w, h, 6);
    GrpBytes g = encodeRle32(src);
    expectValid(g);
    // Each walk must match the source, so the two walks also agree with each other.
    naive::Canvas normal = walk(g, true), deltas = walk(g, false);
    expectSprite32(src, normal, true);
    expectSprite32(src, deltas, true);
  }
}

TEST(GrpEncode, Depth32OffsetAfterSectionMarkerIsTwoLarger) {
  // Blended pixel at (0, 0), opaque pixel at (1, 1).
  GrpImage32 src{2, 2, {0x40112233u, 0, 0, 0x80445566u}};
  GrpBytes g = encodeRle32(src);
  expectValid(g);
  const uint8_t* p = g.data() + 32;
  EXPECT_EQ(readU32(p), 0u);
  EXPECT_EQ(readU32(p + 8), 1u);
  // The switch marker ends the blended section, and the next word is the offset to the opaque
  // pixel.
  EXPECT_EQ(readU32(p + 16), kRleSwitchMarker);
  // From (1, 0) to (1, 1): 4,096 bytes, stored 4,098.
  EXPECT_EQ(readU32(p + 20), 4098u);
  EXPECT_EQ(readU32(p + 24), rlePackDelta(0, 1));
  EXPECT_EQ(readU32(p + 36), kRleEndMarker);
}

TEST(GrpEncode, Depth8And48SpritesReadBackInBothWalks) {
  GrpImage8 idx = image8(40, 19, 7);
  GrpImage8 mask = image8(40, 19, 8);
  // About a third of the pixels (m % 3 == 0) are masked out.
  for (auto& m : mask.pixels) m = m % 3 == 0 ? 0 : 1;
  GrpBytes g = encodeRle8(idx, mask);
  expectValid(g);
  for (bool normal : {true, false}) {
    naive::Canvas c = walk(g, normal);
    ASSERT_EQ(c.escapes, 0);
    for (size_t i = 0; i < idx.pixels.size(); ++i) {
      // Depth 8 places pixels exactly where the mask is set, with no fillers.
      ASSERT_EQ(c.set[i], mask.pixels[i] != 0) << i;
      if (mask.pixels[i]) {
        ASSERT_EQ(c.value[i], idx.pixels[i]) << i;
      }
    }
  }

  GrpImage32 src = image32(33, 21, 9);
  std::vector<uint16_t> levels;
  Rng rng{10};
  // A random 16-bit level per pixel, read back in extra wherever a pixel is placed.
  for (size_t i = 0; i < src.pixels.size(); ++i) levels.push_back(uint16_t(rng.next()));
  g = encodeRle48(src, levels);
  expectValid(g);
  for (bool normal : {true, false}) {
    naive::Canvas c = walk(g, normal);
    expectSprite32(src, c, false);
    for (size_t i = 0; i < levels.size(); ++i)
      if (c.set[i]) {
        ASSERT_EQ(c.extra[i], levels[i]) << i;
      }
  }
}

TEST(GrpEncode, LongGapsUseTransparentFillersOrAreRefused) {
  // 5,000 rows between two pixels: more than one header's row delta.
  GrpImage32 tall{3, 5000, std::vector<uint32_t>(3 * 5000, 0)};
  // (1, 0) is opaque and (2, 4999) is blended, with 4,999 rows of nothing between them.
  tall.pixels[1] = 0x80FF0000u;
  tall.pixels[3 * 4999 + 2] = 0x400000FFu;
  GrpBytes g = encodeRle32(tall);
  expectValid(g);
  expectSprite32(tall, walk(g, false), true, true);
  expectSprite32(tall, walk(g, true), true, true);
  std::vector<uint16_t> levels(tall.pixels.size(), 0x1234);
  g = encodeRle48(tall, levels);
  expectValid(g);
  // Depth 48 keeps exact 32-bit values, hence sections false.
  expectSprite32(tall, walk(g, true), false, true);

  // Depth 8 has no transparent pixel to carry the position: the writer refuses.
  GrpImage8 idx{3, 5000, std::vector<uint8_t>(3 * 5000, 1)};
  GrpImage8 mask{3, 5000, std::vector<uint8_t>(3 * 5000, 0)};
  // Only (0, 0) and (0, 4999) are set, leaving the same long gap with nothing transparent to fill
  // it.
  mask.pixels[0] = mask.pixels[3 * 4999] = 1;
  EXPECT_TRUE(encodeRle8(idx, mask).empty());
  EXPECT_FALSE(grpEncodeError().empty());
}

TEST(GrpEncode, BlockImagesKeepStoredBlocksAndLeaveEmptyOnes) {
  // With 16-pixel blocks, 70x45 gives 5 x 3 blocks, the last column and row partly outside the
  // image.
  GrpImage32 src = image32(70, 45, 11);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) src.pixels[size_t(y) * 70 + x] &= 0x00FFFFFF;  // block (1, 0) empty
  GrpBytes g = encodeBlockImage(src, 16);
  expectValid(g);
  EXPECT_EQ(blockImageSize(headerOf(g)), 16);
  naive::Canvas c(70, 45);
  naive::blockImage(g.data(), c);
  ASSERT_EQ(c.escapes, 0);
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 70; ++x) {
      size_t i = size_t(y) * 70 + x;
      bool emptyBlock = y < 16 && x >= 16 && x < 32;
      // A stored block places every one of its pixels, alpha 0 ones included, with its exact
      // value; only the empty block places none.
      ASSERT_EQ(c.set[i], !emptyBlock) << x << "," << y;
      if (!emptyBlock) {
        ASSERT_EQ(c.value[i], src.pixels[i]);
      }
    }
  // 512 / 2 is 256 blocks in a row and is refused, while 255 is accepted.
  EXPECT_TRUE(encodeBlockImage(image32(256 * 2, 1, 1), 2).empty()) << "256 blocks in a row";
  expectValid(encodeBlockImage(image32(255 * 2, 1, 1), 2));
}

TEST(GrpEncode, TileImagesShareTilesAndUseColourCodes) {
  // b is copied before a's square is painted, so b keeps random pixels in cell 0 and needs a tile
  // of its own there.
  GrpImage32 a = image32(50, 40, 12), b = a;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      a.pixels[size_t(y) * 50 + x] = 0x80336699u;       // a solid square
      b.pixels[size_t(y) * 50 + x + 16] &= 0x00FFFFFF;  // an empty cell
    }
  GrpBytes g = encodeTileImage({a, b}, 16);
  expectValid(g);
  Grp h = headerOf(g);
  EXPECT_EQ(h.width, 2);
  EXPECT_EQ(tileImageTileSize(h), 16);
  EXPECT_EQ(h.param20, 50);
  EXPECT_EQ(h.param24, 40);
  // 50x40 with 16-pixel tiles gives 4 x 3 cells, stored in param28 and param30.
  EXPECT_EQ(h.param28, 4);
  EXPECT_EQ(h.param30, 3);
  // Frame 0, cell 0 is colour 0, written as code 0xFFFF.
  ASSERT_GE(tileImageColourCount(h), 1);
  EXPECT_EQ(readU16(g.data() + tileImageFramesPos(h)), 0xFFFF);
  EXPECT_EQ(readU32(g.data() + 32), 0x80336699u);
  // Twelve cells per frame: frame 0 has the colour square and 11 tiles; frame 1 shares 10 of
  // them, has an empty cell and one tile of its own where frame 0 has the square.
  uint64_t tiles = (g.size() - tileImageTilesPos(h)) / tileRecordBytes(16);
  // The tile count comes from the bytes after the tile section's start, divided by one record's
  // size.
  EXPECT_EQ(tiles, 12u);
  for (int f = 0; f < 2; ++f) {
    const GrpImage32& src = f ? b : a;
    naive::Canvas c(50, 40);
    naive::tileFrame(g.data(), f, c);
    ASSERT_EQ(c.escapes, 0);
    for (size_t i = 0; i < src.pixels.size(); ++i) {
      int x = int(i % 50), y = int(i / 50);
      bool emptyCell = f == 1 && y < 16 && x >= 16 && x < 32;
      ASSERT_EQ(c.set[i], !emptyCell) << f << ":" << x << "," << y;
      if (!emptyCell) {
        ASSERT_EQ(c.value[i], src.pixels[i]) << f << ":" << x << "," << y;
      }
    }
  }
}

TEST(GrpEncode, ChipMapsOfBothDepthsReadBackTheirLayers) {
  GrpImage32 l0 = image32(30, 20, 13), l1 = image32(30, 20, 14);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) l0.pixels[size_t(y) * 30 + x] |= 0x01000000u;  // no empty cells
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) l1.pixels[size_t(y) * 30 + x] = 0;
  GrpBytes g = encodeChipMap32({l0, l1}, 8, {0xAABBCCDDu, 0x11u}, 640, 480);
  expectValid(g);
  Grp h = headerOf(g);
  EXPECT_EQ(h.width, 2);
  EXPECT_EQ(chipMapChipSize(h), 8);
  EXPECT_EQ(chipMapExtraWords(h), 2);
  // The two extra words sit at 32 and 36.
  EXPECT_EQ(chipMapLayersPos(h), 40u) << "two extra words put the first cell at byte 40";
  EXPECT_EQ(readU32(g.data() + 36), 0x11u);
  // The two 16-bit values are packed into one word, low half first.
  EXPECT_EQ(uint32_t(h.param20), 640u | (480u << 16));
  // 30x20 with 8-pixel chips gives 4 x 3 = 12 two-byte cells per layer, so layer 1 starts 24 bytes
  // in.
  EXPECT_EQ(readU16(g.data() + 40 + 2 * 12), 0) << "layer 1 cell 0 is empty";
  for (int layer = 0; layer < 2; ++layer) {
    const GrpImage32& src = layer ? l1 : l0;
    // The canvas covers whole chips (32x24); pixels beyond 30x20 must stay unset.
    naive::Canvas c(32, 24);
    naive::chipLayer(g.data(), layer, c);
    ASSERT_EQ(c.escapes, 0);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        bool inside = x < 30 && y < 20;
        bool emptyCell = layer == 1 && x < 8 && y < 8;
        ASSERT_EQ(c.set[size_t(y) * 32 + x] != 0, inside && !emptyCell) << layer << ":" << x << "," << y;
        if (inside && !emptyCell) {
          ASSERT_EQ(c.value[size_t(y) * 32 + x], src.pixels[size_t(y) * 30 + x]);
        }
      }
  }
  // The border repeats the chip's edge: record of chip 1 (layer 0, cell 0) at its corner.
  const uint8_t* chip = g.data() + chipMapChipsPos(h);
  EXPECT_EQ(chip[0], 10);
  EXPECT_EQ(readU32(chip + 2), l0.pixels[0]);
  // In a record 10 wide, word 11 is row 1, column 1, the chip's own first pixel, and word 0 is the
  // corner copied from it.
  EXPECT_EQ(readU32(chip + 2 + 4 * 11), l0.pixels[0]);

  GrpImage8 p0 = image8(17, 9, 15);
  p0.pixels[0] = 1;
  // 17x9 with 4-pixel chips gives 5 x 3 cells, hence the 20x12 canvas below.
  GrpBytes g8 = encodeChipMap8({p0}, 4, {}, 0, 0);
  expectValid(g8);
  EXPECT_EQ(headerOf(g8).depth, 8);
  naive::Canvas c8(20, 12);
  naive::chipLayer(g8.data(), 0, c8);
  ASSERT_EQ(c8.escapes, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x)
      if (c8.set[size_t(y) * 20 + x]) {
        ASSERT_EQ(c8.value[size_t(y) * 20 + x], p0.pixels[size_t(y) * 17 + x]);
      }
}

// Collects the pixels of a whole walk, for comparing containers with their parts.
struct Tally {
  // A multiset of (x, y, value, extra), so a pixel placed twice counts twice.
  std::multiset<std::tuple<int64_t, int64_t, uint32_t, uint32_t>> seen;
  int escapes = 0;
  void pixel(int64_t x, int64_t y, uint32_t v, uint32_t e) { seen.emplace(x, y, v, e); }
  void escape() { ++escapes; }
};

Tally tallyOf(const GrpBytes& g) {
  Tally t;
  // A fresh visited set for each walk, so one tally never affects another.
  std::set<uint64_t> seen;
  naive::walkAll(g.data(), 0, t, seen);
  return t;
}

TEST(GrpEncode, TablesAndGroupsHoldCompleteImages) {
  GrpImage32 src = image32(20, 10, 16);
  GrpBytes sprite = encodeRle32(src);
  GrpBytes plain = encodePlain32(image32(5, 5, 17));
  GrpImage8 idx = image8(6, 6, 18), alpha = image8(6, 6, 19);
  // Alpha values fall in 0..128, covering transparent, blended and opaque.
  for (auto& a : alpha.pixels) a %= 129;
  std::vector<uint32_t> palette(256, 0x80010203u);
  GrpBytes group = encodeGroup({encodePalette(palette), encodeRle9(idx, alpha)});
  setGrpOffset(group, -5, 7);
  GrpBytes inner = encodeTable({plain, sprite});
  // The table holds the sprite directly and again inside the nested table.
  GrpBytes table = encodeTable({sprite, group, inner});
  expectValid(table);
  Grp h = headerOf(table);
  EXPECT_TRUE(grpIsTable(h.grpType));
  EXPECT_EQ(h.width, 3);
  // Entry i at 32 + 4n + offset[i]; entry 1 is the group, with its offset.
  uint64_t at = grpEntryPos(table.data(), 3, 1);
  Grp gh = grpAt(table.data() + at);
  EXPECT_TRUE(grpIsGroup(gh.grpType));
  EXPECT_EQ(gh.dx, -5);
  EXPECT_EQ(gh.dy, 7);
  Tally all = tallyOf(table), expected;
  // The nested table is listed as its two parts, plain and sprite.
  for (const GrpBytes* part : {&sprite, &group, &plain, &sprite}) {
    Tally t = tallyOf(*part);
    expected.seen.insert(t.seen.begin(), t.seen.end());
  }
  EXPECT_EQ(all.escapes, 0);
  EXPECT_EQ(all.seen, expected.seen) << "each entry reads back as written, shared ones once";

  GrpBytes empty = encodeTable({});
  expectValid(empty);
  // A table with no entries is the bare header.
  EXPECT_EQ(empty.size(), kGrpHeaderSize);
}

}  // namespace
