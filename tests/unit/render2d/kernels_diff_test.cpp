// Differential tests of the sprite kernels: every kernel of every depth in every orientation
// it has draws seeded random streams, palettes and colours onto a whole work area (three
// pages and canary rows above and below) in the portable and the SSE2 flavour, and the two
// areas must be equal byte for byte; the portable result must also equal the naive reference,
// which decodes the stream and composites pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_flavours.h"
#include "kernel_oracle.h"
#include "kernel_streams.h"
#include "render2d/kernels.h"

namespace {

constexpr int kCanaryRows = 24;
constexpr int kAreaRows = 3 * kPageRows + kMarginRows + 2 * kCanaryRows;  // 1,992 rows and canaries

// A work area: page p's window starts (kCanaryRows + 648 p + 48) rows and 112 columns in.
struct WorkArea {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kAreaRows) * kPagePitch);
  uint32_t* window(int page) {
    return px.data() + size_t(kCanaryRows + kPageRows * page + kMarginRows) * kPagePitch + kMarginColumns;
  }
};

// Three areas drawn from the same start: portable, SSE2 and reference.
struct Areas {
  WorkArea start, portable, sse2, reference;
  Areas() {
    streams::Rng rng(77);
    for (uint32_t& p : start.px) p = uint32_t(rng());
    portable = sse2 = reference = start;
  }
  void reset() {
    portable.px = start.px;
    sse2.px = start.px;
    reference.px = start.px;
  }
};

Areas& areas() {
  static Areas a;
  return a;
}

// Where two areas first differ, as text.
std::string firstDifference(const WorkArea& x, const WorkArea& y) {
  for (size_t i = 0; i < x.px.size(); ++i)
    if (x.px[i] != y.px[i]) {
      char text[160];
      std::snprintf(text, sizeof text, "first difference at area row %zu column %zu: %08X vs %08X", i / kPagePitch,
                    i % kPagePitch, x.px[i], y.px[i]);
      return text;
    }
  return "equal";
}

// The page-window position of stream pixel (c, r) for an anchor and orientation.
void placeOf(uint32_t orientation, int x, int y, int64_t c, int64_t r, int64_t& px, int64_t& py) {
  const OrientationSteps& o = orientationSteps[orientation >> 8];
  px = x + c * o.columnDx + r * o.rowDx;
  py = y + c * o.columnDy + r * o.rowDy;
}

// A random anchor for a w x h part that the page's bounds accept in this orientation (the
// tests of drawGrp's placement), often at the very edge.
void randomAnchor(streams::Rng& rng, uint32_t orientation, int w, int h, int& x, int& y) {
  bool turned = orientation >= orientTransposed;
  int across = turned ? h : w, down = turned ? w : h;
  const OrientationSteps& o = orientationSteps[orientation >> 8];
  bool leftward = (turned ? o.rowDx : o.columnDx) < 0, upward = (turned ? o.columnDy : o.rowDy) < 0;
  // Normal: X >= -112 and X + across < 912; leftward: X - across >= -112 and X < 912.
  int xLo = leftward ? kPageLeft + across : kPageLeft, xHi = leftward ? kPageRight - 1 : kPageRight - 1 - across;
  int yLo = upward ? kPageTop + down : kPageTop, yHi = upward ? kPageBottom - 1 : kPageBottom - 1 - down;
  auto pick = [&](int lo, int hi) {
    int k = streams::uniform(rng, 0, 5);
    return k == 0 ? lo : k == 1 ? hi : streams::uniform(rng, lo, hi);
  };
  x = pick(xLo, xHi);
  y = pick(yLo, yHi);
}

struct SpriteCase {
  int depth;
  uint32_t mode, orientation;
};

