// The cell table: images of every kind loaded from files and queried, broken images refused
// at load, images made at run time, copies, moves, references, data blocks, page grabs, and
// nothing left in the arena afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "grp_fixtures.h"
#include "platform/arena.h"
#include "render2d/cells.h"
#include "render2d/work_area.h"
#include "shell_exports.h"

namespace {

// Gathers the text of every kind-1 message sent to the debugger hook; it is cleared in SetUp and
// before each broken-image load, so a count always refers to one load.
std::vector<std::string> logLines;
// Installed as funcDebugger by the fixture, it keeps only kind-1 messages, drops every other kind
// and ignores the third argument.
intptr_t captureLog(intptr_t kind, intptr_t text, intptr_t) {
  if (kind == 1) logLines.emplace_back(reinterpret_cast<const char*>(text));
  return 0;
}

// Each test starts with an empty cell table, logging captured and a fresh working directory, and
// TearDown fails the test if the arena holds more or fewer blocks than it did at the start.
class CellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    // The baseline is taken after arenaInit and before any cell exists, so TearDown's comparison
    // counts only blocks left by the test.
    blocks = arenaLiveBlocks();
    clearCellTable();
    // The previous hook is kept and put back in TearDown, so tests outside this fixture keep their
    // own logging.
    savedDebugger = funcDebugger.load();
    funcDebugger = reinterpret_cast<intptr_t>(&captureLog);
    logLines.clear();
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The process id keeps parallel runs of the test binary from sharing one image.g.
    dir = ::testing::TempDir() + "qmcells" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Cells must be freed before the block count is compared, or every cell a test made would read
    // as a leak.
    freeAllCells();
    funcDebugger = savedDebugger;
    EXPECT_EQ(arenaLiveBlocks(), blocks) << "cells left blocks behind";
    // The file goes first because rmdir removes only an empty directory.
    std::remove(kFile);
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir.c_str());
  }
  // Writes the image file and loads it into cell n.
  int load(int32_t n, const GrpBytes& g) {
    FILE* f = std::fopen(kFile, "wb");
    // -100 lies outside what loadCellImage returns (0, -1, -2), so a failed write cannot pass for
    // a refused load.
    if (!f) return -100;
    // Empty bytes give an empty file, which the broken-image cases rely on.
    if (!g.empty()) std::fwrite(g.data(), 1, g.size(), f);
    std::fclose(f);
    return loadCellImage(n, kFile);
  }
  // Queries with no table index; the bad flag is discarded.
  static int32_t info(int32_t n, uint32_t key) {
    bool bad = false;
    return cellInfo(n, key, nullptr, &bad);
  }

  static constexpr const char* kFile = "image.g";
  size_t blocks = 0;
  intptr_t savedDebugger = 0;
  char cwd[4096];
  std::string dir;
};

// The bytes are taken by value, so the offset is set in a copy and the fixture's bytes stay as
// they are.
GrpBytes withOffset(GrpBytes g, int32_t dx, int32_t dy) {
  setGrpOffset(g, dx, dy);
  return g;
}

