// The work area: page operations byte for byte with the margins untouched, presentation into
// the headless front buffer by flip mode and zoom, the zoom's region, the screen scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "platform/arena.h"
#include "platform/front_buffer.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "render2d/frame_meter.h"

namespace {

// Window procedure that answers every message with 0; the fixture registers it for its window
// class.
intptr_t plainProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

// Each test starts from a reset headless platform and arena, a window the size of one page, a
// fresh work area, flip mode 0 and a scrambled surface.
class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    ASSERT_TRUE(arenaInit());
    // A function-local static makes the class registration run once per process; later SetUp calls
    // reuse the registered class.
    static const bool registered = classRegister("QmWorkAreaTest", plainProc);
    (void)registered;
    window = windowCreate("QmWorkAreaTest", "", StyleVisible, 0, 0, kPageWidth, kPageHeight, 0, 0, 0);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(initWorkArea(), 0);
    // presentFlipMode is global and outlives a test, so it is reset here and in TearDown to keep
    // one test's mode from leaking into the next.
    presentFlipMode = 0;
    scramble();
  }
  void TearDown() override {
    // The work area is freed before the window it was presented to is destroyed.
    freeWorkArea();
    windowDestroy(window);
    presentFlipMode = 0;
  }

  // Every pixel of the surface, margins included, a different value.
  void scramble(uint32_t seed = 1) {
    std::mt19937 rng(seed);
    // The margins are filled too, so any write that strays outside a page window shows up as a
    // changed value.
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i) workBits[i] = rng();
  }
  std::vector<uint32_t> surface() const {
    return std::vector<uint32_t>(workBits, workBits + size_t(kWorkWidth) * kWorkHeight);
  }
  std::vector<uint32_t> front() const {
    std::vector<uint32_t> f(size_t(kFrontWidth) * kFrontHeight);
    // A failed read is reported through EXPECT_TRUE, but the buffer is still returned and the test
    // carries on.
    EXPECT_TRUE(frontBufferRead(window, f.data()));
    return f;
  }
  // Pixel (x, y) of page p's window in a copy of the surface.
  static uint32_t at(const std::vector<uint32_t>& s, int p, int x, int y) {
    // Page p starts kPageRows rows further down than page p - 1; its window then begins
    // kMarginRows rows below that and kMarginColumns columns in.
    return s[(size_t(p) * kPageRows + kMarginRows + size_t(y)) * kWorkWidth + kMarginColumns + size_t(x)];
  }
  // Decides whether flat surface index i lies in page p's window; the tests use it to split pixels
  // that must change from margins and other pages that must stay as they were.
  static bool inWindow(size_t i, int p) {
    const size_t row = i / kWorkWidth, column = i % kWorkWidth;
    const size_t top = size_t(p) * kPageRows + kMarginRows;
    return row >= top && row < top + kPageHeight && column >= size_t(kMarginColumns) &&
           column < size_t(kMarginColumns + kPageWidth);
  }

  WindowId window = 0;
};

uint8_t byteOf(uint32_t v, int i) { return uint8_t(v >> (8 * i)); }

// Applies f to each of the four bytes and clamps the result to 0..255, giving a saturating model;
// for example 0xF0 + 0x80 gives 0xFF and 0x12 - 0x34 gives 0x00.
uint32_t perByte(uint32_t a, uint32_t b, const std::function<int(int, int)>& f) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(std::clamp(f(byteOf(a, i), byteOf(b, i)), 0, 255)) << (8 * i);
  return out;
}

TEST_F(WorkAreaTest, PageWindowsLieWhereTheLayoutSays) {
  const auto* base = reinterpret_cast<const uint8_t*>(workBits);
  // 197056 bytes is 49264 pixels, which fits 48 rows of 1024 plus 112 columns; each later page
  // adds 2654208 bytes, which is 648 rows of 1024.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(workPageWindow(0)) - base, 197056);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(workPageWindow(1)) - base, 197056 + 2654208);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(workPageWindow(2)) - base, 5505472);
  // The whole surface, margins included, must lie inside the arena.
  EXPECT_TRUE(arenaContains(workBits, size_t(kWorkWidth) * kWorkHeight * 4));
}

