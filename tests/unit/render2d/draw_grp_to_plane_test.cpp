// The drawGrpToPlane built-in run from assembled scripts: sprites of a loaded image drawn into
// a plain image made at run time, table entries chosen by the option, sprites that would leave
// the destination skipped, and the cell checks with their log lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/qmgrp/grp_encode.h"
#include "support/script_run.h"

namespace {

class DrawGrpToPlaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir = ::testing::TempDir() + "qmplane" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Entry 0: a 2x1 depth-32 sprite at (1, 0). Entry 1: a group of a palette and a 2x2
    // depth-9 sprite of colour 1.
    GrpBytes s32 = encodeRle32(GrpImage32{2, 1, {0x80445566u, 0x80112233u}});
    setGrpOffset(s32, 1, 0);
    GrpImage8 indices{2, 2, {1, 1, 1, 1}}, alpha{2, 2, {128, 128, 128, 128}};
    write("src.g", encodeTable({s32, encodeGroup({encodePalette({0, 0x80ABCDEFu}), encodeRle9(indices, alpha)})}));
    write("plain8.g", encodePlain8(GrpImage8{8, 6, std::vector<uint8_t>(48)}));
  }
  void TearDown() override {
    for (const char* f : {"src.g", "plain8.g"}) std::remove(f);
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir.c_str());
  }
  static void write(const char* name, const GrpBytes& g) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(g.data(), 1, g.size(), f);
    std::fclose(f);
  }

  char cwd[4096];
  std::string dir;
};

// Loads the source into cell 1 and makes cell 2 an 8x6 plain image of colour 0.
constexpr const char* kSetup =
    "    r = cellLoad(1, \"src.g\")\n"
    "    check(r == 0, 100)\n"
    "    r = cellCtrl('CREATE, 2, 8, 6, 0)\n"
    "    check(r == 0, 101)\n";

TEST_F(DrawGrpToPlaneTest, SpritesOfTheChosenEntryLandAtTheirPlace) {
  // peek(x, y) reads a pixel of cell 2 into r (cellCtrl must end its statement).
  ScriptRun run = runScript(std::string(kSetup) +
                            // Entry 0 at (3, 2) plus its own offset.
                            "    drawGrpToPlane(2, 1, 3, 2)\n"
                            "    check(peek(4, 2) == 0x80445566 && peek(5, 2) == 0x80112233, 1)\n"
                            "    check(peek(3, 2) == 0 && peek(6, 2) == 0, 2)\n"
                            // Entry 1 by the option's high half, with the unused sixth argument.
                            "    drawGrpToPlane(2, 1, 0, 4, 0x10000, 99)\n"
                            "    check(peek(0, 4) == 0x80ABCDEF && peek(1, 5) == 0x80ABCDEF, 3)\n"
                            "    check(peek(2, 4) == 0 && peek(0, 3) == 0, 4)\n"
                            // Without position and option: entry 0 at (0, 0).
                            "    drawGrpToPlane(2, 1)\n"
                            "    check(peek(1, 0) == 0x80445566 && peek(0, 0) == 0, 5)\n"
                            // Right edge: x 5 just fits (columns 6 and 7), x 6 would pass it; the
                            // left edge likewise.
                            "    drawGrpToPlane(2, 1, 5, 1)\n"
                            "    check(peek(7, 1) == 0x80112233, 6)\n"
                            "    drawGrpToPlane(2, 1, 6, 3)\n"
                            "    check(peek(7, 3) == 0, 7)\n"
                            "    drawGrpToPlane(2, 1, -2, 3)\n"
                            "    check(peek(0, 3) == 0 && peek(1, 3) == 0, 8)\n"
                            // An entry past the table draws nothing and the script goes on.
                            "    drawGrpToPlane(2, 1, 0, 0, 0x20000)\n"
                            "    check(peek(0, 0) == 0, 9)\n"
                            // A plain source has no sprites: nothing changes.
                            "    r = cellCtrl('CREATE, 3, 2, 2, 0x11111111)\n"
                            "    drawGrpToPlane(2, 3, 0, 0)\n"
                            "    check(peek(0, 0) == 0, 10)\n",
                            "func peek(int x, int y) {\n"
                            "    r = cellCtrl('PEEK, 2, x, y)\n"
                            "    return r\n"
                            "}\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_FALSE(run.logHas("err:")) << run.logText();
}

TEST_F(DrawGrpToPlaneTest, WrongCellsAreLoggedAndFailTheCommand) {
  struct Case {
    const char* statement;
    const char* logged;
    const char* notLogged;
  };
  const Case cases[] = {
      // The source is tested first.
      {"drawGrpToPlane(2, 192, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/src(192", nullptr},
      {"drawGrpToPlane(2, -1, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/src(-1", nullptr},
      {"drawGrpToPlane(2, 7, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/src(7", nullptr},
      {"drawGrpToPlane(2, 9, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/src(9", nullptr},
      {"drawGrpToPlane(300, 9)", "err:ﾀｲﾌﾟdrawGrpToPlane/src(9", "dest"},
      // Then the destination: a cell holding a plain image of 4-byte pixels.
      {"drawGrpToPlane(192, 1, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/dest(192", nullptr},
      {"drawGrpToPlane(7, 1, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/dest(7", nullptr},
      {"drawGrpToPlane(9, 1, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/dest(9", nullptr},
      {"drawGrpToPlane(1, 2, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/dest(1", nullptr},
      {"drawGrpToPlane(4, 1, 0, 0)", "err:ﾀｲﾌﾟdrawGrpToPlane/dest(4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ScriptRun run = runScript(std::string(kSetup) +
                              "    r = cellEffect(9, 77, 1, 2)\n"
                              "    r = cellLoad(4, \"plain8.g\")\n"
                              "    check(r == 0, 102)\n"
                              "    " + c.statement + "\n");
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_FALSE(run.reachedEnd) << "the command did not fail";
    EXPECT_EQ(run.failedChecks, 0) << run.lastFailed;
    EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    if (c.notLogged) {
      EXPECT_FALSE(run.logHas(c.notLogged)) << run.logText();
    }
    EXPECT_TRUE(run.arenaUnchanged);
  }
}

}  // namespace
