// objCtrl's object search and machine introspection: findObj's cursor walk, the current module
// and pc, module names, and the fields of the IP stack, with the range checks.
#include <gtest/gtest.h>

#include <string>

#include "support/script_run.h"
#include "support/vm_test.h"
#include "vm/builtin_bodies.h"

namespace {

// The start code reads its own module with 'MODULE and names it with 'PFNAME both without and with
// that number, then calls inner, whose 'FSTACK entry 1 must report the same module as r. That is
// what check 1 compares, and 'PINDEX in start must be positive.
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
  // r holds the 'MODULE result read in the start code, before inner was called.
  EXPECT_EQ(run.intAt(kGlobalR), 0) << "start runs in module 0";
  // texts is indexed by global number, so it must reach kGlobalT before s and t are read.
  ASSERT_GT(run.texts.size(), size_t(kGlobalT));
  EXPECT_FALSE(run.texts[kGlobalS].empty());
  // 'PFNAME with no number and 'PFNAME given the current module's number must produce the same
  // name.
  EXPECT_EQ(run.texts[kGlobalS], run.texts[kGlobalT]);
}

// s and t are set to "x" first, so an empty result shows that 'PFNAME wrote an empty text rather
// than skipping the assignment.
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
  // Each case starts from r = 7, so r still holding 7 after the run shows the failing 'FSTACK
  // assigned nothing. The logged line carries the bad frame number or the unknown field key.
  for (const Case& c : cases) {
    ScriptRun run = runScript(std::string("    r = 7\n    ") + c.statement + "\n");
    EXPECT_TRUE(run.logHas(c.line)) << c.statement << "\n" << run.logText();
    EXPECT_EQ(run.intAt(kGlobalR), 7) << c.statement;
  }
}

}  // namespace

namespace {

// Runs objCtrl's 'SEARCH sub-command straight from code words on the VmTest machine, with global 3
// as the cursor variable that each search reads and advances.
class FindObj : public VmTest {
 protected:
  // findObj(&global 3, value, mask) on the test machine; the result, or -100 when it failed.
  int32_t find(int32_t value, int32_t mask) {
    // The stream is key, global number 3, value and mask, followed by two end words. objCtrl must
    // stop on the first of the two ends, which is why pc is checked against size - 2.
    Code stream = Long(int32_t(key("SEARCH"))) + Comma() + Int(3) + Comma() + Long(value) + Comma() + Long(mask) +
                  End() + End();
    setModule(0, stream);
    vm->module = -1;
    vm->code = 0;
    if (linkModule(vm, 0) != 0) return -100;
    vm->module = 0;
    vm->pc = 0;
    // A failed link or a failed objCtrl is reported as -100, which no search can return, since 0
    // already means no match.
    if (objCtrl(vm) != 0) return -100;
    EXPECT_EQ(vm->pc, int32_t(stream.size()) - 2) << "the statement end is handed back";
    EXPECT_EQ(vm->value.tag, TagConstInt);
    return int32_t(vm->value.payload);
  }
  int32_t cursor() const { return int32_t(globals[3].payload); }
};

// With value 0x10 and mask 0xFF, the ids 0x110, 0x210 and 0x310 match. Slot 9's id also matches
// under the mask, yet the walk skips it, and slot 12's -1 masks to 0xFF.
TEST_F(FindObj, WalksMatchingObjectsByCursor) {
  // The test machine in slot 1 has an id whose low byte is 0xFF; masks below leave it out.
  table->slots[5].id = 0x110;
  table->slots[9].id = int32_t(0x80000110u);  // not yet activated
  table->slots[12].id = -1;                   // dying
  table->slots[20].id = 0x210;
  table->slots[767].id = 0x310;
  setGlobalInt(3, 0);
  const struct {
    int32_t result, cursor;
  } walk[] = {{0x110, 6}, {0x210, 21}, {0x310, 768}, {0, 768}};
  // Each match leaves the cursor one past its slot: 5→6, 20→21, 767→768. The fourth search finds
  // nothing from 768, returns 0 and leaves the cursor at 768.
  for (const auto& w : walk) {
    EXPECT_EQ(find(0x10, 0xFF), w.result);
    EXPECT_EQ(cursor(), w.cursor);
  }
  // Starting at slot 6 with mask 0xF00, slot 20's 0x210 masks to 0x200 and matches, so the cursor
  // becomes 21.
  setGlobalInt(3, 6);
  EXPECT_EQ(find(0x200, 0xF00), 0x210);
  EXPECT_EQ(cursor(), 21);
  setGlobalInt(3, 1);
  EXPECT_EQ(find(0x999, -1), 0) << "no match";
  EXPECT_EQ(cursor(), 1) << "the cursor stays";

  // A negative cursor is refused before any slot is read, with a range line naming it; find
  // reports -100 and the global keeps -2.
  setGlobalInt(3, -2);
  EXPECT_EQ(find(0x10, 0xFF), -100);
  EXPECT_TRUE(logged("err:findObj:range(-2)")) << allLog();
  EXPECT_EQ(cursor(), -2);
}

}  // namespace
