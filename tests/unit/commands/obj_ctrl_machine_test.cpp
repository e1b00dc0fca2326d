// objCtrl's machine introspection: the current module and pc, module names, and the fields of
// the IP stack, with the range checks on module numbers and stack depths.
#include <gtest/gtest.h>

#include <string>

#include "support/script_run.h"

namespace {

TEST(ObjCtrlMachine, ModuleNamesAndStackFields) {
  ScriptRun run = runScript(
      "    r = objCtrl('MODULE)\n"
      "    s = objCtrl('PFNAME)\n"
      "    t = objCtrl('PFNAME, r)\n"
      "    r2 = inner()\n"
      "    check(r2 == r, 1)\n"
      "    r3 = objCtrl('PINDEX)\n"
      "    check(r3 > 0, 2)\n",
      "func inner() {\n"
      "    local int k\n"
      "    k = objCtrl('FSTACK, 1, 'TYPE)\n"
      "    check(k == 0x4143 || k == 0x4643 || k == 0x4C43, 10)\n"
      "    k = objCtrl('FSTACK, 1, 'PINDEX)\n"
      "    check(k > 0, 11)\n"
      "    k = objCtrl('FSTACK, 1, 'MODULE)\n"
      "    return k\n"
      "}\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), 0) << "start runs in module 0";
  ASSERT_GT(run.texts.size(), size_t(kGlobalT));
  EXPECT_FALSE(run.texts[kGlobalS].empty());
  EXPECT_EQ(run.texts[kGlobalS], run.texts[kGlobalT]);
}

TEST(ObjCtrlMachine, OutOfRangeNumbers) {
  ScriptRun names = runScript(
      "    t = \"x\"\n"
      "    t = objCtrl('PFNAME, 1000)\n"
      "    s = \"x\"\n"
      "    s = objCtrl('PFNAME, -1)\n");
  EXPECT_SCRIPT_OK(names);
  EXPECT_EQ(names.texts[kGlobalT], "") << "a module number outside the table names nothing";
  EXPECT_EQ(names.texts[kGlobalS], "");

  struct Case {
    const char* statement;
    const char* line;
  } cases[] = {
      {"r = objCtrl('FSTACK, 1000, 'MODULE)", "err:fstack:range(1000)"},
      {"r = objCtrl('FSTACK, -1, 'MODULE)", "err:fstack:range(-1)"},
      {"r = objCtrl('FSTACK, 0, 'ABC)", "err:fstack:[ABC]"},
  };
  for (const Case& c : cases) {
    ScriptRun run = runScript(std::string("    r = 7\n    ") + c.statement + "\n");
    EXPECT_TRUE(run.logHas(c.line)) << c.statement << "\n" << run.logText();
    EXPECT_EQ(run.intAt(kGlobalR), 7) << c.statement;
  }
}

}  // namespace