TEST_F(WorkAreaTest, PageOperationsChangeOnlyTheWindowOfTheirPage) {
  const uint32_t c = 0x80F01234;
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<uint32_t(uint32_t)> expect;  // new pixel from the old one
  };
  // In the grey model the green byte (byte 1) is copied into all four bytes, and c is then added
  // to each byte with saturation.
  const Case cases[] = {
      {"fill", [&] { fillPageWindow(1, c); }, [&](uint32_t) { return c; }},
      {"xor", [&] { xorWorkPage(1, c); }, [&](uint32_t v) { return v ^ c; }},
      {"or", [&] { orWorkPage(1, c); }, [&](uint32_t v) { return v | c; }},
      {"and", [&] { andWorkPage(1, c); }, [&](uint32_t v) { return v & c; }},
      {"add", [&] { addWorkPage(1, c); }, [&](uint32_t v) { return perByte(v, c, [](int a, int b) { return a + b; }); }},
      {"sub", [&] { subWorkPage(1, c); }, [&](uint32_t v) { return perByte(v, c, [](int a, int b) { return a - b; }); }},
      {"grey", [&] { greyWorkPage(1, c); },
       [&](uint32_t v) { return perByte(0x01010101u * byteOf(v, 1), c, [](int a, int b) { return a + b; }); }},
  };
  for (const Case& k : cases) {
    // Each case rescrambles, so every case starts from the same known surface and is not built on
    // the previous case's output.
    scramble();
    const std::vector<uint32_t> before = surface();
    k.run();
    for (size_t i = 0; i < before.size(); ++i) {
      const uint32_t want = inWindow(i, 1) ? k.expect(before[i]) : before[i];
      ASSERT_EQ(workBits[i], want) << k.name << " at row " << i / kWorkWidth << " column " << i % kWorkWidth;
    }
  }
}

TEST_F(WorkAreaTest, CopyPageCopiesTheWindowOnly) {
  const std::vector<uint32_t> before = surface();
  copyWorkPage(2, 0);
  for (size_t i = 0; i < before.size(); ++i) {
    if (inWindow(i, 2)) {
      // Turns the flat index back into page-2 window coordinates so it can be compared with the
      // same pixel of page 0.
      const size_t row = i / kWorkWidth - size_t(2) * kPageRows - kMarginRows, column = i % kWorkWidth - kMarginColumns;
      ASSERT_EQ(workBits[i], at(before, 0, int(column), int(row))) << i;
    } else {
      ASSERT_EQ(workBits[i], before[i]) << i;
    }
  }
  const std::vector<uint32_t> copied = surface();
  // Copying a page onto itself must leave the whole surface unchanged.
  copyWorkPage(1, 1);
  EXPECT_EQ(surface(), copied);
}

TEST_F(WorkAreaTest, FlipModesMirrorAndTurnThePicture) {
  const std::vector<uint32_t> s = surface();
  for (int mode = 0; mode < 4; ++mode) {
    presentFlipMode = mode;
    presentWorkPage(window, 1);
    const std::vector<uint32_t> f = front();
    for (int y = 0; y < kPageHeight; y += 7)
      for (int x = 0; x < kPageWidth; x += 3) {
        // Bit 0 of the mode mirrors left to right and bit 1 top to bottom; mode 3 sets both and
        // turns the picture half way round.
        const int sx = mode & 1 ? kPageWidth - 1 - x : x, sy = mode & 2 ? kPageHeight - 1 - y : y;
        ASSERT_EQ(f[size_t(y) * kFrontWidth + size_t(x)], at(s, 1, sx, sy)) << "mode " << mode << " " << x << "," << y;
      }
    // The corners exactly.
    EXPECT_EQ(f[0], at(s, 1, mode & 1 ? 799 : 0, mode & 2 ? 599 : 0)) << mode;
    EXPECT_EQ(f[size_t(599) * kFrontWidth + 799], at(s, 1, mode & 1 ? 0 : 799, mode & 2 ? 0 : 599)) << mode;
  }
  EXPECT_EQ(surface(), s) << "presenting never writes the work area without the zoom";
}

