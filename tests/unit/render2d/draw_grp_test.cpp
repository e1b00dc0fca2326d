// drawGrp: which kernel each (type, depth, mode, orientation) reaches, the placement of parts
// for every orientation at the edges of the page, table and group walks with palette parts,
// plain, tiled and 8-bit images, chip map layers, and the number drawer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw_option.h"
#include "grp.h"
#include "render2d/chip_map.h"
#include "render2d/draw_grp.h"
#include "render2d/draw_grp_plan.h"
#include "render2d/kernels.h"
#include "shell_exports.h"
#include "tools/qmgrp/grp_encode.h"

namespace {

// Every fresh Page is filled with this value, so comparing a whole page with Page().bits shows any
// stray write, margins included. Some checks also read it back, for example the saturating
// subtraction in EdgeModesOfThePart.
constexpr uint32_t kBackground = 0x01020304;

// One work page with its margins: 696 rows of 1,024 pixels (the bottom margin is the next
// page's top one), the window 48 rows and 112 columns in.
struct Page {
  // One flat vector holds the window and all its margins. A whole-vector comparison therefore
  // catches writes outside the window as well as inside it.
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(kPagePitch) * (kPageRows + kMarginRows), kBackground);
  // Returns the pointer the draw entry points take as window (0, 0). Drawing may then write at
  // negative offsets into the left and top margins, which still lie inside bits.
  uint32_t* window() { return bits.data() + size_t(kMarginRows) * kPagePitch + kMarginColumns; }
  // Maps window coordinates to a vector index. The margins are reached with negative values:
  // at(-112, -48) is (0 + 48) * pitch + (-112 + 112), which is bits[0].
  uint32_t& at(int x, int y) { return bits[size_t(y + kMarginRows) * kPagePitch + size_t(x + kMarginColumns)]; }
};

// Writes a 32-bit value at byte 20 of the encoded header in host byte order. memcpy avoids any
// alignment requirement. digitTable uses it on each glyph.
void setParam20(GrpBytes& g, int32_t v) { std::memcpy(g.data() + 20, &v, 4); }
// Reads the decoded header from the start of the encoded bytes.
Grp header(const GrpBytes& g) { return grpAt(g.data()); }

// Takes the bytes by value, so the caller's image is not changed. For example, withOffset(sprite,
// INT32_MAX, 0) leaves sprite usable with its own offset.
GrpBytes withOffset(GrpBytes g, int32_t dx, int32_t dy) {
  setGrpOffset(g, dx, dy);
  return g;
}

