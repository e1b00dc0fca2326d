// The load-time image check: broken images of every kind are refused with the right code,
// valid ones (shared entries, odd but harmless fields) pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "grp_encode.h"
#include "render2d/draw_grp.h"
#include "render2d/grp_validate.h"
#include "render2d/grp_walk.h"
#include "render2d/kernels.h"
#include "grp_fixtures.h"
#include "shell_exports.h"

namespace {

// Each fixture is built fresh for every case, so one case's bytes can't affect another; on a
// mismatch the fixture's name and the check's reason are printed with it.
TEST(ValidateGrp, RefusesBrokenImages) {
  for (const Broken& b : kBroken) {
    GrpBytes g = b.make();
    GrpFault fault{};
    EXPECT_EQ(validateGrp(g.data(), g.size(), &fault), b.code) << b.name << ": " << fault.reason;
  }
}

TEST(ValidateGrp, FaultNamesTheOffendingField) {
  // In a two-entry table the offsets sit at 32 and 36, so byte 36 is entry 1's offset; 0x7FFFFFFF
  // puts that entry far past the end, and fault.at must name the offset field itself rather than
  // the place it points to.
  GrpBytes g = encodeTable({sprite9(), sprite9()});
  putU32(g, 36, 0x7FFFFFFF);
  GrpFault fault{};
  ASSERT_EQ(validateGrp(g.data(), g.size(), &fault), grpBadOffset);
  EXPECT_EQ(fault.at, 36u);
  EXPECT_STREQ(fault.reason, "entry outside the image");
}

TEST(ValidateGrp, AcceptsValidOddities) {
  struct Valid {
    const char* name;
    GrpBytes g;
  };
  // A 40x2 plane: the check must not read its width of 40 as a count of entries to walk.
  GrpBytes plane = encodePalImage({}, {40, 2, std::vector<uint8_t>(80, 7)}, grpPalPlane);
  // The sprite the 2,000 entries share has about 300 runs: checked once, not 2,000 times.
  GrpImage32 stripes{600, 1, std::vector<uint32_t>(600, 0)};
  for (int x = 0; x < 600; x += 2) stripes.pixels[size_t(x)] = 0x80FFFFFFu;
  GrpBytes shared = encodeRle32(stripes);
  const uint32_t n = 2000;
  // Table offsets count from the end of the offset list, so 2,000 zero offsets name the one sprite
  // that is appended right after them.
  GrpBytes sharing = header(int32_t(n), 0, kGrpTableBit, 0);
  sharing.resize(32 + 4 * n, 0);
  sharing.insert(sharing.end(), shared.begin(), shared.end());
  GrpBytes colours = tileImage(0xFD00, 0xFFFF, 768, 4, 2);
  // One palette named by two group entries and by the table: the same part three times.
  const GrpBytes pal = encodePalette({1, 2});
  GrpBytes named = encodeTable({encodeGroup({pal, pal, sprite9()}), pal});
  const size_t group = entryAt(named, 0, 0), first = entryAt(named, group, 0);
  // The group's second offset is set equal to its first, and both count from the same base, so
  // both entries now name the group's first palette.
  putU32(named, group + 36, readU32(&named[group + 32]));
  // The table has two entries, so its offsets end at 40; this makes entry 1 name the group's first
  // palette as well.
  putU32(named, 36, uint32_t(first - 40));
  const Valid valid[] = {
      {"empty table", encodeTable({})},
      {"empty group", encodeGroup({})},
      {"unknown type, header only", header(5, 5, 0x30, 32)},
      {"type with bit 15, header only", header(5, 5, int16_t(0x8001), 32)},
      {"plane 0x44 whose width is no entry count", plane},
      {"nesting at the limit", nested(kGrpMaxNesting)},
      {"entries sharing one image", sharing},
      {"overlapping entries all at one header", overlappingTiles(true)},
      {"colour codes 0xFD00 and 0xFFFF with 768 colours", colours},
      {"empty sprite", encodeRle9({0, 0, {}}, {0, 0, {}})},
      {"palette of no colours", encodePalette({})},
      {"block picture ending early", [] {
         GrpBytes g = blockImage();
         g.resize(g.size() - 2);
         g.push_back(7);  // any byte above 1 ends
         return g;
       }()},
      {"chip map", chipMap()},
      {"half a billion frames of no cells", header(0x20000000, 8, grpTileImage, 32)},
      {"half a billion layers of no cells", header(0x20000000, 8, grpChipMap, 32)},
      {"tile image", tileImage()},
      {"one part named by two containers", named},
      {"parts that touch without sharing a byte", plainBeforeSprite(0)},
      {"sprites of one table back to back", encodeTable({sprite32(), sprite9(), sprite32()})},
  };
  for (const Valid& v : valid) {
    GrpFault fault{};
    EXPECT_EQ(validateGrp(v.g.data(), v.g.size(), &fault), grpValid) << v.name << ": " << fault.reason;
  }
  GrpBytes fewer = tileImage(0xFD00, 0xFFFF, 767, 4, 2);
  EXPECT_EQ(validateGrp(fewer.data(), fewer.size()), grpBadRecord) << "0xFD00 is colour 767";
}

// Compares bytes [from, to) at the same positions in both buffers; b must be at least to bytes
// long.
bool sameBytes(const GrpBytes& a, const GrpBytes& b, size_t from, size_t to) {
  return std::equal(a.begin() + ptrdiff_t(from), a.begin() + ptrdiff_t(to), b.begin() + ptrdiff_t(from));
}

// Mode 15 writes row marks into a plain image's rows: they land in another part only when the
// parts share bytes, which the check refuses.
TEST(ValidateGrp, RowMarksStayInsideTheirImage) {
  // The window starts below the margin rows and right of the margin columns, as the drawing call
  // expects.
  std::vector<uint32_t> page(size_t(kPagePitch) * (kPageRows + kMarginRows), 0);
  uint32_t* window = page.data() + size_t(kMarginRows) * kPagePitch + kMarginColumns;

  GrpBytes overlapping = plainBeforeSprite(1);
  const size_t sprite = entryAt(overlapping, 0, 1);
  GrpFault fault{};
  ASSERT_EQ(validateGrp(overlapping.data(), overlapping.size(), &fault), grpOverlap);
  EXPECT_STREQ(fault.reason, "parts overlap");
  // The fault is reported at the sprite, the part whose header the plain image's pixels run into.
  EXPECT_EQ(fault.at, sprite);
  // What the refusal keeps out: the third row, all transparent, is marked on the sprite's width.
  ASSERT_EQ(drawGrpOnPage(window, overlapping.data(), 0, 0, 15, 0x80808080u), 0);
  EXPECT_EQ(grpAt(&overlapping[sprite]).width, -1);

  GrpBytes touching = plainBeforeSprite(0);
  ASSERT_EQ(validateGrp(touching.data(), touching.size()), grpValid);
  const GrpBytes before = touching;
  const size_t plain = entryAt(touching, 0, 0);
  ASSERT_EQ(drawGrpOnPage(window, touching.data(), 0, 0, 15, 0x80808080u), 0);
  // The plain image is 2 pixels wide, so its rows start 8 bytes apart at plain+32 and plain+40;
  // each row's first pixel gets the mark.
  EXPECT_EQ(readU32(&touching[plain + 32]), 0xFFFFFFFFu);
  EXPECT_EQ(readU32(&touching[plain + 40]), 0xFFFFFFFFu);
  // Everything before the pixels and everything from the sprite on is unchanged, and the image
  // still passes the check afterwards.
  EXPECT_TRUE(sameBytes(touching, before, 0, plain + 32));
  EXPECT_TRUE(sameBytes(touching, before, sprite, touching.size()));
  EXPECT_EQ(validateGrp(touching.data(), touching.size()), grpValid);
}

// toneGrp rewrites the pixels of depth-32 streams: a stream whose pixels are another sprite's
// header is refused; sprites side by side keep their headers and runs.
TEST(ValidateGrp, ToneCurveStaysInsideItsStream) {
  std::vector<uint32_t> entries(256);
  for (uint32_t i = 0; i < 256; ++i) entries[i] = (255 - i) * 0x010101u;
  const GrpBytes curve = encodeToneCurve(entries);

  GrpBytes sharing = spritesSharingATail();
  GrpFault fault{};
  ASSERT_EQ(validateGrp(sharing.data(), sharing.size(), &fault), grpOverlap);
  EXPECT_EQ(fault.at, entryAt(sharing, 0, 1));
  // The refused table is toned anyway, to show that the first sprite's run rewrites the second
  // sprite's header.
  toneGrp(sharing.data(), curve.data());
  EXPECT_NE(grpAt(&sharing[entryAt(sharing, 0, 1)]).grpType, grpSprite) << "the second header was toned";

  GrpBytes pair = encodeTable({sprite32(), sprite32()});
  ASSERT_EQ(validateGrp(pair.data(), pair.size()), grpValid);
  const GrpBytes before = pair;
  toneGrp(pair.data(), curve.data());
  const size_t first = entryAt(pair, 0, 0), second = entryAt(pair, 0, 1);
  // The first run's first pixel is 0x40000001; the curve inverts blue, green and red and keeps
  // alpha.
  EXPECT_EQ(readU32(&pair[first + 44]), 0x40FFFFFEu) << "the first run's pixel was toned";
  EXPECT_TRUE(sameBytes(pair, before, 0, first + 44));
  EXPECT_TRUE(sameBytes(pair, before, second, second + 44));
  EXPECT_EQ(readU32(&pair[second + 44]), 0x40FFFFFEu);
  EXPECT_EQ(validateGrp(pair.data(), pair.size()), grpValid);
}

TEST(ValidateGrp, EveryTruncationOfAValidFileIsRefused) {
  std::vector<uint32_t> palette(256, 0x80102030u);
  GrpImage8 idx{5, 3, std::vector<uint8_t>(15, 4)}, alpha{5, 3, {0, 64, 128, 128, 0, 1, 2, 3, 4, 5, 128, 0, 0, 9, 128}};
  GrpBytes file = encodeTable({
      encodeGroup({encodePalette(palette), encodeRle9(idx, alpha), sprite32()}),
      encodePalImage(palette, idx),
      blockImage(),
      tileImage(),
      chipMap(),
      encodeFontImage({2, 4, {1, 2, 3, 4, 5, 6, 7, 8}}),
      encodeToneCurve(std::vector<uint32_t>(256, 1)),
  });
  ASSERT_EQ(validateGrp(file.data(), file.size()), grpValid);
  // Every proper prefix, from zero bytes up to one byte short, must be refused; ASSERT stops at
  // the first prefix that passes.
  for (size_t n = 0; n < file.size(); ++n) {
    GrpBytes cut(file.begin(), file.begin() + ptrdiff_t(n));
    ASSERT_NE(validateGrp(cut.data(), cut.size()), grpValid) << "cut at " << n;
  }
}

std::string lastLine;
// Only kind 1 messages are kept, and each one replaces the last.
intptr_t captureLog(intptr_t kind, intptr_t text, intptr_t) {
  if (kind == 1) lastLine = reinterpret_cast<const char*>(text);
  return 0;
}

TEST(ValidateGrp, RefusedLoadWritesOneLogLine) {
  intptr_t saved = funcDebugger.load();
  funcDebugger = reinterpret_cast<intptr_t>(&captureLog);
  GrpBytes good = sprite9(), bad = sprite9();
  bad.resize(bad.size() - 1);
  lastLine.clear();
  EXPECT_EQ(checkCellImage(good.data(), good.size(), "ok.g"), 0);
  EXPECT_EQ(lastLine, "");
  EXPECT_EQ(checkCellImage(bad.data(), bad.size(), "cg\\chara.g"), -1);
  funcDebugger = saved;
  // The line must name the path that was passed in, the reason and the byte position.
  EXPECT_NE(lastLine.find("cg\\chara.g: bad image: sprite stream without end at byte 45"), std::string::npos)
      << lastLine;
}

}  // namespace