// Draws trials random sprites with one kernel in both flavours and by the reference.
void checkKernel(const SpriteCase& k, int trials, uint32_t seed) {
  const SpriteKernel portable = spriteKernelFor(spriteKernelTable(k.depth), k.mode | k.orientation);
  const SpriteKernel sse2 = spriteKernelFor(kernels_sse2::spriteKernelTable(k.depth), k.mode | k.orientation);
  ASSERT_NE(portable, nullptr);
  ASSERT_NE(sse2, nullptr);
  streams::Rng rng(seed);
  Areas& a = areas();
  for (int t = 0; t < trials; ++t) {
    const int variant = (t + 1) % 3;  // raw in the model, raw outside it, written by the image writer
    const bool inModel = variant != 2;
    const int w = streams::uniform(rng, 1, t == 0 ? 4 : 260), h = streams::uniform(rng, 1, t == 0 ? 4 : 200);
    const std::vector<uint8_t> g = streams::sprite(rng, k.depth, w, h, variant);
    const std::vector<uint32_t> palette = streams::palette(rng);
    const uint32_t colour = streams::colourWord(rng, inModel);
    const int page = streams::uniform(rng, 0, 2);
    int x, y;
    randomAnchor(rng, k.orientation, w, h, x, y);
    SCOPED_TRACE("trial " + std::to_string(t) + ": " + std::to_string(w) + "x" + std::to_string(h) + " at (" +
                 std::to_string(x) + ", " + std::to_string(y) + ") page " + std::to_string(page) + " colour " +
                 std::to_string(colour));

    a.reset();
    const uint8_t* stream = g.data() + kGrpHeaderSize;
    portable(pagePixel(a.portable.window(page), x, y), stream, palette.data(), colour);
    sse2(pagePixel(a.sse2.window(page), x, y), stream, palette.data(), colour);

    uint32_t* window = a.reference.window(page);
    for (const oracle::SpritePixel& p : oracle::decode(stream, k.depth, palette.data())) {
      int64_t px, py;
      placeOf(k.orientation, x, y, p.c, p.r, px, py);
      ASSERT_TRUE(px >= kPageLeft && px < kPageRight && py >= kPageTop && py < kPageBottom) << px << ", " << py;
      uint32_t& d = window[py * kPagePitch + px];
      d = oracle::composite(k.depth, k.mode, k.orientation, d, p, colour);
    }
    ASSERT_EQ(std::memcmp(a.portable.px.data(), a.sse2.px.data(), a.start.px.size() * 4), 0)
        << "portable vs SSE2, " << firstDifference(a.portable, a.sse2);
    ASSERT_EQ(std::memcmp(a.portable.px.data(), a.reference.px.data(), a.start.px.size() * 4), 0)
        << "portable vs reference, " << firstDifference(a.portable, a.reference);
  }
}

// What each depth draws: the modes and the orientation codes (bit k = code k << 8) that have
// a kernel.
struct Members {
  uint32_t mode;
  unsigned orientations;
};
constexpr unsigned kAll = 0xFF, kNormalMirrored = 0x03, kNormal = 0x01;

const std::vector<Members> rle9Members = {
    {0, kAll}, {1, kNormalMirrored}, {2, kNormalMirrored}, {5, kNormalMirrored}, {6, kNormalMirrored},
    {7, kNormalMirrored}, {8, kNormalMirrored}, {11, kAll}, {12, kAll}, {16, kNormalMirrored}, {17, kNormalMirrored},
};
const std::vector<Members> rle8Members = {
    {1, kAll}, {4, kNormalMirrored}, {9, kNormalMirrored}, {10, kNormalMirrored}, {16, kAll},
};
const std::vector<Members> rle32Members = {
    {0, kAll}, {1, kNormalMirrored}, {2, kNormalMirrored}, {3, kNormalMirrored}, {4, kNormalMirrored},
    {5, kNormalMirrored}, {6, 0x0F}, {7, kNormalMirrored}, {8, kNormalMirrored}, {11, kNormalMirrored},
    {12, kAll}, {16, kNormalMirrored}, {17, kNormal}, {18, kNormal}, {32, kNormal}, {33, kNormal},
    {34, kNormal}, {35, kNormal},
};
const std::vector<Members> rle48Members = {{0, kNormal}, {13, kNormal}};

const std::vector<Members>& membersOf(int depth) {
  return depth == 9 ? rle9Members : depth == 8 ? rle8Members : depth == 32 ? rle32Members : rle48Members;
}

class SpriteKernels : public ::testing::TestWithParam<int> {};