// Fills a row-major w x h image from the pixel function, then encodes it as a plain 32-bit image.
GrpBytes plain32(int w, int h, uint32_t (*pixel)(int, int)) {
  GrpImage32 image{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.pixels[size_t(y) * w + x] = pixel(x, y);
  return encodePlain32(image);
}

// Puts x in the low 12 bits and y from bit 12 up, with the top bit set. Each pixel of an image
// narrower than 4096 columns is then distinct, and its source can be read back. For example,
// stamp(99, 48) is 0x80030063.
uint32_t stamp(int x, int y) { return 0x80000000u | uint32_t(y) << 12 | uint32_t(x); }

// A depth-9 sprite of w x h opaque pixels; pixel (c, r) has palette index 1 + c + w r.
GrpBytes sprite9(int w, int h) {
  // Every alpha byte is 128. The uint8_t index 1 + i is unique only while w * h is at most 255,
  // which holds for every sprite built in these tests.
  GrpImage8 indices{w, h, std::vector<uint8_t>(size_t(w) * h)}, alpha{w, h, std::vector<uint8_t>(size_t(w) * h, 128)};
  for (size_t i = 0; i < indices.pixels.size(); ++i) indices.pixels[i] = uint8_t(1 + i);
  return encodeRle9(indices, alpha);
}

// The top bit is set and k is repeated in the three low bytes. For example, paletteColour(7) is
// 0x80070707.
uint32_t paletteColour(int k) { return 0x80000000u | uint32_t(k) * 0x010101u; }

// Entry k of the encoded palette is paletteColour(k), starting at k = 0. A sprite index therefore
// maps straight to a predictable colour.
GrpBytes palette(int count) {
  std::vector<uint32_t> colours(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) colours[size_t(k)] = paletteColour(k);
  return encodePalette(colours);
}

// A sprite of a depth: depth 8, 9 from indices, 32 and 48 from colours; all opaque.
GrpBytes spriteOfDepth(int depth, int w, int h) {
  // Only depth 9 gets distinct indices. Depth 8 uses index 7 everywhere with mask 1, which is why
  // a copied depth-8 pixel reads back as paletteColour(7). Depths 32 and 48 share one colour, and
  // depth 48 adds a 16-bit plane of 0x100 per pixel.
  if (depth == 9) return sprite9(w, h);
  GrpImage8 indices{w, h, std::vector<uint8_t>(size_t(w) * h, 7)}, mask{w, h, std::vector<uint8_t>(size_t(w) * h, 1)};
  if (depth == 8) return encodeRle8(indices, mask);
  GrpImage32 image{w, h, std::vector<uint32_t>(size_t(w) * h, 0x80336699u)};
  if (depth == 32) return encodeRle32(image);
  return encodeRle48(image, std::vector<uint16_t>(size_t(w) * h, 0x100));
}

// ---- The sprite mode table ---------------------------------------------------------------
// Orientation sets as bits of code >> 8.
constexpr uint8_t kAll = 0xFF, kNM = 0x03, kFirstFour = 0x0F, kN = 0x01;

// One listed (mode, depth) pair with the orientation codes it accepts.
struct SpriteRow {
  uint32_t mode;
  int depth;
  uint8_t orientations;
};

// Every combination the sprite mode table lists; everything else draws nothing.
const SpriteRow kSpriteTable[] = {
    {0, 9, kAll},   {0, 32, kAll},  {0, 48, kN},    {1, 8, kAll},    {1, 9, kNM},   {1, 32, kNM},  {2, 9, kNM},
    {2, 32, kNM},   {3, 32, kNM},   {4, 8, kNM},    {4, 32, kNM},    {5, 9, kNM},   {5, 32, kNM},  {6, 9, kNM},
    {6, 32, kFirstFour}, {7, 9, kNM}, {7, 32, kNM}, {8, 9, kNM},     {8, 32, kNM},  {9, 8, kNM},   {10, 8, kNM},
    {11, 9, kAll},  {11, 32, kNM},  {12, 9, kAll},  {12, 32, kAll},  {13, 48, kN},  {16, 8, kAll}, {16, 9, kNM},
    {16, 32, kNM},  {17, 9, kNM},   {17, 32, kN},   {18, 32, kN},    {32, 32, kN},  {33, 32, kN},  {34, 32, kN},
    {35, 32, kN},
};

// Scans the table linearly. A pair that is not listed gives 0, so the depths 16 and 24 used below
// never have an orientation.
uint8_t listedOrientations(uint32_t mode, int depth) {
  for (const SpriteRow& row : kSpriteTable)
    if (row.mode == mode && row.depth == depth) return row.orientations;
  return 0;
}

TEST(DrawGrpDispatch, SpriteModeTableReachesTheListedKernelsAndNothingElse) {
  // Depths 16 and 24 appear in no row, so every option must plan nothing for them.
  for (int depth : {8, 9, 32, 48, 16, 24}) {
    // For the unknown depths a depth-32 stream is built and only its depth byte is relabelled, so
    // the stream itself stays well formed.
    GrpBytes sprite = spriteOfDepth(depth == 16 || depth == 24 ? 32 : depth, 4, 3);
    sprite[18] = uint8_t(depth);  // unknown depths: a valid stream under a depth no kernel has
    // May be null for depths without kernels. It is only dereferenced when the option is listed,
    // which never happens for those depths.
    const SpriteKernelTable* table = spriteKernelTable(depth);
    // Code runs over all 16 values of bits 8 to 11. Codes 8 to 15 have no orientation and must
    // plan nothing. For example, option 0x10B is code 1, mode 11, and a depth-9 sprite accepts it
    // because mode 11 lists kAll.
    for (uint32_t code = 0; code < 16; ++code) {
      for (uint32_t mode = 0; mode < 256; ++mode) {
        const DrawOption option = code << 8 | mode;
        const bool listed = code < 8 && (listedOrientations(mode, depth) >> code & 1);
        // Position (200, 200) lies well inside the window, so placement never rejects the part.
        // The last argument tells the planner whether a palette part came earlier.
        GrpPartPlan plan = planGrpPart(sprite.data(), 200, 200, option, true);
        SCOPED_TRACE("depth " + std::to_string(depth) + " option " + std::to_string(option));
        if (!listed) {
          EXPECT_EQ(plan.kind, GrpDrawKind::nothing);
          continue;
        }
        ASSERT_EQ(plan.kind, GrpDrawKind::sprite);
        ASSERT_NE(table, nullptr);
        // The planner must return exactly the table entry, indexed by mode first and orientation
        // code second.
        EXPECT_EQ(plan.sprite, table->kernel[mode][code]);
        EXPECT_NE(plan.sprite, nullptr);
        // Bits 12-15 of the option do not concern sprites.
        EXPECT_EQ(planGrpPart(sprite.data(), 200, 200, option | 0xF000, true).sprite, plan.sprite);
        // Depth-8 and depth-9 sprites need a palette part before them.
        const GrpPartPlan withoutPalette = planGrpPart(sprite.data(), 200, 200, option, false);
        EXPECT_EQ(withoutPalette.kind, depth == 8 || depth == 9 ? GrpDrawKind::nothing : GrpDrawKind::sprite);
      }
    }
  }
}

// Entries that name the same family reach the same kernel.
TEST(DrawGrpDispatch, SharedFamiliesAreOneKernel) {
  // Only codes 0 and 1 are compared: the copy and normal modes must share one kernel pointer.
  for (uint32_t o = 0; o < 2; ++o) {
    EXPECT_EQ(rle32Kernels.kernel[modeCopy][o], rle32Kernels.kernel[modeNormal][o]);  // drawRle32
    EXPECT_EQ(rle9Kernels.kernel[modeCopy][o], rle9Kernels.kernel[modeNormal][o]);    // drawRle9
  }
}

// Mode 0 of depth 32 in the flipped and turned orientations draws what drawRle32Channel with
// 0x007F7F7F and drawRle32ToneAlpha with 0x7F7F7F7F draw.
TEST(DrawGrpDispatch, Depth32ModeZeroUsesItsFixedColours) {
  // The alphas vary from 0x01 to 0x80, so a mismatch between the two paths would show in the
  // blended result.
  GrpImage32 image{3, 2, {0x40102030, 0x80405060, 0x20FFFFFF, 0x80000000, 0x7F808080, 0x01010101}};
  GrpBytes sprite = encodeRle32(image);
  // Codes 0 and 1 are excluded. The fixed colours apply only to the flipped and turned
  // orientations.
  for (uint32_t code = 2; code < 8; ++code) {
    Page zero, named;
    // Both pages start from the same non-background value, so the comparison covers every pixel,
    // margins included.
    for (Page* p : {&zero, &named})
      for (uint32_t& v : p->bits) v = 0x5A6B7C8D;
    // The colour 0x12345678 must have no effect: the result has to match a draw that passes the
    // fixed colour explicitly.
    ASSERT_EQ(drawGrpOnPage(zero.window(), sprite.data(), 300, 300, code << 8 | modeNormal, 0x12345678), 0);
    // Codes 2 and 3 pair with the channel mode, codes 4 to 7 with the tone-alpha mode.
    const DrawOption other = code < 4 ? modeChannel : modeToneAlpha;
    const BlendColor fixed = code < 4 ? 0x007F7F7Fu : 0x7F7F7F7Fu;
    ASSERT_EQ(drawGrpOnPage(named.window(), sprite.data(), 300, 300, code << 8 | other, fixed), 0);
    EXPECT_EQ(zero.bits, named.bits) << "orientation " << code;
    // Shows that something was drawn at the anchor, so the equality above is not just two
    // untouched pages.
    EXPECT_NE(zero.at(300, 300), 0x5A6B7C8Du) << "orientation " << code;
  }
}

// A depth-32 sprite in mode 3 is subtracted once; depth 9 in modes 3 and 10 and depth 8 in
// modes 0 and 12 draw nothing; depth 8 in mode 16 is copied.
TEST(DrawGrpDispatch, EdgeModesOfThePart) {
  Page page;
  GrpBytes s32 = encodeRle32(GrpImage32{1, 1, {0x80010203}});
  // Byte by byte: 0x01 − 0x80 clamps to 0, and 0x02 − 0x01, 0x03 − 0x02 and 0x04 − 0x03 each give
  // 1.
  ASSERT_EQ(drawGrpOnPage(page.window(), s32.data(), 5, 5, modeSub, 0), 0);
  EXPECT_EQ(page.at(5, 5), 0x00010101u);  // satSub per byte of 0x01020304 and 0x80010203
  for (DrawOption mode : {3u, 10u}) {
    Page p;
    // The palette comes first, so a missing palette is not the reason nothing is drawn.
    GrpBytes g = encodeGroup({palette(16), sprite9(2, 2)});
    ASSERT_EQ(drawGrpOnPage(p.window(), g.data(), 5, 5, mode, 0x80808080), 0);
    EXPECT_EQ(p.bits, Page().bits) << mode;
  }
  for (uint32_t code = 0; code < 8; ++code) {
    GrpBytes g = encodeGroup({palette(16), spriteOfDepth(8, 2, 2)});
    for (DrawOption mode : {0u, 12u}) {
      Page p;
      ASSERT_EQ(drawGrpOnPage(p.window(), g.data(), 50, 50, code << 8 | mode, 0x80808080), 0);
      EXPECT_EQ(p.bits, Page().bits) << code << " " << mode;
    }
    Page p;
    ASSERT_EQ(drawGrpOnPage(p.window(), g.data(), 50, 50, code << 8 | modeCopy, 0), 0);
    // landing puts stream pixel (0, 0) on the anchor in every orientation. So (50, 50) holds index
    // 7's colour, 0x80070707, whichever code is used.
    EXPECT_EQ(p.at(50, 50), paletteColour(7)) << code;
  }
}

// ---- Placement ---------------------------------------------------------------------------

// The anchor and the bounds of each orientation, as the table of the sprite placement says.
struct Placement {
  // X and Y are the anchor. inside says whether the whole rotated rectangle lies within the window
  // plus its margins.
  int64_t X, Y;
  bool inside;
};

// −112 and −48 are the margin limits, and 912 and 648 are 800 + 112 and 600 + 48. In codes 1, 3, 5
// and 7 the anchor is the right edge, so the rectangle extends leftwards from it. In codes 2, 3, 6
// and 7 it is the bottom edge, so the rectangle extends upwards. Codes 4 to 7 swap w with h and dx
// with dy. For example, code 0x100 at x = −12 with w = 100 gives −112, which is accepted, while
// −13 is rejected.
Placement partPlacement(uint32_t code, int64_t x, int64_t y, int64_t w, int64_t h, int64_t dx, int64_t dy) {
  switch (code) {
    case 0x000: return {x + dx, y + dy, x + dx >= -112 && x + dx + w < 912 && y + dy >= -48 && y + dy + h < 648};
    case 0x100: return {x - dx, y + dy, x - dx - w >= -112 && x - dx < 912 && y + dy >= -48 && y + dy + h < 648};
    case 0x200: return {x + dx, y - dy, x + dx >= -112 && x + dx + w < 912 && y - dy - h >= -48 && y - dy < 648};
    case 0x300: return {x - dx, y - dy, x - dx - w >= -112 && x - dx < 912 && y - dy - h >= -48 && y - dy < 648};
    case 0x400: return {x + dy, y + dx, x + dy >= -112 && x + dy + h < 912 && y + dx >= -48 && y + dx + w < 648};
    case 0x500: return {x - dy, y + dx, x - dy - h >= -112 && x - dy < 912 && y + dx >= -48 && y + dx + w < 648};
    case 0x600: return {x + dy, y - dx, x + dy >= -112 && x + dy + h < 912 && y - dx - w >= -48 && y - dx < 648};
    default: return {x - dy, y - dx, x - dy - h >= -112 && x - dy < 912 && y - dx - w >= -48 && y - dx < 648};
  }
}

// Where stream pixel (c, r) lands relative to the anchor.
void landing(uint32_t code, int c, int r, int& px, int& py) {
  // Each row gives where one column step and one row step move on the page. In code 0x500 ({0, 1,
  // −1, 0}), stream pixel (2, 1) lands at (−1, 2) from the anchor.
  static const int table[8][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
                                  {0, 1, 1, 0}, {0, 1, -1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}};
  const int* t = table[code >> 8];  // page column = c*t0 + r*t2, page row = c*t1 + r*t3
  px = c * t[0] + r * t[2];
  py = c * t[1] + r * t[3];
}

TEST(DrawGrpPlacement, EveryOrientationKeepsTheSpriteInsideThePage) {
  // dx and dy are nonzero and of opposite signs, so a sign or axis swap in any orientation moves
  // the result.
  constexpr int w = 7, h = 4, dx = 3, dy = -2;
  GrpBytes sprite = withOffset(sprite9(w, h), dx, dy);
  // 64 palette entries cover indices 1 to 28 of the 7 x 4 sprite.
  GrpBytes image = encodeGroup({palette(64), sprite});
  for (uint32_t code = 0; code < 0x800; code += 0x100) {
    SCOPED_TRACE("orientation " + std::to_string(code >> 8));
    // The bounds along each axis, one position at a time, against the table.
    std::vector<int> accepted[2];
    for (int axis = 0; axis < 2; ++axis) {
      // The scan starts and ends beyond both margins, so both edges of the accepted range are
      // crossed.
      for (int v = -200; v < 1000; ++v) {
        // The other coordinate is held mid-window, so only the scanned axis can decide placement.
        const int x = axis == 0 ? v : 400, y = axis == 0 ? 300 : v;
        const Placement want = partPlacement(code, x, y, w, h, dx, dy);
        const GrpPartPlan plan = planGrpPart(sprite.data(), x, y, code | modeNormal, true);
        ASSERT_EQ(plan.kind == GrpDrawKind::sprite, want.inside) << "axis " << axis << " at " << v;
        if (!want.inside) continue;
        EXPECT_EQ(plan.rect.x, want.X);
        EXPECT_EQ(plan.rect.y, want.Y);
        accepted[axis].push_back(v);
      }
      // Each axis must accept at least one position, or the corner draws below would read an empty
      // vector.
      ASSERT_FALSE(accepted[axis].empty());
    }
    // Drawn at the outermost accepted positions, every pixel lands where the table puts it.
    for (int corner = 0; corner < 4; ++corner) {
      const int x = corner & 1 ? accepted[0].back() : accepted[0].front();
      const int y = corner & 2 ? accepted[1].back() : accepted[1].front();
      Page page, want;
      ASSERT_EQ(drawGrpOnPage(page.window(), image.data(), x, y, code, 0), 0);
      const Placement at = partPlacement(code, x, y, w, h, dx, dy);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          int px, py;
          landing(code, c, r, px, py);
          // The expected colour follows sprite9's index scheme, 1 + c + w r, looked up in the
          // palette.
          want.at(int(at.X) + px, int(at.Y) + py) = paletteColour(1 + c + w * r);
        }
      EXPECT_EQ(page.bits, want.bits) << "corner " << corner << " at " << x << ", " << y;
    }
  }
}