TEST_F(WorkAreaTest, UnknownFlipModeShowsNothingButCountsTheFrame) {
  // Shows page 0 first, so the front buffer holds a known picture to compare against.
  presentWorkPage(window, 0);
  const std::vector<uint32_t> shown = front();
  resetFrameMeter();
  presentFlipMode = 4;
  shownPage = 0;
  fillPageWindow(2, 0x12345678);
  presentWorkPage(window, 2);
  // Mode 4 leaves the front buffer as it was, yet shownPage and the frame meter still record the
  // frame.
  EXPECT_EQ(front(), shown);
  EXPECT_EQ(shownPage, 2);
  EXPECT_EQ(frameMeter.frames, 1);
}

TEST_F(WorkAreaTest, NoWindowNoWorkAreaOrNoPagePresentsNothing) {
  resetFrameMeter();
  shownPage = 1;
  // Window 0, page 3 and page -1 are each refused before shownPage or the frame count is touched.
  presentWorkPage(0, 0);
  presentWorkPage(window, 3);
  presentWorkPage(window, -1);
  EXPECT_EQ(shownPage, 1);
  EXPECT_EQ(frameMeter.frames, 0);
}

TEST_F(WorkAreaTest, ZoomRegionFollowsTheFactorAndTheCentre) {
  struct Case {
    int32_t factor, x, y;
    int32_t word, zx, zy;
  };
  const Case cases[] = {
      {256, 400, 300, 512, 200, 150},  // centred on (x, y)
      {300, 400, 300, 512, 200, 150},  // factors above 256 count as 256
      {256, 100, 300, 512, 0, 150},    // the centre held to 200..599
      {256, 700, 500, 512, 399, 299},
      {128, 599, 449, 384, 233, 174},
      {1, 200, 150, 257, 1, 1},  // shifts of negative values round down
  };
  for (const Case& k : cases) {
    setZoom(k.factor, k.x, k.y);
    EXPECT_EQ(zoomState.word, k.word) << k.factor;
    EXPECT_EQ(zoomState.x, k.zx) << k.factor << " " << k.x;
    EXPECT_EQ(zoomState.y, k.zy) << k.factor << " " << k.y;
  }
  setZoom(0, 400, 300);
  EXPECT_EQ(zoomState.word, 0);
  // The zoom is switched back on first, so the -5 call must actively turn off a running zoom.
  setZoom(256, 400, 300);
  setZoom(-5, 400, 300);
  EXPECT_EQ(zoomState.word, 0) << "a negative factor turns the zoom off";
}

TEST_F(WorkAreaTest, ZoomDoublesTheRegionIntoPageTwoAndShowsIt) {
  // Page 2 is also tested as the source, even though the zoomed picture is written into page 2
  // itself.
  for (int page : {0, 2}) {
    scramble(uint32_t(page) + 7);
    const std::vector<uint32_t> s = surface();
    presentFlipMode = 3;  // ignored while zoomed
    setZoom(256, 450, 320);
    presentWorkPage(window, page);
    const std::vector<uint32_t> f = front();
    const std::vector<uint32_t> after = surface();
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        // Each shown pixel (x, y) comes from (x / 2, y / 2) past the region's origin, so every
        // source pixel fills a 2x2 block.
        const uint32_t want = at(s, page, zoomState.x + x / 2, zoomState.y + y / 2);
        ASSERT_EQ(at(after, 2, x, y), want) << "page " << page << " " << x << "," << y;
        ASSERT_EQ(f[size_t(y) * kFrontWidth + size_t(x)], want) << "page " << page << " " << x << "," << y;
      }
    // Only page 2's window was written.
    for (size_t i = 0; i < s.size(); ++i) {
      if (inWindow(i, 2)) continue;
      ASSERT_EQ(after[i], s[i]) << i;
    }
    // Turns the zoom off so the next iteration, and any later present, is not zoomed.
    zoomOff();
  }
}