// The tables hold a kernel exactly where the draw-mode table lists one, in both flavours, and
// options past the orientation codes or the modes reach none.
TEST_P(SpriteKernels, TablesListExactlyTheDrawnCombinations) {
  const int depth = GetParam();
  for (uint32_t mode = 0; mode < 40; ++mode) {
    unsigned expected = 0;
    for (const Members& m : membersOf(depth))
      if (m.mode == mode) expected = m.orientations;
    for (uint32_t o = 0; o < 16; ++o) {
      const DrawOption option = mode | o << 8 | 0x30000;
      const bool listed = o < 8 && (expected >> o & 1);
      EXPECT_EQ(spriteKernelFor(spriteKernelTable(depth), option) != nullptr, listed) << "mode " << mode << " code " << o;
      EXPECT_EQ(spriteKernelFor(kernels_sse2::spriteKernelTable(depth), option) != nullptr, listed);
    }
  }
}

TEST_P(SpriteKernels, EveryKernelMatchesAcrossFlavoursAndTheReference) {
  const int depth = GetParam();
  uint32_t seed = uint32_t(depth) * 1000;
  for (const Members& m : membersOf(depth))
    for (uint32_t o = 0; o < 8; ++o)
      if (m.orientations >> o & 1) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " mode " + std::to_string(m.mode) + " orientation " +
                     std::to_string(o));
        // Depth 48 has two kernels; its level test turns on single level steps, so it gets more.
        checkKernel({depth, m.mode, o << 8}, depth == 48 ? 30 : 4, ++seed);
        if (HasFatalFailure()) return;
      }
}

INSTANTIATE_TEST_SUITE_P(Depths, SpriteKernels, ::testing::Values(8, 9, 32, 48),
                         [](const ::testing::TestParamInfo<int>& info) { return "Depth" + std::to_string(info.param); });

// The plane and surface kernels on a surface of another pitch, canary rows around it.
TEST(PlaneKernels, MatchAcrossFlavoursAndTheReferenceAtAnyPitch) {
  streams::Rng rng(4242);
  for (int t = 0; t < 12; ++t) {
    const int kind = t % 3;  // drawRle9ToPlane, drawRle9ToSurfaceOpaque, drawRle32ToSurface
    const int depth = kind == 2 ? 32 : 9;
    const int pitch = streams::uniform(rng, 300, 700), rows = 260;
    const int w = streams::uniform(rng, 1, std::min(pitch, 260)), h = streams::uniform(rng, 1, 200);
    const std::vector<uint8_t> g = streams::sprite(rng, depth, w, h, t % 2 + 1);
    const std::vector<uint32_t> palette = streams::palette(rng);
    std::vector<uint32_t> start(size_t(pitch) * rows);
    for (uint32_t& p : start) p = uint32_t(rng());
    std::vector<uint32_t> portable = start, sse2 = start, reference = start;
    const int x = streams::uniform(rng, 0, pitch - w), y = streams::uniform(rng, 8, rows - 8 - h);
    const uint8_t* stream = g.data() + kGrpHeaderSize;
    const ptrdiff_t at = ptrdiff_t(y) * pitch + x;
    if (kind == 0) {
      planeKernels.drawRle9ToPlane(portable.data() + at, pitch, stream, palette.data());
      kernels_sse2::planeKernels.drawRle9ToPlane(sse2.data() + at, pitch, stream, palette.data());
    } else if (kind == 1) {
      planeKernels.drawRle9ToSurfaceOpaque(portable.data() + at, pitch, stream, palette.data());
      kernels_sse2::planeKernels.drawRle9ToSurfaceOpaque(sse2.data() + at, pitch, stream, palette.data());
    } else {
      planeKernels.drawRle32ToSurface(portable.data() + at, pitch, stream);
      kernels_sse2::planeKernels.drawRle32ToSurface(sse2.data() + at, pitch, stream);
    }
    std::vector<uint32_t> opaquePalette = palette;
    for (uint32_t& c : opaquePalette) c |= 0xFF000000u;
    for (oracle::SpritePixel p : oracle::decode(stream, depth, kind == 1 ? opaquePalette.data() : palette.data())) {
      uint32_t& d = reference[at + p.r * pitch + p.c];
      d = oracle::composite(depth, 0, 0, d, p, 0);
    }
    EXPECT_EQ(portable, sse2) << "kind " << kind;
    EXPECT_EQ(portable, reference) << "kind " << kind;
  }
}

}  // namespace