TEST(DrawGrpPlacement, Depth9SpriteAtTheLeftMargin) {
  GrpBytes sprite = sprite9(100, 2);
  // In code 0 the anchor is the left edge, so −112 is the last accepted column.
  EXPECT_EQ(planGrpPart(sprite.data(), -112, 0, 0, true).kind, GrpDrawKind::sprite);
  EXPECT_EQ(planGrpPart(sprite.data(), -113, 0, 0, true).kind, GrpDrawKind::nothing);
  EXPECT_EQ(planGrpPart(sprite.data(), -12, 0, 0x100, true).kind, GrpDrawKind::sprite);
  EXPECT_EQ(planGrpPart(sprite.data(), -13, 0, 0x100, true).kind, GrpDrawKind::nothing);
  // Anchors are computed in 64 bits: in 32 bits these would wrap onto the page (-2 and 1).
  EXPECT_EQ(planGrpPart(withOffset(sprite, INT32_MAX, 0).data(), INT32_MAX, 0, 0, true).kind, GrpDrawKind::nothing);
  EXPECT_EQ(planGrpPart(withOffset(sprite, INT32_MAX, 0).data(), INT32_MIN, 0, 0x100, true).kind,
            GrpDrawKind::nothing);
}

TEST(DrawGrpPlacement, GroupAnchorFollowsTheOrientation) {
  GrpBytes group = withOffset(encodeGroup({palette(8), sprite9(1, 1)}), 10, 20);
  // Code 0 adds both offsets. Codes 1 and 2 negate dx and dy respectively. Codes 4 to 7 swap them,
  // so x uses dy: code 5 gives x = 100 − 20 = 80 and y = 100 + 10 = 110.
  const int64_t want[8][2] = {{110, 120}, {90, 120}, {110, 80}, {90, 80}, {120, 110}, {80, 110}, {120, 90}, {80, 90}};
  for (uint32_t o = 0; o < 8; ++o) {
    int64_t x = 100, y = 100;
    // Updates x and y in place, from the group's header offset and the orientation in the option.
    groupAnchor(header(group), o << 8, x, y);
    EXPECT_EQ(x, want[o][0]) << o;
    EXPECT_EQ(y, want[o][1]) << o;
    Page page;
    ASSERT_EQ(drawGrpOnPage(page.window(), group.data(), 100, 100, o << 8, 0), 0);
    // The 1 x 1 sprite has no offset of its own, so it lands exactly on the group anchor.
    EXPECT_EQ(page.at(int(x), int(y)), paletteColour(1)) << o;
  }
}

