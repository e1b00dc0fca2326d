// Script locks (objCtrl's lock sub-commands and selectBlockObject), native libraries (DLLCtrl)
// and native calls (callNative), run as small scripts.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/script_run.h"
#include "support/vm_test.h"
#include "vm/builtin_bodies.h"
#include "vm/script_lock.h"

namespace {

constexpr const char* kLockGlobals =
    "global int counter, workerDone, fin\n"
    "global block lk, th\n";

// Each side adds 1 to the shared counter many times, each time under the lock.
constexpr const char* kWorker =
    "func worker(int n) {\n"
    "    local int i\n"
    "    for (i = 0; i < n; i += 1) {\n"
    "        objCtrl('ENT/CS, &lk)\n"
    "        counter += 1\n"
    "        objCtrl('LEV/CS, &lk)\n"
    "    }\n"
    "    objCtrl('ENT/CS, &lk)\n"
    "    workerDone = 1\n"
    "    objCtrl('LEV/CS, &lk)\n"
    "}\n";

TEST(ScriptLocks, ThreadAndEngineThreadCountUnderOneLockToTheExactTotal) {
  ScriptRun run = runScript(
      "    local int i, n\n"
      "    n = 20000\n"
      "    r = objCtrl('INI/CS, &lk)\n"
      "    check(r == 0, 1)\n"
      "    sys 'THREAD, &th, @worker, 0, n\n"
      "    for (i = 0; i < n; i += 1) {\n"
      "        objCtrl('ENT/CS, &lk)\n"
      "        counter += 1\n"
      "        objCtrl('LEV/CS, &lk)\n"
      "    }\n"
      "    fin = 0\n"
      "    while (fin == 0) {\n"
      "        objCtrl('ENT/CS, &lk)\n"
      "        fin = workerDone\n"
      "        objCtrl('LEV/CS, &lk)\n"
      "    }\n"
      "    objCtrl('ENT/CS, &lk)\n"
      "    check(counter == 2 * n, 2)\n"
      "    objCtrl('LEV/CS, &lk)\n"
      // selectBlockObject: a thread's block holds a machine image, a lock does not.
      "    r = objCtrl('TARGET, &th)\n"
      "    check(r == 0, 3)\n"
      "    r = objCtrl('TARGET, &lk)\n"
      "    check(r == -1, 4)\n"
      "    objCtrl('REL/CS, &lk)\n"
      "    objCtrl('REL/CS, &lk)\n",  // a second delete finds nothing and does nothing
      std::string(kLockGlobals) + kWorker);
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(scriptLocksInUse(), 0);
}

TEST(ScriptLocks, LocksAreReEntrantAndGoWithTheirVariable) {
  ScriptRun run = runScript(
      "    objCtrl('INI/CS, &lk)\n"
      "    objCtrl('ENT/CS, &lk)\n"
      "    objCtrl('ENT/CS, &lk)\n"
      "    objCtrl('LEV/CS, &lk)\n"
      "    objCtrl('LEV/CS, &lk)\n"
      // Created again: the old lock is released with the variable's old block.
      "    objCtrl('INI/CS, &lk)\n"
      // Held when the run ends: clearing the variable unlocks and destroys it.
      "    objCtrl('ENT/CS, &lk)\n",
      kLockGlobals);
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(scriptLocksInUse(), 0) << "every lock went with its variable";
}

TEST(ScriptLocks, MisusedLocksFailTheStatement) {
  struct Case {
    const char* what;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"enter without a lock", "    objCtrl('ENT/CS, &lk)\n", "err:enter:NULL"},
      {"leave without a lock", "    objCtrl('LEV/CS, &lk)\n", "err:leave:NULL"},
      {"leave a lock not held", "    objCtrl('INI/CS, &lk)\n    objCtrl('LEV/CS, &lk)\n", "err:leave:owner("},
      {"a plain block is no lock", "    r = strCtrl('SETMEM, &b, chars\"word\", &a, 3)\n    objCtrl('ENT/CS, &b)\n",
       "err:lock:kind("},
  };
  for (const Case& c : cases) {
    ScriptRun run = runScript(c.body, kLockGlobals);
    ASSERT_TRUE(run.assembled) << c.what << "\n" << run.errors;
    EXPECT_LT(run.result, 0) << c.what;
    EXPECT_FALSE(run.reachedEnd) << c.what;
    EXPECT_TRUE(run.logHas(c.message)) << c.what << "\n" << run.logText();
    EXPECT_EQ(scriptLocksInUse(), 0) << c.what;
  }
}