TEST_F(CellsTest, EveryImageKindLoadsAndAnswersItsHeader) {
  const std::vector<uint32_t> palette = {0x80102030u, 0x80405060u, 0x80708090u, 0x80A0B0C0u};
  const GrpImage8 idx{3, 2, {1, 2, 0, 0, 0, 3}}, mask{3, 2, {1, 1, 0, 0, 0, 1}};
  const GrpImage32 rgba{3, 2, {0x40000001u, 0x80000002u, 0, 0x80FFFFFFu, 0, 0x80000003u}};
  struct Kind {
    const char* name;
    GrpBytes g;
    int16_t type, depth;  // depth -1: whatever the writer puts
  };
  const Kind kinds[] = {
      {"palette part", encodePalette(palette), grpPalette, -1},
      {"plain 32", withOffset(encodePlain32(rgba), -3, 7), grpPlain, 32},
      {"plain 8", encodePlain8(idx), grpPlain, 8},
      {"palette image", encodePalImage(palette, idx), grpPalImage, 8},
      {"palette plane", encodePalImage(palette, idx, grpPalPlane), grpPalPlane, 8},
      {"tone curve", encodeToneCurve(std::vector<uint32_t>(256, 0x00010203)), grpToneCurve, -1},
      {"depth-9 sprite", withOffset(sprite9(), 5, -2), grpSprite, 9},
      {"depth-8 sprite", encodeRle8(idx, mask), grpSprite, 8},
      {"depth-32 sprite", sprite32(), grpSprite, 32},
      {"depth-48 sprite", encodeRle48(rgba, std::vector<uint16_t>(6, 300)), grpSprite, 48},
      {"block image", blockImage(), grpBlockImage, 32},
      {"tile image", tileImage(), grpTileImage, 32},
      {"chip map 32", chipMap(), grpChipMap, 32},
      {"chip map 8", encodeChipMap8({idx}, 2, {7}, 6, 4), grpChipMap, 8},
      {"font image", encodeFontImage({4, 8, std::vector<uint8_t>(32, 9)}), grpFontImage, 8},
      {"table", encodeTable({sprite9(), encodePlain32(rgba)}), int16_t(kGrpTableBit), -1},
      {"group", encodeGroup({encodePalette(palette), sprite9()}), int16_t(kGrpGroupBit), -1},
  };
  for (const Kind& k : kinds) {
    ASSERT_FALSE(k.g.empty()) << k.name << ": " << grpEncodeError();
    ASSERT_EQ(load(12, k.g), 0) << k.name;
    // The header read straight from the encoded bytes is what every query below must match field
    // for field.
    const Grp h = grpAt(k.g.data());
    EXPECT_EQ(info(12, CellInfoKeyCType), cellImage) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyGType), k.type) << k.name;
    if (k.depth >= 0) {
      EXPECT_EQ(info(12, CellInfoKeyBit), k.depth) << k.name;
    }
    // Checked for every kind, including those whose depth the writer chooses.
    EXPECT_EQ(info(12, CellInfoKeyBit), h.depth) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyWidth), h.width) << k.name;
    // Count and DType answer the same header field as width for all of these kinds.
    EXPECT_EQ(info(12, CellInfoKeyCount), h.width) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyHeight), h.height) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyXOffs), h.dx) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyYOffs), h.dy) << k.name;
    EXPECT_EQ(info(12, CellInfoKeySizeW), h.param20) << k.name;
    EXPECT_EQ(info(12, CellInfoKeySizeH), h.param24) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyOpt1), h.param28) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyOpt2), h.param30) << k.name;
    EXPECT_EQ(info(12, CellInfoKeyDType), h.width) << k.name;
    // An unknown key answers 0, not -1.
    EXPECT_EQ(info(12, 0x12345), 0) << k.name;
    EXPECT_EQ(cellBlockSize(12), k.g.size()) << k.name;
    // The cell holds exactly the bytes written, so loading checks the image but does not rewrite
    // it.
    EXPECT_EQ(std::memcmp(cellBlock(12), k.g.data(), k.g.size()), 0) << k.name << ": loaded unchanged";
  }
  EXPECT_TRUE(logLines.empty()) << logLines.front();
  // The offsets set above reach the queries.
  ASSERT_EQ(load(12, kinds[1].g), 0);
  EXPECT_EQ(info(12, CellInfoKeyXOffs), -3);
  EXPECT_EQ(info(12, CellInfoKeyYOffs), 7);
}