// ---- Tables, groups and palettes -----------------------------------------------------------

std::string lastLog;
intptr_t lastLogValue = 0;
int logCount = 0;
// Only kind 1 with non-null text is recorded. The text pointer is read as a C string.
intptr_t captureLog(intptr_t kind, intptr_t text, intptr_t value) {
  if (kind == 1 && text) {
    lastLog = reinterpret_cast<const char*>(text);
    lastLogValue = value;
    ++logCount;
  }
  return 0;
}

struct LogCapture {
  // saved is initialised before the constructor body swaps in captureLog, so it holds the previous
  // hook.
  intptr_t saved = funcDebugger.load();
  LogCapture() {
    logCount = 0;
    lastLog.clear();
    funcDebugger = reinterpret_cast<intptr_t>(&captureLog);
  }
  // Restores the hook even when an ASSERT leaves the test early, so later tests do not log into
  // these globals.
  ~LogCapture() { funcDebugger = saved; }
};

TEST(DrawGrpWalk, TableIndexAndEmptyTable) {
  LogCapture log;
  Page page;
  GrpBytes empty = encodeTable({});
  // An empty table fails the call without logging anything.
  EXPECT_EQ(drawGrpOnPage(page.window(), empty.data(), 0, 0, 0, 0), -1);
  EXPECT_EQ(logCount, 0);
  GrpBytes one = plain32(1, 1, stamp);
  GrpBytes table = encodeTable({one, one, one});
  // The option's high half selects entry 3, but entries run 0 to 2. The call fails and logs the
  // whole option as its value.
  EXPECT_EQ(drawGrpOnPage(page.window(), table.data(), 0, 0, 0x30000, 0), -1);
  EXPECT_EQ(logCount, 1);
  EXPECT_NE(lastLog.find("drawGrp:idx over:opt$%X"), std::string::npos) << lastLog;
  EXPECT_EQ(lastLogValue, 0x30000);
  EXPECT_EQ(page.bits, Page().bits);
}

