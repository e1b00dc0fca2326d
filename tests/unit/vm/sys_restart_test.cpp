// The sys statement's restart request: the object table's request bit and the end of the
// calling machine's run.
#include <gtest/gtest.h>

#include "include/key.h"
#include "support/vm_test.h"
#include "vm/sys_command.h"

namespace {

class SysRestartTest : public VmTest {};

TEST_F(SysRestartTest, SetsTheRequestBitAndEndsTheRun) {
  table->flags = 0x10;  // other flag bits stay as they are
  setModule(0, Long(int32_t(SysKeyReset)) + End() + Int(1) + End());
  ASSERT_EQ(linkModule(vm, 0), 0);
  vm->module = 0;
  vm->pc = 0;
  EXPECT_EQ(sysCommand(vm), ResultExit);
  EXPECT_EQ(table->flags, 0x10u | kRestartRequest);
}

TEST_F(SysRestartTest, OtherKeysLeaveTheRequestAlone) {
  setModule(0, Long(key("READ")) + Comma() + Int(0) + End());
  ASSERT_EQ(linkModule(vm, 0), 0);
  vm->module = 0;
  vm->pc = 0;
  sysCommand(vm);
  EXPECT_EQ(table->flags & kRestartRequest, 0u);
}

}  // namespace