TEST_F(CellsTest, TableEntriesAreQueriedByIndex) {
  const GrpImage32 small{2, 5, std::vector<uint32_t>(10, 0x80000000u)};
  // Entry 0 is the depth-9 sprite; entry 1 is a 2x5 plain image with offsets 4 and 6.
  ASSERT_EQ(load(3, encodeTable({sprite9(), withOffset(encodePlain32(small), 4, 6)})), 0);
  struct Case {
    int32_t index;
    uint32_t key;
    int32_t want;
    bool bad;
  };
  const Case cases[] = {
      {1, CellInfoKeyWidth, 2, false},     {1, CellInfoKeyHeight, 5, false},     {1, CellInfoKeyXOffs, 4, false},
      {1, CellInfoKeyBit, 32, false},    {0, CellInfoKeyBit, 9, false},      {0, CellInfoKeyGType, grpSprite, false},
      {1, CellInfoKeyDType, 2, false},  // the table's own first word: its entry count
      {1, CellInfoKeyCType, cellImage, false},
      {2, CellInfoKeyWidth, -1, true},     {-1, CellInfoKeyWidth, -1, true},
  };
  for (const Case& c : cases) {
    bool bad = false;
    // The index goes in by pointer, and bad comes back set when the index cannot be used.
    EXPECT_EQ(cellInfo(3, c.key, &c.index, &bad), c.want) << c.index << " " << std::hex << c.key;
    EXPECT_EQ(bad, c.bad) << c.index;
  }
  ASSERT_EQ(load(4, sprite9()), 0);
  bool bad = false;
  const int32_t zero = 0;
  // An index on an image that is not a table is refused in the same way as an index out of range.
  EXPECT_EQ(cellInfo(4, CellInfoKeyWidth, &zero, &bad), -1) << "an index on an image that is no table";
  EXPECT_TRUE(bad);
}

TEST_F(CellsTest, BrokenImagesAreRefusedAtLoadWithALogLine) {
  // The cell starts full, so each refused load below shows that the old image is dropped, not
  // kept.
  ASSERT_EQ(load(20, sprite9()), 0);
  for (const Broken& b : kBroken) {
    logLines.clear();
    EXPECT_EQ(load(20, b.make()), -1) << b.name;
    EXPECT_EQ(cellBlock(20), nullptr) << b.name;
    EXPECT_EQ(info(20, CellInfoKeyCType), -1) << b.name;
    // An empty file is refused by the file layer before the image check sees it.
    if (b.make().empty()) continue;
    ASSERT_EQ(logLines.size(), 1u) << b.name;
    // The log line names the file and says "bad image:".
    EXPECT_NE(logLines[0].find("image.g: bad image:"), std::string::npos) << b.name << ": " << logLines[0];
  }
  // A missing file answers -1; cell numbers outside 0..191 answer -2 before the file is read.
  EXPECT_EQ(loadCellImage(20, "no such file.g"), -1);
  EXPECT_EQ(loadCellImage(192, kFile), -2);
  EXPECT_EQ(loadCellImage(-1, kFile), -2);
}

TEST_F(CellsTest, RunTimeImagesHaveTheirSizeOrAreRefused) {
  ASSERT_EQ(newCellImage(0, 3, 2), 0);
  const Grp g = grpAt(cellBlock(0));
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.height, 2);
  EXPECT_EQ(g.dx, 0);
  EXPECT_EQ(g.grpType, grpPlain);
  EXPECT_EQ(g.depth, 32);
  // A 32-byte header plus 3 x 2 pixels of 4 bytes each = 56 bytes.
  EXPECT_EQ(cellBlockSize(0), 32u + 24u);
  EXPECT_EQ(newCellImage(0, 0, 5), 0) << "an image of no pixels is still an image";
  EXPECT_EQ(cellBlockSize(0), 32u);
  // Sizes whose 32-bit product wraps, or that pass what the arena holds, are refused and
  // leave the cell empty.
  const int32_t sizes[][2] = {{65536, 65536}, {0x7FFFFFFF, 0x7FFFFFFF}, {1 << 16, 1 << 14}, {-1, 4}, {4, -1}};
  for (const auto& s : sizes) {
    // The cell is refilled each time so that a refusal is seen to empty it.
    ASSERT_EQ(newCellImage(0, 2, 2), 0);
    EXPECT_EQ(newCellImage(0, s[0], s[1]), -1) << s[0] << "x" << s[1];
    EXPECT_EQ(cellBlock(0), nullptr);
  }
}