TEST(DrawGrpWalk, NestedTableTakesEntryZeroAndTheIndexIsCleared) {
  // Builds a 1 x 1 plain image of one colour.
  auto solid = [](uint32_t v) { return encodePlain32(GrpImage32{1, 1, {v}}); };
  GrpBytes inner = encodeTable({solid(0x80000011), solid(0x80000022)});
  GrpBytes table = encodeTable({solid(0x80000001), solid(0x80000002), inner});
  Page page;
  // Option 0x20000: entry 2, a table, then its entry 0 drawn in mode 0.
  ASSERT_EQ(drawGrpOnPage(page.window(), table.data(), 4, 4, 0x20000, 0), 0);
  EXPECT_EQ(page.at(4, 4), 0x80000011u);
  // 0x10000 selects entry 1 of the outer table directly.
  ASSERT_EQ(drawGrpOnPage(page.window(), table.data(), 5, 4, 0x10000, 0), 0);
  EXPECT_EQ(page.at(5, 4), 0x80000002u);
}

TEST(DrawGrpWalk, PalettePartsServeTheSpritesAfterThem) {
  // A short palette part leaves the other indices zero; a second one replaces the first.
  std::vector<uint32_t> two = {0x80AAAAAA, 0x80BBBBBB};
  GrpBytes sprite = sprite9(3, 1);  // indices 1, 2, 3
  // Order matters: a sprite with no palette, the two-colour palette, the sprite again, the
  // eight-colour palette, and the sprite one row down.
  GrpBytes group = encodeGroup({sprite, encodePalette(two), sprite, withOffset(palette(8), 0, 0),
                                withOffset(sprite, 0, 1)});
  Page page;
  ASSERT_EQ(drawGrpOnPage(page.window(), group.data(), 10, 10, 0, 0), 0);
  // The first sprite had no palette: untouched row... then the second draws over it.
  EXPECT_EQ(page.at(10, 10), 0x80BBBBBBu);
  EXPECT_EQ(page.at(11, 10), 0u);  // index 2 past the two colours
  EXPECT_EQ(page.at(12, 10), 0u);
  // Row 11 comes from the last sprite, drawn with palette(8), which replaced the two-colour
  // palette.
  EXPECT_EQ(page.at(10, 11), paletteColour(1));
  EXPECT_EQ(page.at(12, 11), paletteColour(3));
  // Without any palette part nothing is drawn, and no palette survives from an earlier call.
  Page alone;
  // The lone sprite finds no palette part in this call. A palette from the previous call is not
  // reused.
  ASSERT_EQ(drawGrpOnPage(alone.window(), sprite.data(), 10, 10, 0, 0), 0);
  EXPECT_EQ(alone.bits, Page().bits);
}

TEST(DrawGrpWalk, NestedContainersInAGroupAreSkipped) {
  GrpBytes sprite = sprite9(1, 1);
  // The nested group and table carry their own palettes and sprites. Only the top-level sprite,
  // moved to (2, 0), may draw.
  GrpBytes group = encodeGroup({palette(4), encodeGroup({palette(4), sprite}), encodeTable({sprite}),
                                withOffset(sprite, 2, 0)});
  Page page, want;
  ASSERT_EQ(drawGrpOnPage(page.window(), group.data(), 0, 0, 0, 0), 0);
  // want holds only that single pixel, so any pixel from the nested containers would break
  // equality.
  want.at(2, 0) = paletteColour(1);
  EXPECT_EQ(page.bits, want.bits);
}

TEST(DrawGrpWalk, PalettePlaneIsNeverAGroup) {
  GrpImage8 indices{2, 2, {0, 1, 2, 3}};
  // A palette image whose kind is grpPalPlane.
  GrpBytes plane = encodePalImage({0, 36, 0, 0}, indices, grpPalPlane);
  // The type must not read as a group, so drawGrp does not walk it as parts.
  EXPECT_FALSE(grpIsGroup(header(plane).grpType));
  EXPECT_EQ(planGrpPart(plane.data(), 0, 0, 0, true).kind, GrpDrawKind::nothing);
  Page page;
  // Nothing is drawn, and the call still returns 0.
  EXPECT_EQ(drawGrpOnPage(page.window(), plane.data(), 0, 0, 0, 0), 0);
  EXPECT_EQ(page.bits, Page().bits);
}

TEST(DrawGrpWalk, UnknownTypesDrawNothing) {
  GrpBytes g = plain32(2, 2, stamp);
  // The same bytes get each 16-bit type in turn at byte 16. 0x8001 − 0x10000 is the negative int16
  // with bit pattern 0x8001.
  for (int16_t type : {int16_t(2), int16_t(8), int16_t(10), int16_t(15), int16_t(0x44), int16_t(0x8001 - 0x10000)}) {
    std::memcpy(g.data() + 16, &type, 2);
    EXPECT_EQ(planGrpPart(g.data(), 0, 0, 0, true).kind, GrpDrawKind::nothing) << type;
  }
}

// ---- Plain images ----------------------------------------------------------------------------

