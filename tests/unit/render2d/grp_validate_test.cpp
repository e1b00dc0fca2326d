// The load-time image check: broken images of every kind are refused with the right code,
// valid ones (shared entries, odd but harmless fields) pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "grp_encode.h"
#include "render2d/grp_validate.h"
#include "grp_fixtures.h"
#include "shell_exports.h"

namespace {

TEST(ValidateGrp, RefusesBrokenImages) {
  for (const Broken& b : kBroken) {
    GrpBytes g = b.make();
    GrpFault fault{};
    EXPECT_EQ(validateGrp(g.data(), g.size(), &fault), b.code) << b.name << ": " << fault.reason;
  }
}

TEST(ValidateGrp, FaultNamesTheOffendingField) {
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
  GrpBytes plane = encodePalImage({}, {40, 2, std::vector<uint8_t>(80, 7)}, grpPalPlane);
  // The sprite the 2,000 entries share has about 300 runs: checked once, not 2,000 times.
  GrpImage32 stripes{600, 1, std::vector<uint32_t>(600, 0)};
  for (int x = 0; x < 600; x += 2) stripes.pixels[size_t(x)] = 0x80FFFFFFu;
  GrpBytes shared = encodeRle32(stripes);
  const uint32_t n = 2000;
  GrpBytes sharing = header(int32_t(n), 0, kGrpTableBit, 0);
  sharing.resize(32 + 4 * n, 0);
  sharing.insert(sharing.end(), shared.begin(), shared.end());
  GrpBytes colours = tileImage(0xFD00, 0xFFFF, 768, 4, 2);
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
  };
  for (const Valid& v : valid) {
    GrpFault fault{};
    EXPECT_EQ(validateGrp(v.g.data(), v.g.size(), &fault), grpValid) << v.name << ": " << fault.reason;
  }
  GrpBytes fewer = tileImage(0xFD00, 0xFFFF, 767, 4, 2);
  EXPECT_EQ(validateGrp(fewer.data(), fewer.size()), grpBadRecord) << "0xFD00 is colour 767";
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
  for (size_t n = 0; n < file.size(); ++n) {
    GrpBytes cut(file.begin(), file.begin() + ptrdiff_t(n));
    ASSERT_NE(validateGrp(cut.data(), cut.size()), grpValid) << "cut at " << n;
  }
}

std::string lastLine;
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
  EXPECT_NE(lastLine.find("cg\\chara.g: bad image: sprite stream without end at byte 45"), std::string::npos)
      << lastLine;
}

}  // namespace