TEST_F(CellsTest, CopyMoveAndSwap) {
  ASSERT_EQ(newCellImage(1, 2, 2), 0);
  // The 16 bytes after the 32-byte header are all four pixels of the 2x2 image.
  std::memset(cellBlock(1) + 32, 0xAB, 16);
  // Copy onto itself and copy of an empty cell change nothing.
  const uint8_t* before = cellBlock(1);
  EXPECT_EQ(copyCell(1, 1), 0);
  EXPECT_EQ(cellBlock(1), before);
  ASSERT_EQ(newCellImage(2, 5, 5), 0);
  // The arguments are destination, then source: cell 3 is empty, so cell 2 keeps its 5x5 image.
  EXPECT_EQ(copyCell(2, 3), 0);
  EXPECT_EQ(info(2, CellInfoKeyWidth), 5);
  // A copy is a byte copy of its own.
  EXPECT_EQ(copyCell(2, 1), 0);
  ASSERT_EQ(cellBlockSize(2), cellBlockSize(1));
  EXPECT_NE(cellBlock(2), cellBlock(1));
  EXPECT_EQ(std::memcmp(cellBlock(2), cellBlock(1), cellBlockSize(1)), 0);
  // Byte 40 lies in the pixel data (32 + 8); changing the copy must leave the source unchanged.
  cellBlock(2)[40] = 1;
  EXPECT_EQ(cellBlock(1)[40], 0xAB);
  // A texture record cannot be shared: its copy is refused and nothing changes.
  ASSERT_EQ(newDataCell(4, 8, 0), 0);
  // The slot type is set by hand to turn a data record into a texture record.
  cellTable.cell[4].slotType = cellTexture;
  EXPECT_EQ(copyCell(2, 4), -2);
  EXPECT_EQ(info(2, CellInfoKeyCType), cellImage);
  // Move onto itself empties the cell; move takes the block along.
  const uint8_t* block2 = cellBlock(2);
  moveCell(3, 2);
  EXPECT_EQ(cellBlock(3), block2);
  EXPECT_EQ(cellBlock(2), nullptr);
  moveCell(3, 3);
  EXPECT_EQ(cellBlock(3), nullptr);
  EXPECT_EQ(info(3, CellInfoKeyCType), -1);
  // Swapping exchanges whole slots, slot type included, so cell 4 now answers as the 2x2 image.
  swapCells(1, 4);
  EXPECT_EQ(info(1, CellInfoKeyCType), cellTexture);
  EXPECT_EQ(info(4, CellInfoKeyWidth), 2);
}

