// The cell built-ins run from assembled scripts: how cellCtrl answers keys it does not know
// and sub-commands given an empty cell.
#include <gtest/gtest.h>

#include <string>

#include "unit/commands/data_script.h"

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

}  // namespace