// ---- Native libraries and calls ---------------------------------------------------------------

class NativeCalls : public ::testing::Test {
 protected:
  // The library is found by its name in the game folder, here the folder it was built in.
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(QM_NATIVE_FIXTURE_DIR);
  }
  void TearDown() override { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

std::string argList(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += ", " + std::to_string(i);
  return s;
}

TEST_F(NativeCalls, CallsWithZeroFiveAndSixtyThreeArguments) {
  int sum63 = 0;
  for (int i = 1; i <= 63; ++i) sum63 += i * i;
  const std::string lib = QM_NATIVE_FIXTURE_NAME;
  ScriptRun run = runScript(
      "    local int h, p\n"
      "    h = DLLCtrl('LOAD, \"" + lib + "\")\n"
      "    check(h != 0, 1)\n"
      "    p = DLLCtrl('GETADD, h, \"nativeZero\")\n"
      "    check(p != 0, 2)\n"
      "    r = callNative(p)\n"
      "    check(r == 4242, 3)\n"
      "    p = DLLCtrl('GETADD, h, \"nativeFive\")\n"
      "    r = callNative(p, 1, 2, 3, 4, 5)\n"
      "    check(r == 12345, 4)\n"
      "    p = DLLCtrl('GETADD, h, \"nativeSixtyThree\")\n"
      "    r = callNative(p" + argList(63) + ")\n"
      "    check(r == " + std::to_string(sum63) + ", 5)\n"
      "    r = callNative(0, 1)\n"
      "    check(r == -1, 6)\n"
      "    r = DLLCtrl('GETADD, h, \"\")\n"
      "    check(r == 0, 7)\n"
      "    r = DLLCtrl('GETADD, h, \"noSuchFunction\")\n"
      "    check(r == 0, 8)\n"
      "    r = DLLCtrl('FREE, 0)\n"
      "    check(r == -1, 9)\n"
      "    r = DLLCtrl('FREE, h)\n"
      "    check(r == 0, 10)\n"
      "    r = DLLCtrl('FREE, h)\n"
      "    check(r == 1, 11)\n"
      // The library is gone: its function is not called any more.
      "    r = callNative(p, 1)\n"
      "    check(r == -1, 12)\n"
      "    r = DLLCtrl('LOAD, \"no_such_library.so\")\n"
      "    check(r == 0, 13)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_TRUE(run.logHas("err:callNative:addr(")) << run.logText();
}

TEST_F(NativeCalls, ForgedAddressesAreRefused) {
  // Addresses no dllGetProc gave out: a small number, a function id never issued, a pointer.
  for (const char* address : {"12345", "0x50000FFF", "0x7FFF1234"}) {
    ScriptRun run = runScript(std::string("    r = callNative(") + address + ", 1, 2)\n    check(r == -1, 1)\n");
    EXPECT_SCRIPT_OK(run);
    EXPECT_TRUE(run.logHas("err:callNative:addr(")) << address;
  }
}

// The assembler keeps to the built-in's own limit, so this one is built from code words.
class NativeCallWords : public VmTest {};

TEST_F(NativeCallWords, SixtyFourArgumentsAreTooMany) {
  Code c = Long(0x50000001);
  for (int i = 1; i <= 64; ++i) c += Comma() + Int(int16_t(i));
  c += End();
  setModule(0, c + End());
  ASSERT_EQ(linkModule(vm, 0), 0);
  vm->module = 0;
  vm->pc = 0;
  EXPECT_EQ(callNative(vm), -1);
  EXPECT_TRUE(logged("\x88\xF8\x90\x94\xB5\xB0\xCA\xDE\xB0(64") || logged("引数ｵｰﾊﾞｰ(64")) << allLog();
}

TEST_F(NativeCalls, UnknownKeyFails) {
  ScriptRun run = runScript("    r = DLLCtrl('JE8E5)\n");
  ASSERT_TRUE(run.assembled) << run.errors;
  EXPECT_LT(run.result, 0);
  EXPECT_TRUE(run.logHas("err:DLLCtrl:[")) << run.logText();
}

}  // namespace
