// Any image validateGrp accepts can be walked in full by the image readers: every entry of
// its tables and groups, both walks of every sprite stream, every block, tile frame, chip
// layer and glyph, without reading outside the input (the sanitizers watch the reads) and
// without placing a pixel outside the declared width and height (checked here). Until the
// drawing kernels exist the walk is the plain reader of the tests; they join this target as
// they land.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "render2d/draw_grp.h"
#include "render2d/grp_validate.h"
#include "render2d/grp_walk.h"
#include "support/grp_naive_decode.h"
#include "fuzz/fuzz_target.h"

namespace {

struct TooMuchWork {};

// Sums what it is given so that every read is used; stops walks whose pixel count grows far
// beyond what a run of the fuzzer can afford (a large solid tile repeated over many cells).
struct FuzzSink {
  uint64_t pixels = 0;
  uint32_t sum = 0;
  void pixel(int64_t x, int64_t y, uint32_t v, uint32_t e) {
    sum += uint32_t(x) ^ uint32_t(y) ^ v ^ e;
    if (++pixels > (uint64_t(1) << 22)) throw TooMuchWork{};
  }
  void escape() { __builtin_trap(); }
};

// One work page and its margins: 1,024-pixel rows, 48 rows above and below the 600 of the
// window (the sanitizers watch both ends).
constexpr int kPitch = 1024, kRows = 48 + 600 + 48;

struct Position {
  int32_t x, y;
};
// The window's corner, the page's outermost corners, the last corner a plain image may take,
// the middle, and places far off the page.
constexpr Position kPositions[] = {{0, 0},       {-112, -48},      {911, 647},     {799, 599},
                                   {400, 300},   {-100000, 300},   {300, 1 << 30}, {-2147483647 - 1, 2147483647}};
constexpr int kPositionCount = sizeof kPositions / sizeof kPositions[0];

void drawEverything(const uint8_t* data, size_t size) {
  static std::vector<uint32_t> page(size_t(kPitch) * kRows);
  uint32_t* window = page.data() + 48 * kPitch + 112;
  std::vector<uint8_t> image(data, data + size);  // some modes write row marks into the image
  const Grp head = grpAt(data);
  // Table indices: the first few and the first one past the count.
  std::vector<uint32_t> indices = {0};
  if (grpIsTable(head.grpType) && head.width > 0) {
    for (uint32_t i = 1; i < uint32_t(head.width) && i < 4; ++i) indices.push_back(i);
    indices.push_back(uint32_t(head.width));
  }
  int turn = 0;
  for (uint32_t index : indices) {
    for (uint32_t code = 0; code <= 8; ++code)
      for (uint32_t mode = 0; mode <= 57; ++mode) {
        const Position& at = kPositions[turn++ % kPositionCount];
        drawGrpOnPage(window, image.data(), at.x, at.y, index << 16 | code << 8 | mode, 0x80604020u + turn);
      }
    for (const Position& at : kPositions) drawGrpOnPage(window, image.data(), at.x, at.y, index << 16 | 256, 0);
  }
  for (const Position& at : kPositions) {
    drawGrpTiledOnPage(window, image.data(), at.x, at.y, 0, 0);
    drawNumberOnPage(window, image.data(), -3, at.x, at.y, 1, 2, 0x80808080u, 2);
  }
  drawNumberOnPage(window, image.data(), 1234567, 400, 300, 0, -1, 0, 0);

  uint8_t plane[32 + 4 * 64 * 64] = {};
  Grp dest{};
  dest.width = dest.height = 64;
  dest.grpType = grpPlain;
  dest.depth = 32;
  std::memcpy(plane, &dest, sizeof dest);
  for (uint32_t index : indices) blitGrpToPlane(image.data(), plane, 3, -2, index << 16);

  uint8_t curve[32 + 1024];
  for (size_t i = 0; i < sizeof curve; ++i) curve[i] = uint8_t(i * 7);
  toneGrp(image.data(), curve);
  for (int32_t mode = 0; mode <= 4; ++mode) filterGrpChips(image.data(), mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (validateGrp(data, size) != grpValid) return 0;
  FuzzSink sink;
  std::set<uint64_t> seen;
  try {
    naive::walkAll(data, 0, sink, seen);
  } catch (const TooMuchWork&) {
  }
  volatile uint32_t keep = sink.sum;
  (void)keep;
  drawEverything(data, size);
  return 0;
}
