// qmgrp from the command line: PNG and raw input of every kind, checked against the pixels the
// PNG files in data/ hold. Those files were made from the formulas below:
//   rgba.png 24x16 RGBA: R = 10x, G = 15y, B = 5(x + y), A = 0 where (x + y) % 4 == 0,
//     else 255 left of column 12 and 100 from it;
//   indexed.png 20x12: index (3x + y) % 8; colour k = (R 30k, G 255 - 30k, B 7k), alpha from
//     tRNS {0, 255, 128, 255, 255, 255, 64, 255};
//   grey.png 16x48: level (16x + 5y) % 256.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "grp.h"
#include "render2d/grp_validate.h"
#include "support/grp_naive_decode.h"

namespace {

namespace fs = std::filesystem;

// Scales a PNG alpha of 0..255 to the tool's 0..128, rounding down after adding 127: 255 gives
// 32767/255 = 128, 100 gives 12927/255 = 50, and 0 stays 0.
uint32_t engineAlpha(uint32_t a) { return (a * 128 + 127) / 255; }

// Packs blue in the low byte, then green, red and the scaled alpha; for (13,5), x + y = 18 is not
// a multiple of 4 and x >= 12, so alpha 100 becomes 50, giving 0x32824B5A.
uint32_t rgbaPixel(int x, int y) {
  uint32_t a = (x + y) % 4 == 0 ? 0 : (x < 12 ? 255 : 100);
  return uint32_t((x + y) * 5) | (uint32_t(y * 15) << 8) | (uint32_t(x * 10) << 16) | (engineAlpha(a) << 24);
}

// Index 0 is fully transparent and indices 2 and 6 are partly so; the rest are opaque.
const uint8_t kTrns[8] = {0, 255, 128, 255, 255, 255, 64, 255};
// For (7,5): 21 + 5 = 26, and 26 % 8 = 2.
int indexAt(int x, int y) { return (3 * x + y) % 8; }
// Carries no alpha, so callers compare it against the low 24 bits only; k = 7 gives blue 49, green
// 45, red 210.
uint32_t paletteColour(int k) { return uint32_t(7 * k) | (uint32_t(255 - 30 * k) << 8) | (uint32_t(30 * k) << 16); }

class Qmgrp : public testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // Process id plus test name keeps concurrent runs and tests from sharing a directory, which
    // TearDown deletes whole.
    dir = fs::path(testing::TempDir()) / ("qmgrp_" + std::to_string(::getpid()) + "_" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs qmgrp; returns its exit status.
  int run(const std::string& args) {
    // The tool's messages go to a file in the test directory instead of the test output.
    std::string cmd = std::string(QMGRP_PATH) + " " + args + " 2>" + (dir / "stderr").string();
    return std::system(cmd.c_str());
  }
  std::string data(const char* name) { return std::string(QMGRP_DATA) + "/" + name; }
  // Failures here are EXPECTs, so the test goes on with whatever bytes were read, possibly none,
  // and reports every failing step.
  std::vector<uint8_t> make(const std::string& out, const std::string& args) {
    std::string path = (dir / out).string();
    EXPECT_EQ(run(args + " -o " + path), 0) << args;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    GrpFault fault{};
    EXPECT_EQ(validateGrp(bytes.data(), bytes.size(), &fault), grpValid) << fault.reason;
    return bytes;
  }
  std::string file(const std::string& name) { return (dir / name).string(); }
};

TEST_F(Qmgrp, PlainAndSpriteFromRgbaPng) {
  auto plain = make("p.grp", "plain32 " + data("rgba.png") + " --dx 3 --dy -4");
  // Guards grpAt, which reads a full header.
  ASSERT_GE(plain.size(), kGrpHeaderSize);
  Grp h = grpAt(plain.data());
  EXPECT_EQ(h.width, 24);
  EXPECT_EQ(h.height, 16);
  EXPECT_EQ(h.dx, 3);
  EXPECT_EQ(h.dy, -4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(readU32(plain.data() + 32 + 4 * (y * 24 + x)), rgbaPixel(x, y)) << x << "," << y;

  auto sprite = make("s.grp", "rle32 " + data("rgba.png"));
  // Both drawing modes must give the same pixels.
  for (bool normal : {true, false}) {
    naive::Canvas c(24, 16);
    naive::sprite(sprite.data(), normal, c);
    // A nonzero count means the sprite wrote outside the 24x16 canvas.
    ASSERT_EQ(c.escapes, 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        uint32_t p = rgbaPixel(x, y);
        // Pixels whose scaled alpha is 0 must stay unwritten; all others must hold the exact
        // packed value.
        ASSERT_EQ(c.set[size_t(y) * 24 + x] != 0, (p >> 24) != 0);
        if (p >> 24) {
          ASSERT_EQ(c.value[size_t(y) * 24 + x], p);
        }
      }
  }
}

TEST_F(Qmgrp, IndexedPngGivesPaletteImagesAndPaletteSprites) {
  auto pal = make("pi.grp", "palimage " + data("indexed.png"));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(readU32(pal.data() + 32 + 4 * k) & 0xFFFFFF, paletteColour(k));
  // One index byte per pixel, row-major, so (7,5) is byte 5 * 20 + 7 and must hold index 2.
  EXPECT_EQ(pal[kPalImageIndices + 5 * 20 + 7], indexAt(7, 5));

  // Depth 9 in a group after its palette part: alpha from the palette's transparency.
  auto group = make("g.grp", "rle9 --with-palette " + data("indexed.png"));
  Grp h = grpAt(group.data());
  ASSERT_TRUE(grpIsGroup(h.grpType));
  // Two entries: the palette at entry 0, the depth-9 sprite at entry 1.
  ASSERT_EQ(h.width, 2);
  Grp palette = grpAt(group.data() + grpEntryPos(group.data(), 2, 0));
  EXPECT_EQ(palette.grpType, grpPalette);
  EXPECT_EQ(palette.width, 8);
  const uint8_t* sprite = group.data() + grpEntryPos(group.data(), 2, 1);
  EXPECT_EQ(grpAt(sprite).depth, 9);
  naive::Canvas c(20, 12);
  naive::sprite9(sprite, c);
  ASSERT_EQ(c.escapes, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      // Index 2 has tRNS 128, scaled to 16511/255 = 64; the canvas keeps the index as value and
      // this alpha as extra.
      uint32_t a = engineAlpha(kTrns[indexAt(x, y)]);
      size_t i = size_t(y) * 20 + x;
      ASSERT_EQ(c.set[i] != 0, a != 0);
      if (a) {
        EXPECT_EQ(c.value[i], uint32_t(indexAt(x, y)));
        EXPECT_EQ(c.extra[i], a);
      }
    }

  // Depth 8 leaves out the fully transparent index.
  auto rle8 = make("r8.grp", "rle8 " + data("indexed.png"));
  naive::Canvas c8(20, 12);
  naive::sprite(rle8.data(), true, c8);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(c8.set[size_t(y) * 20 + x] != 0, indexAt(x, y) != 0);
}

TEST_F(Qmgrp, GreyPngGivesFontsPlanesAndChipMaps) {
  auto font = make("f.grp", "font " + data("grey.png"));
  EXPECT_EQ(fontImageGlyphCount(grpAt(font.data())), 3u);
  // One byte per pixel from offset 32: (5,20) gives (80 + 100) % 256 = 180.
  EXPECT_EQ(font[32 + 20 * 16 + 5], (5 * 16 + 20 * 5) % 256);
  auto plane = make("p8.grp", "plain8 " + data("grey.png"));
  EXPECT_EQ(grpAt(plane.data()).depth, 8);
  auto chips = make("c8.grp", "chip --depth 8 --chip 8 " + data("grey.png"));
  Grp h = grpAt(chips.data());
  EXPECT_EQ(h.depth, 8);
  // Chips of 8 over the 16x48 image: 2 across and 6 down.
  EXPECT_EQ(h.param28, 2);
  EXPECT_EQ(h.param30, 6);
}

TEST_F(Qmgrp, CutImagesAndContainers) {
  auto block = make("b.grp", "block --block 8 " + data("rgba.png"));
  naive::Canvas cb(24, 16);
  naive::blockImage(block.data(), cb);
  EXPECT_EQ(cb.escapes, 0);
  EXPECT_EQ(cb.value[5 * 24 + 13], rgbaPixel(13, 5));
  auto tile = make("t.grp", "tile --tile 8 " + data("rgba.png") + " " + data("rgba.png"));
  // One frame per input image; frame 1 comes from the second copy.
  EXPECT_EQ(grpAt(tile.data()).width, 2);
  naive::Canvas ct(24, 16);
  naive::tileFrame(tile.data(), 1, ct);
  EXPECT_EQ(ct.value[9 * 24 + 20], rgbaPixel(20, 9));
  // Three extra values give three extra words, and the word at byte 40 holds that count.
  auto chip = make("c.grp", "chip --chip 8 --extra 1,2,3 --fit 800,600 " + data("rgba.png"));
  Grp hc = grpAt(chip.data());
  EXPECT_EQ(chipMapExtraWords(hc), 3);
  EXPECT_EQ(readU32(chip.data() + 40), 3u);
  // Reads the outputs of the earlier make calls, so it must run after them in this test.
  auto table = make("tb.grp", "table " + file("b.grp") + " " + file("t.grp") + " " + file("c.grp"));
  EXPECT_EQ(grpAt(table.data()).width, 3);
  // Each input file is stored whole, with the header and 12 more bytes on top.
  EXPECT_EQ(table.size(), kGrpHeaderSize + 12 + block.size() + tile.size() + chip.size());
}

TEST_F(Qmgrp, RawInputAndRefusals) {
  {
    std::ofstream raw(file("px.raw"), std::ios::binary);
    // Written in host byte order; pixel 1 has alpha 0 and pixel 3 alpha 0x80, which the canvas
    // keeps as extra 128 without scaling, as the value checks below show.
    const uint32_t px[4] = {0x80112233u, 0x00445566u, 0x40778899u, 0x80AABBCCu};
    raw.write(reinterpret_cast<const char*>(px), sizeof px);
  }
  auto img = make("raw.grp", "rle32 --raw 2x2 " + file("px.raw"));
  naive::Canvas c(2, 2);
  naive::sprite(img.data(), false, c);
  EXPECT_EQ(c.value[0], 0x80112233u);
  EXPECT_EQ(c.set[1], 0);
  EXPECT_EQ(c.value[2], 0x40778899u);
  EXPECT_EQ(c.extra[3], 128u);

  // Each refusal must exit nonzero, and none may leave an output file behind, which the final
  // check confirms.
  EXPECT_NE(run("rle32 --raw 3x3 " + file("px.raw") + " -o " + file("bad.grp")), 0) << "size mismatch";
  EXPECT_NE(run("rle32 " + file("px.raw") + " -o " + file("bad.grp")), 0) << "raw without --raw";
  EXPECT_NE(run("palimage " + data("rgba.png") + " -o " + file("bad.grp")), 0) << "no palette";
  EXPECT_NE(run("table " + file("px.raw") + " -o " + file("bad.grp")), 0) << "entry not an image";
  EXPECT_NE(run("nosuchkind " + data("rgba.png") + " -o " + file("bad.grp")), 0);
  EXPECT_FALSE(fs::exists(file("bad.grp")));
}

}  // namespace