TEST_F(CellsTest, RecordsSmallerThanAHeaderAnswerTheirOwnWords) {
  ASSERT_EQ(newDataCell(5, 0, 77), 0);
  // A data record with the arguments 0 and 77 takes 9 bytes; header keys read its own words, and a
  // key whose word lies past the 9 bytes answers 0.
  EXPECT_EQ(cellBlockSize(5), 9u);
  EXPECT_EQ(info(5, CellInfoKeyCType), cellData);
  EXPECT_EQ(info(5, CellInfoKeyDType), 0);
  EXPECT_EQ(info(5, CellInfoKeyHeight), 77);
  EXPECT_EQ(info(5, CellInfoKeyOpt2), 0) << "past the block: read as zero";
  // A negative size or a size of 0x7FFFFFFF is refused and leaves the cell empty.
  EXPECT_EQ(newDataCell(5, -1, 0), -1);
  EXPECT_EQ(cellBlock(5), nullptr);
  EXPECT_EQ(newDataCell(5, 0x7FFFFFFF, 0), -1);

  ASSERT_EQ(newCellImage(6, 1, 1), 0);
  ASSERT_EQ(newRefCell(7, 6, 300, -2, 4), 0);
  CellRef ref;
  // The record is copied out rather than cast in place, so the test makes no assumption about the
  // block's alignment.
  std::memcpy(&ref, cellBlock(7), sizeof ref);
  EXPECT_EQ(ref.cell, 6) << "the referenced cell by number, not by address";
  EXPECT_EQ(ref.base, 300);
  EXPECT_EQ(ref.spacing, -2);
  EXPECT_EQ(ref.digits, 4);
  EXPECT_EQ(info(7, CellInfoKeyCType), cellNumberRef);

  const int32_t words[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  // The eight words are stored unchanged, and DType answers the first one.
  ASSERT_EQ(newEffectCell(8, words), 0);
  EXPECT_EQ(info(8, CellInfoKeyDType), 11);
  EXPECT_EQ(info(8, CellInfoKeyCType), cellEffectRecord);
  EXPECT_EQ(std::memcmp(cellBlock(8), words, sizeof words), 0);
}

TEST_F(CellsTest, FreeingSkipsNumbersOutsideTheTable) {
  ASSERT_EQ(newCellImage(0, 1, 1), 0);
  ASSERT_EQ(newCellImage(191, 1, 1), 0);
  // Numbers outside the table are ignored without touching any cell; 0 and 191 are the table's two
  // ends.
  freeCellChecked(-1);
  freeCellChecked(192);
  EXPECT_NE(cellBlock(0), nullptr);
  freeCellChecked(191);
  EXPECT_EQ(cellBlock(191), nullptr);
  EXPECT_EQ(cellBlock(192), nullptr);
  // A number outside the table has size 0.
  EXPECT_EQ(cellBlockSize(-5), 0u);
}

TEST_F(CellsTest, PageGrabsAreClippedToThePageAndItsMargins) {
  ASSERT_EQ(initWorkArea(), 0);
  // Every pixel, margins included, holds (y + 100) << 12 | (x + 200), so a grabbed value gives its
  // page position: for example (10, 20) holds 120 << 12 | 210.
  for (int y = -kMarginRows; y < kWindowHeight + kMarginRows; ++y)
    for (int x = -kMarginColumns; x < kWindowWidth + kMarginColumns; ++x)
      *pagePixel(workPageWindow(1), x, y) = uint32_t((y + 100) << 12 | (x + 200));
  auto pixel = [](int32_t n, int x, int y) {
    const Grp g = grpAt(cellBlock(n));
    // Pixels are 32-bit words stored row by row after the 32-byte header.
    return readU32(cellBlock(n) + 32 + 4 * (size_t(y) * size_t(g.width) + size_t(x)));
  };
  // A 4x3 grab at (10, 20): its pixel (3, 2) is page pixel (13, 22).
  ASSERT_EQ(newCellFromPage(9, 1, 10, 20, 4, 3), 0);
  EXPECT_EQ(info(9, CellInfoKeyWidth), 4);
  EXPECT_EQ(info(9, CellInfoKeyHeight), 3);
  EXPECT_EQ(pixel(9, 0, 0), uint32_t((20 + 100) << 12 | (10 + 200)));
  EXPECT_EQ(pixel(9, 3, 2), uint32_t((22 + 100) << 12 | (13 + 200)));
  // Reaching past the margins: only the part on the page is taken.
  ASSERT_EQ(newCellFromPage(9, 1, -200, 590, 300, 100), 0);
  EXPECT_EQ(info(9, CellInfoKeyWidth), 300 - 88);
  EXPECT_EQ(info(9, CellInfoKeyHeight), 58);
  EXPECT_EQ(pixel(9, 0, 0), uint32_t((590 + 100) << 12 | (-112 + 200)));
  // Traced through the expected values: pixel (1, 1) comes from page position (96, 108), that is
  // 100 - 5 + 1 and 100 + 7 + 1.
  ASSERT_EQ(getFromDibWork32(9, 2, 2, 1, 100, 100, -5, 7), 0);
  EXPECT_EQ(pixel(9, 1, 1), uint32_t((108 + 100) << 12 | (96 + 200)));
  // Nothing on the page, no page, an overflowing position: refused, the cell empty.
  EXPECT_EQ(newCellFromPage(9, 1, 5000, 0, 10, 10), -1);
  EXPECT_EQ(cellBlock(9), nullptr);
  EXPECT_EQ(newCellFromPage(9, 3, 0, 0, 10, 10), -1);
  // A grab of width 0 is refused, even though an image made with newCellImage may have no pixels.
  EXPECT_EQ(newCellFromPage(9, 1, 0, 0, 0, 10), -1);
  EXPECT_EQ(getFromDibWork32(9, 4, 4, 1, 0x7FFFFFFF, 0, 10, 0), -1);
  // The work area is released here, before TearDown compares the arena's block count.
  freeWorkArea();
}

}  // namespace