TEST(DrawGrpPlain, ModeTableByWholeOption) {
  GrpBytes g32 = plain32(4, 4, stamp);
  GrpBytes g24 = g32;
  // Byte 18 holds the depth, as in the sprite test. Relabelling it to 24 keeps the same pixel
  // data.
  g24[18] = 24;
  GrpBytes g8 = encodePlain8(GrpImage8{4, 4, std::vector<uint8_t>(16, 9)});
  // Six whole options map to a kernel, and only option 0 depends on the depth. Every other value,
  // including those with high bits set, plans nothing.
  auto expected = [](DrawOption option, bool depth32) {
    switch (option) {
      case 0: return depth32 ? ImageKernelId::copyGrpRect : ImageKernelId::blendPlaneRect;
      case 6: return ImageKernelId::blendPlaneRect;
      case 12: return ImageKernelId::drawGrpToneAlpha;
      case 15: return ImageKernelId::drawGrpAlphaSkipRows;
      case 16: return ImageKernelId::drawGrpAlphaColor;
      case 256: return ImageKernelId::drawGrpAlpha;
      default: return ImageKernelId::none;
    }
  };
  std::vector<DrawOption> options;
  for (DrawOption o = 0; o < 600; ++o)
    if (o < 48 || o > 56) options.push_back(o);  // 48-56: the smear modes
  // These options have bits above the low byte set. The whole option is compared, so 0x10006 must
  // not act as 6.
  for (DrawOption o : {0x1000u, 0x10000u, 0x10006u, 0xFFFFFFFFu}) options.push_back(o);
  for (DrawOption option : options) {
    for (const GrpBytes* g : {&g32, &g24}) {
      const GrpPartPlan plan = planGrpPart(g->data(), 10, 10, option, false);
      const ImageKernelId want = expected(option, g == &g32);
      EXPECT_EQ(plan.kind, want == ImageKernelId::none ? GrpDrawKind::nothing : GrpDrawKind::plain) << option;
      EXPECT_EQ(plan.image, want) << option;
    }
    // The plain 8-bit image plans nothing for any of these options.
    EXPECT_EQ(planGrpPart(g8.data(), 10, 10, option, false).kind, GrpDrawKind::nothing) << option;
  }
}

TEST(DrawGrpPlain, CornerTestEndsTheCall) {
  GrpBytes big = plain32(100, 100, stamp);
  GrpBytes dot = encodePlain32(GrpImage32{1, 1, {0x80ABCDEF}});
  GrpBytes group = encodeGroup({big, withOffset(dot, 0, 200)});
  Page page;
  // Plain images check their top-left corner against the window: x may be at most 799. Failing the
  // check returns −1 and ends the walk, so the dot after the big image is never drawn.
  EXPECT_EQ(drawGrpOnPage(page.window(), group.data(), 800, 0, 0, 0), -1);
  EXPECT_EQ(page.bits, Page().bits);
  GrpBytes after = encodeGroup({withOffset(dot, -300, 200), big});
  // Here the dot comes first and lands at 800 − 300 = 500 before the big image fails.
  EXPECT_EQ(drawGrpOnPage(page.window(), after.data(), 800, 0, 0, 0), -1);
  EXPECT_EQ(page.at(500, 200), 0x80ABCDEFu);  // drawn before the plain image stopped the walk
  // At 799 it is drawn, its right part in the margin.
  Page drawn;
  EXPECT_EQ(drawGrpOnPage(drawn.window(), big.data(), 799, 599, 0, 0), 0);
  EXPECT_EQ(drawn.at(799, 599), stamp(0, 0));
  EXPECT_EQ(drawn.at(898, 599), stamp(99, 0));
  // Row 647 is the last margin row. Image rows 49 and beyond are cut off.
  EXPECT_EQ(drawn.at(898, 647), stamp(99, 48));
  // The corner limits on both axes.
  for (auto [x, y, ok] : std::vector<std::tuple<int, int, bool>>{
           {-112, -48, true}, {-113, 0, false}, {0, -49, false}, {799, 0, true}, {0, 600, false}, {0, 599, true}}) {
    Page p;
    EXPECT_EQ(drawGrpOnPage(p.window(), dot.data(), x, y, 0, 0), ok ? 0 : -1) << x << "," << y;
  }
}

TEST(DrawGrpPlain, ImagesPassingThePageAreCut) {
  GrpBytes wide = plain32(300, 60, stamp);
  Page page, want;
  // The image is cut to 912 − 799 = 113 columns and 648 − 599 = 49 rows.
  ASSERT_EQ(drawGrpOnPage(page.window(), wide.data(), 799, 599, 0, 0), 0);
  for (int y = 599; y < 648; ++y)
    for (int x = 799; x < 912; ++x) want.at(x, y) = stamp(x - 799, y - 599);
  EXPECT_EQ(page.bits, want.bits);
  // The row-mark mode cannot cut rows short: refused; a cut at the bottom is fine.
  Page marks;
  // In mode 15 an image that passes the right edge is refused: nothing changes, yet the call
  // returns 0.
  ASSERT_EQ(drawGrpOnPage(marks.window(), wide.data(), 799, 0, 15, 0x80808080), 0);
  EXPECT_EQ(marks.bits, Page().bits);
  GrpBytes tall = plain32(20, 100, stamp);
  // The 20-column image fits across the page, so only its bottom is cut, and the last margin row
  // gets stamp(0, 48).
  ASSERT_EQ(drawGrpOnPage(marks.window(), tall.data(), 0, 599, 15, 0x80808080), 0);
  EXPECT_EQ(marks.at(0, 647), stamp(0, 48));
}

TEST(DrawGrpPlain, OrientationCodesAndModeTwoFiftySix) {
  GrpBytes g = encodePlain32(GrpImage32{1, 1, {0x40FFFFFF}});
  Page page;
  for (uint32_t& v : page.bits) v = 0;
  // For a plain image 0x200 is a whole option of 512, which no kernel takes, so the zero pixel
  // stays.
  ASSERT_EQ(drawGrpOnPage(page.window(), g.data(), 0, 0, 0x200, 0), 0);
  EXPECT_EQ(page.at(0, 0), 0u);
  ASSERT_EQ(drawGrpOnPage(page.window(), g.data(), 0, 0, 0x100, 0), 0);
  EXPECT_EQ(page.at(0, 0), 0x207F7F7Fu);  // blend7 (0, 255, 64) = 127; alpha blend7 (0, 64, 64) = 32
}

uint32_t tileStamp(int x, int y) { return 0x80000000u | uint32_t(y) << 12 | uint32_t(x); }

