// The script machine tests' fixture: an engine in memory with 64 globals, 256 locals and four
// modules (mod0-mod3, code given by each test), and one machine (slot 1, a thread machine)
// with its local array. Log lines are captured; the arena must hold exactly the blocks it held
// before the test when the fixture is torn down.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ground/log_format.h"
#include "platform/arena.h"
#include "shell_exports.h"
#include "support/engine.h"
#include "support/pcode_builder.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/values.h"

class VmTest : public ::testing::Test {
 protected:
  static constexpr int32_t kGlobals = 64;
  static constexpr int32_t kLocals = 256;
  static constexpr int32_t kModules = 4;

  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    blocksBefore = arenaLiveBlocks();
    hostLog.install();
    ASSERT_TRUE(engine.build(kGlobals, kLocals, kModules));
    table = engine.table;
    project = engine.project;
    globals = engine.globals;
    vm = engine.machine(1, kThreadMachineId);
    locals = static_cast<TaggedValue*>(arenaPtr(vm->locals));
  }

  void TearDown() override {
    engine.free();
    hostLog.remove();
    EXPECT_EQ(arenaLiveBlocks(), blocksBefore) << "arena blocks leaked or freed twice";
  }

  // Builds module i: u16 N, the code words, the message table of the texts.
  void setModule(int i, const Code& code, const std::vector<std::string>& texts = {}) {
    ASSERT_TRUE(engine.setModule(i, moduleFile(code, texts)));
  }

  // Points the machine at a module position, as a script run does.
  void enter(int32_t module = 0, int32_t pc = 0) { ASSERT_EQ(enterScript(vm, module, pc), 0); }

  // Evaluates the expression at the start of module 0.
  int eval(const Code& code, TaggedValue* out, const std::vector<std::string>& texts = {}) {
    setModule(0, code, texts);
    vm->module = -1;
    vm->code = 0;
    if (linkModule(vm, 0) != 0) return -100;
    vm->module = 0;
    vm->pc = 0;
    return evalExpression(vm, out);
  }

  bool logged(const std::string& text) const { return hostLog.has(text); }
  std::string allLog() const { return hostLog.text(); }

  // A text held by an owned value, for checks.
  static std::string textOf(const TaggedValue& v) {
    uint32_t len = 0;
    const char* t = blockText(v.payload, &len);
    return t ? std::string(t, len) : std::string();
  }

  void setGlobalInt(int i, int32_t v) { globals[i] = {TagVarInt, 0, uint32_t(v)}; }
  void setGlobalReal(int i, float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    globals[i] = {TagVarFloat, 0, b};
  }

  size_t blocksBefore = 0;
  HostLog hostLog;
  std::vector<std::string>& logLines = hostLog.lines;
  MemoryEngine engine;
  ObjectTable* table = nullptr;
  ProjectInfo* project = nullptr;
  TaggedValue* globals = nullptr;
  TaggedValue* locals = nullptr;
  ScriptObject* vm = nullptr;
};
