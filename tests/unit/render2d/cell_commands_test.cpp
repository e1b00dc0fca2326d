// The cell built-ins run from assembled scripts: how cellCtrl answers keys it does not know
// and sub-commands given an empty cell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/qmgrp/grp_encode.h"
#include "support/script_run.h"

namespace {

TEST(CellCtrlCommand, AnUnknownKeyIsLoggedAndAnswersMinusOneWhateverTheCellNumber) {
  for (const char* n : {"3", "191", "192", "-1", "0x8001"}) {
    ScriptRun run = runScript(std::string("    r = 5\n"
                                          "    r = cellCtrl(0x1234, ") +
                              n +
                              ", 1, 2)\n"
                              "    check(r == -1, 1)\n");
    SCOPED_TRACE(n);
    EXPECT_SCRIPT_OK(run);
    EXPECT_TRUE(run.logHas("err:cellCtrl[")) << n << "\n" << run.logText();
    EXPECT_FALSE(run.logHas("err:cellCtrl:n")) << n << "\n" << run.logText();
  }
}

// Runs in a directory of its own holding curve.g, a tone curve that inverts every channel.
class CellCtrlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir = ::testing::TempDir() + "qmcellctrl" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::vector<uint32_t> curve(256);
    for (uint32_t i = 0; i < 256; ++i) curve[i] = (255 - i) * 0x010101u;
    const GrpBytes g = encodeToneCurve(curve);
    FILE* f = std::fopen("curve.g", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(g.data(), 1, g.size(), f);
    std::fclose(f);
  }
  void TearDown() override {
    std::remove("curve.g");
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir.c_str());
  }

  char cwd[4096];
  std::string dir;
};

TEST_F(CellCtrlFiles, AnEmptyCellHasNothingToToneOrFilter) {
  for (const char* statement : {"    cellCtrl('TONE, 10, 1)\n", "    cellCtrl('MONO, 10)\n",
                                "    cellCtrl('NEGA, 10)\n", "    cellCtrl('XMONO, 10)\n"}) {
    ScriptRun run = runScript(std::string("    r = cellLoad(1, \"curve.g\")\n"
                                          "    check(r == 0, 1)\n") +
                              statement + "    check(getCellInfo(10, 'CTYPE) == -1, 2)\n");
    SCOPED_TRACE(statement);
    EXPECT_SCRIPT_OK(run);
    EXPECT_FALSE(run.logHas("err:")) << run.logText();
  }

  // What is still refused: a curve cell that holds no curve, and a block that is no image.
  struct Case {
    const char* statements;
    const char* logged;
  };
  const Case cases[] = {
      {"    cellCtrl('TONE, 10, 11)\n", "err:tone:curve(10"},
      {"    cellCtrl('CREATE, 11, 2, 2, 0)\n"
       "    cellCtrl('TONE, 10, 11)\n",
       "err:tone:curve(10"},
      {"    r = cellLoad(1, \"curve.g\")\n"
       "    cellEffect(10, 5)\n"
       "    cellCtrl('TONE, 10, 1)\n",
       "err:tone:curve(10"},
      {"    cellEffect(10, 5)\n"
       "    cellCtrl('MONO, 10)\n",
       "err:chip(10"},
  };
  for (const Case& c : cases) {
    ScriptRun refused = runScript(c.statements);
    EXPECT_TRUE(refused.logHas(c.logged)) << c.statements << refused.logText();
  }
}

}  // namespace