TEST(DrawGrpPlain, TiledImagesWrapInBothDirections) {
  GrpBytes big = plain32(1000, 600, tileStamp);
  Page page;
  // With x = −1, page column p shows image column (p − 1) mod 1000. Only the 800 x 600 window is
  // filled, and the margins keep the background.
  drawGrpTiledOnPage(page.window(), big.data(), -1, 0, 0, 0);
  EXPECT_EQ(page.at(0, 0), tileStamp(999, 0));
  EXPECT_EQ(page.at(1, 0), tileStamp(0, 0));
  EXPECT_EQ(page.at(799, 599), tileStamp(798, 599));
  EXPECT_EQ(page.at(-1, 0), kBackground);
  EXPECT_EQ(page.at(800, 0), kBackground);
  EXPECT_EQ(page.at(0, 600), kBackground);
  // Column 0 shows (0 + 2005) mod 1000 = 5. Rows wrap the same way: (0 − 601) mod 600 = 599 and (1
  // − 601) mod 600 = 0.
  drawGrpTiledOnPage(page.window(), big.data(), 2000 + 5, -601, 0, 0);
  EXPECT_EQ(page.at(0, 0), tileStamp(5, 599));
  EXPECT_EQ(page.at(0, 1), tileStamp(5, 0));
  // drawGrp hands a large plain image to the tiled draw, its offset not applied.
  GrpBytes moved = withOffset(big, 50, 50);
  EXPECT_EQ(planGrpPart(moved.data(), 3, 4, 0, false).kind, GrpDrawKind::tiled);
  ASSERT_EQ(drawGrpOnPage(page.window(), moved.data(), 3, 4, 0, 0), 0);
  // The offset of 50 is ignored: page (0, 0) shows image pixel (3, 4), the position passed in.
  EXPECT_EQ(page.at(0, 0), tileStamp(3, 4));
  // Only these four options have a tiled kernel, and the planner must pick exactly that kernel.
  for (DrawOption option : {0u, 2u, 5u, 6u})
    EXPECT_EQ(planGrpPart(big.data(), 0, 0, option, false).image, tiledKernelFor(option));
  EXPECT_EQ(tiledKernelFor(0), ImageKernelId::copyGrpRect);
  EXPECT_EQ(tiledKernelFor(2), ImageKernelId::addColorGrpRect);
  EXPECT_EQ(tiledKernelFor(5), ImageKernelId::subColorGrpRect);
  EXPECT_EQ(tiledKernelFor(6), ImageKernelId::blendGrpRect);
  // Only plain images are tiled: a table of that size is left alone.
  GrpBytes table = encodeTable({big});
  // The first two 32-bit header fields are set to 1000 and 600, the size of big, so the table's
  // type alone decides.
  const int32_t wide[2] = {1000, 600};
  std::memcpy(table.data(), wide, 8);
  Page untouched;
  drawGrpTiledOnPage(untouched.window(), table.data(), 0, 0, 0, 0);
  EXPECT_EQ(untouched.bits, Page().bits);
  // A tiled-size plain image with an option that has no tiled kernel is not drawn at all, not even
  // as a plain image.
  for (DrawOption option : {1u, 3u, 16u, 256u, 0x100u}) {
    EXPECT_EQ(tiledKernelFor(option), ImageKernelId::none);
    EXPECT_EQ(planGrpPart(big.data(), 0, 0, option, false).kind, GrpDrawKind::nothing);
  }
}

// ---- 8-bit images ------------------------------------------------------------------------------

