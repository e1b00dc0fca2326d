// windowCtrl through assembled scripts on a headless text window: the main window's id,
// window texts, rectangles and moves (x = -1 moves nothing), the flip mode, sub-commands not
// built yet, and an unknown selector.
#include <gtest/gtest.h>

#include <string>

#include "platform/window.h"
#include "render2d/work_area.h"
#include "shell_exports.h"
#include "support/script_run.h"

namespace {

// Creates a headless window titled "first" at 10, 20 with size 300 x 200. It becomes hWndMain for
// each test, and the old value is put back afterwards.
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = windowCreate(kEditClass, "first", 0, 10, 20, 300, 200, 0, 0, 0);
    ASSERT_NE(window_, 0u);
    // The previous main window is saved so TearDown can restore it before the window is destroyed.
    savedMain_ = hWndMain;
    hWndMain = window_;
  }
  void TearDown() override {
    hWndMain = savedMain_;
    windowDestroy(window_);
  }
  // The window id as decimal text, for splicing into script source.
  std::string id() const { return std::to_string(window_); }
  WindowId window_ = 0;
  uint32_t savedMain_ = 0;
};

// Window id 0 means the main window. a[0..3] hold the starting rectangle; the move with x = -1
// leaves a[4..5] at 10, 20; the full move gives 40, 50, 320, 240. The 0x1CDF7B calls return the
// previous flip mode: setting 2 returns 0, then setting 0 returns 2.
TEST_F(WindowCommands, TextsRectanglesAndMoves) {
  // presentFlipMode is a global, so it is saved and restored around the run.
  int32_t savedFlip = presentFlipMode;
  presentFlipMode = 0;
  ScriptRun run = runScript(
      "    r = windowCtrl(0xDEF01B24)\n"
      "    check(r == " + id() + ", 1)\n"
      "    s = windowCtrl(0xE6DF5B24, " + id() + ")\n"
      "    check(streq(s, \"first\"), 2)\n"
      "    r = windowCtrl(0xE6DF5B30, " + id() + ", \"second\")\n"
      "    check(r == 1, 3)\n"
      "    r = windowCtrl(0xCBFA9724, 0, &a, &a[1], &a[2], &a[3])\n"
      "    r = windowCtrl(0x73502ACC, 0, -1, 5)\n"                   // x = -1: nothing moves
      "    r = windowCtrl(0xCBFA9724, " + id() + ", &a[4], &a[5])\n"
      "    r = windowCtrl(0x73502ACC, 0, 40, 50, 320, 240)\n"
      "    r = windowCtrl(0xCBFA9724, 0, &a[6], &a[7], &a[8], &a[9])\n"
      "    r = windowCtrl(0x1CDF7B, 2)\n"
      "    check(r == 0, 4)\n"
      "    r = windowCtrl(0x1CDF7B, 0)\n"
      "    check(r == 2, 5)\n"
      "    s = windowCtrl(0xE6DF5B24, 12345)\n"                       // a missing window
      "    check(streq(s, \"\"), 6)\n");
  EXPECT_SCRIPT_OK(run);
  const int expected[10] = {10, 20, 300, 200, 10, 20, 40, 50, 320, 240};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(run.intAt(kGlobalA + i), expected[i]) << i;
  // Sixteen bytes are enough for "second" plus its terminator.
  char text[16];
  windowGetText(window_, text, sizeof text);
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(presentFlipMode, 0);
  presentFlipMode = savedFlip;
}

// r starts as 5, so reading 0 afterwards shows that the pending sub-command did overwrite it.
TEST_F(WindowCommands, PendingSubCommandsAndUnknownSelectors) {
  ScriptRun run = runScript(
      "    r = 5\n"
      "    r = windowCtrl(0x8A7BFD30, \"a.ini\", \"sec\", \"key\", \"value\")\n"  // not built yet: no value
      "    check(r == 0, 1)\n");
  EXPECT_SCRIPT_OK(run);
  ScriptRun bad = runScript("    r = windowCtrl('NOSUCH)\n    r2 = 7\n");
  EXPECT_TRUE(bad.assembled) << bad.errors;
  EXPECT_TRUE(bad.logHas("err:windowCtrl:[NOSUCH]")) << bad.logText();
  // The unknown selector stops the run before r2 = 7 executes.
  EXPECT_NE(bad.intAt(kGlobalR2), 7);
}

}  // namespace
