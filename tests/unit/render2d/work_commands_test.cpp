// The work-page built-ins run from assembled scripts: the pages an object shows and draws on,
// and the page fill that follows the draw page.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/arena.h"
#include "render2d/work_area.h"
#include "support/script_run.h"

namespace {

class WorkCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    ASSERT_EQ(initWorkArea(), 0);
    for (int p = 0; p < kWorkPages; ++p) fillPageWindow(p, 0x01020300u + uint32_t(p));
  }
  void TearDown() override { freeWorkArea(); }

  // True when every pixel of page p's window holds v.
  static bool pageIs(int p, uint32_t v) {
    const uint32_t* row = workPageWindow(p);
    for (int y = 0; y < kPageHeight; ++y, row += kWorkWidth)
      if (!std::all_of(row, row + kPageWidth, [v](uint32_t c) { return c == v; })) return false;
    return true;
  }
};

TEST_F(WorkCommandsTest, PageNumbersAreKeptAsGivenAndADrawPageOfMinusOneFillsNothing) {
  ScriptRun run = runScript(
      "    setWorkPages(1, -1)\n"
      "    fillWorkPage(0x55555555)\n"
      "    r = 7\n"
      "    setWorkPages(1, 2)\n"
      "    fillWorkPage(0x66666666)\n"
      "    r2 = 8\n"
      // A show page outside the work area is taken; showing it is what fails.
      "    setWorkPages(5)\n"
      "    r3 = 9\n"
      "    fillWorkPage(0x77777777)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), 7);
  EXPECT_EQ(run.intAt(kGlobalR2), 8);
  EXPECT_EQ(run.intAt(kGlobalR3), 9);
  EXPECT_FALSE(run.logHas("err:")) << run.logText();
  EXPECT_TRUE(pageIs(0, 0x01020300u));
  EXPECT_TRUE(pageIs(1, 0x01020301u));
  EXPECT_TRUE(pageIs(2, 0x77777777u));  // the draw page stayed 2 when only the show page was set

  ScriptRun shown = runScript(
      "    setWorkPages(5, 0)\n"
      "    showWorkPage()\n");
  EXPECT_TRUE(shown.logHas("err:showWorkPage(5")) << shown.logText();
  EXPECT_FALSE(shown.logHas("err:setWorkPages")) << shown.logText();
}

}  // namespace