GrpBytes image8(int w, int h) {
  std::vector<uint32_t> colours(256);
  // Entry k is 0x80000000 | k, so a drawn pixel shows its index directly. For example, pixel (4,
  // 2) has index 10 and reads 0x8000000A.
  for (int k = 0; k < 256; ++k) colours[size_t(k)] = 0x80000000u | uint32_t(k);
  GrpImage8 indices{w, h, std::vector<uint8_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices.pixels[size_t(y) * w + x] = uint8_t(x + 3 * y);
  return encodePalImage(colours, indices);
}

TEST(DrawGrp8, ModeTableAndPlacement) {
  // The 20 x 10 image uses the rectangle kernels. The 810 x 600 image, scrolled by 10 columns,
  // uses the window kernels.
  GrpBytes small = image8(20, 10), large = image8(810, 600);
  // Options 0, 2, 5 and 6 have kernels; 1, 3 and 4 have none.
  const ImageKernelId rect[7] = {ImageKernelId::draw8, ImageKernelId::none, ImageKernelId::draw8Add,
                                 ImageKernelId::none, ImageKernelId::none, ImageKernelId::draw8Sub,
                                 ImageKernelId::draw8Blend};
  const ImageKernelId window[7] = {ImageKernelId::draw8Screen, ImageKernelId::none, ImageKernelId::draw8ScreenAdd,
                                   ImageKernelId::none, ImageKernelId::none, ImageKernelId::draw8ScreenSub,
                                   ImageKernelId::draw8ScreenBlend};
  for (DrawOption option = 0; option < 300; ++option) {
    const GrpPartPlan s = planGrpPart(small.data(), 0, 0, option, false);
    const GrpPartPlan l = planGrpPart(large.data(), 10, 0, option, false);
    EXPECT_EQ(s.image, option < 7 ? rect[option] : ImageKernelId::none) << option;
    EXPECT_EQ(l.image, option < 7 ? window[option] : ImageKernelId::none) << option;
  }
  // The offset is not applied; a rectangle passing the page is cut.
  GrpBytes moved = withOffset(small, 30, 30);
  Page page;
  // The offset of 30 is ignored. The image is cut to columns 900 to 911 and rows 640 to 647.
  ASSERT_EQ(drawGrpOnPage(page.window(), moved.data(), 900, 640, 0, 0), 0);
  Page want;
  for (int y = 640; y < 648; ++y)
    for (int x = 900; x < 912; ++x) want.at(x, y) = 0x80000000u | uint32_t(x - 900 + 3 * (y - 640));
  EXPECT_EQ(page.bits, want.bits);
  Page far;
  // Coordinates at the int32 extremes draw nothing and still return 0.
  ASSERT_EQ(drawGrpOnPage(far.window(), small.data(), INT32_MIN, INT32_MAX, 0, 0), 0);
  EXPECT_EQ(far.bits, Page().bits);
  // The full-window form scrolls inside the image only.
  Page full;
  ASSERT_EQ(drawGrpOnPage(full.window(), large.data(), 10, 0, 0, 0), 0);
  // A scroll of 10 puts index 10 at window column 0.
  EXPECT_EQ(full.at(0, 0), 0x80000000u | 10u);
  EXPECT_EQ(full.at(-1, 0), kBackground);
  // A scroll of 11 would need column 811 of an 810-column image. A y of 1 would need row 601 of
  // 600 rows, and −1 falls before the image. Each of these plans nothing.
  EXPECT_EQ(planGrpPart(large.data(), 11, 0, 0, false).kind, GrpDrawKind::nothing);
  EXPECT_EQ(planGrpPart(large.data(), 0, 1, 0, false).kind, GrpDrawKind::nothing);
  EXPECT_EQ(planGrpPart(large.data(), -1, 0, 0, false).kind, GrpDrawKind::nothing);
}

// ---- Chip maps ---------------------------------------------------------------------------------

TEST(DrawGrpChips, LayerDrawnWithItsAlphaAndCutToThePage) {
  GrpImage32 layer{4, 2, {0x80C8C8C8, 0x80C8C8C8, 0xFF112233, 0xFF112233, 0x80C8C8C8, 0x80C8C8C8, 0xFF112233,
                          0xFF112233}};
  GrpBytes map = encodeChipMap32({layer}, 2, {}, 0, 0);
  ASSERT_FALSE(map.empty()) << grpEncodeError();
  Page page;
  for (uint32_t& v : page.bits) v = 0;
  // Drawn at (10, 20) with layer 0. The call returns 2 here.
  EXPECT_EQ(drawChipMapLayer(map.data(), page.window(), 10, 20, 0), 2);
  EXPECT_EQ(page.at(10, 20), 0x40646464u);  // weight 128 >> 1: half of each byte
  EXPECT_EQ(page.at(13, 21), 0xFF112233u);
  // Layer 1 does not exist, nor does layer −1, and both return −2.
  EXPECT_EQ(drawChipMapLayer(map.data(), page.window(), 0, 0, 1), -2);
  EXPECT_EQ(drawChipMapLayer(map.data(), page.window(), 0, 0, -1), -2);
  // A chip half off the left margin draws its inner column; one wholly off draws nothing.
  Page cut;
  for (uint32_t& v : cut.bits) v = 0;
  // The layer spans columns −115 to −112. Only column −112 lies inside the left margin and is
  // drawn there.
  EXPECT_EQ(drawChipMapLayer(map.data(), cut.window(), -115, 0, 0), 1);
  EXPECT_EQ(cut.at(-112, 0), 0xFF112233u);
  EXPECT_EQ(cut.at(-111, 0), 0u);
  // Through drawGrp: the layer from the option, offset and orientation not applied.
  Page viaGrp;
  for (uint32_t& v : viaGrp.bits) v = 0;
  GrpBytes moved = withOffset(map, 5, 5);
  // The option carries orientation 3 in its code bits, yet only the layer choice matters. With the
  // offset also ignored, (12, 20) holds layer column 2.
  ASSERT_EQ(drawGrpOnPage(viaGrp.window(), moved.data(), 10, 20, 0x300, 0), 0);
  EXPECT_EQ(viaGrp.at(12, 20), 0xFF112233u);
  GrpBytes map8 = encodeChipMap8({GrpImage8{2, 2, {1, 2, 3, 4}}}, 2, {}, 0, 0);
  // An 8-bit chip map is not drawn by this call and returns −1.
  EXPECT_EQ(drawChipMapLayer(map8.data(), page.window(), 0, 0, 0), -1);
}

// ---- Numbers -------------------------------------------------------------------------------------

GrpBytes digitTable(int advance) {
  std::vector<GrpBytes> glyphs;
  for (int k = 0; k < 256; ++k) {
    // Glyph k is colour k + 1, so glyph 0 still differs from a background of all zero bytes.
    GrpBytes g = encodePlain32(GrpImage32{1, 1, {0x80000000u | uint32_t(k + 1)}});
    setParam20(g, advance);
    glyphs.push_back(g);
  }
  return encodeTable(glyphs);
}

TEST(DrawNumber, DigitsRightToLeftWithPaddingAndRepeats) {
  GrpBytes digits = digitTable(3);
  // Reads the glyph index back from the low byte. −1 means the background is still there.
  auto glyphAt = [](Page& p, int x) { return p.at(x, 10) == kBackground ? -1 : int(p.at(x, 10) & 0xFF) - 1; };
  struct Case {
    int32_t number, base, count;
    std::vector<int> glyphs;  // from x = 100 leftwards, 4 pixels apart
  } cases[] = {
      {5, 0, 3, {5, 0, 0}},         {1234, 0, 0, {4, 3, 2, 1}}, {7, 0, 0, {7}},     {0, 0, 0, {0}},
      {-2, 0, 0, {254, 254, 254}},  {-2, 0, 2, {254, 254}},     {-256, 0, 1, {0}},
      {42, 10, 9 /* & 7 */, {12, 14}}, {5, -1, 3, {}},
  };
  for (const Case& c : cases) {
    Page page;
    // Each case draws at (100, 10). For {42, 10, 9}, the digits 2 and 4 plus base 10 give glyphs
    // 12 and 14, and a count of 9 & 7 = 1 adds no padding.
    drawNumberOnPage(page.window(), digits.data(), c.number, 100, 10, c.base, 1, 0, c.count);
    for (size_t i = 0; i < c.glyphs.size(); ++i) EXPECT_EQ(glyphAt(page, 100 - 4 * int(i)), c.glyphs[i]) << c.number;
    // The slot just left of the last expected glyph must stay background, so no extra glyph is
    // drawn.
    EXPECT_EQ(glyphAt(page, 100 - 4 * int(c.glyphs.size())), -1) << c.number;
  }
}

}  // namespace