TEST_F(WorkAreaTest, PresentRectCopiesAClippedRectangle) {
  const std::vector<uint32_t> s = surface();
  presentWorkPage(window, 0);
  const std::vector<uint32_t> before = front();
  shownPage = 0;
  // The call copies a 16x8 block from source (100, 200) of page 1 to front position (30, 40); the
  // check below expects exactly that.
  presentWorkRect(window, 1, 30, 40, 100, 200, 16, 8);
  std::vector<uint32_t> f = front();
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool inside = x >= 30 && x < 46 && y >= 40 && y < 48;
      const uint32_t want = inside ? at(s, 1, x - 30 + 100, y - 40 + 200) : before[size_t(y) * kFrontWidth + size_t(x)];
      ASSERT_EQ(f[size_t(y) * kFrontWidth + size_t(x)], want) << x << "," << y;
    }
  EXPECT_EQ(shownPage, 0);
  // A rectangle reaching past the page's margins keeps only what lies on the page: from
  // x -112 (the left margin's first column), shown 88 pixels in.
  const std::vector<uint32_t> shownBefore = front();
  // The source runs from x -200 to 99; x -112 lands 88 pixels in (-200 + 88), and x 0 lands at
  // 200.
  presentWorkRect(window, 1, 0, 0, -200, 0, 300, 1);
  f = front();
  EXPECT_EQ(f[87], shownBefore[87]);
  // This index is surface column 0 of page 1's first window row, which is the left margin's first
  // column.
  EXPECT_EQ(f[88], s[(size_t(kPageRows) + kMarginRows) * kWorkWidth]);
  EXPECT_EQ(f[200], at(s, 1, 0, 0));
  // A rectangle that lies wholly off the page and one with a negative width both leave the front
  // buffer unchanged.
  presentWorkRect(window, 1, 0, 0, 5000, 5000, 100000000, 100000000);  // nothing on the page
  presentWorkRect(window, 1, 0, 0, 0, 0, -5, 10);
  EXPECT_EQ(front(), f);
}

TEST_F(WorkAreaTest, PresentingWorksAfterTheWorkAreaIsMadeAgain) {
  freeWorkArea();
  presentWorkPage(window, 0);  // no work area: nothing
  ASSERT_EQ(initWorkArea(), 0);
  ASSERT_EQ(initWorkArea(), 0);  // frees the previous one first
  fillPageWindow(0, 0x01020304);
  presentWorkPage(window, 0);
  const std::vector<uint32_t> f = front();
  // Every front-buffer pixel takes the fill, so the page covers the whole front buffer.
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint32_t v) { return v == 0x01020304; }));
}

TEST_F(WorkAreaTest, ScreenScaleOfEachMode) {
  struct Case {
    int32_t mode, x, y, w, h;
    ScreenScale want;
  };
  const Case cases[] = {
      {0, 5, 6, 400, 300, {0, 0, 0, 100, 100}},
      {0x11, 5, 6, 400, 300, {1, 0, 0, 100, 100}},
      {2, 10, 20, 1600, 1200, {2, 10, 20, 50, 50}},
      {3, 0, 0, 1024, 768, {3, 0, 0, 78, 78}},
      {4, 1, 2, 0, 0, {4, 1, 2, 100, 100}},
  };
  for (const Case& k : cases) {
    setScreenScale(k.mode, k.x, k.y, k.w, k.h);
    EXPECT_EQ(screenScale.mode, k.want.mode) << k.mode;
    EXPECT_EQ(screenScale.x, k.want.x) << k.mode;
    EXPECT_EQ(screenScale.y, k.want.y) << k.mode;
    EXPECT_EQ(screenScale.scaleX, k.want.scaleX) << k.mode;
    EXPECT_EQ(screenScale.scaleY, k.want.scaleY) << k.mode;
  }
}

}  // namespace
