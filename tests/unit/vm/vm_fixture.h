// A small engine in memory for the script machine tests: an object table, a project with
// its global table, module blocks built from code words and texts, and one machine with its
// local array. Log lines are captured through the host callback; the arena must hold exactly
// the blocks it held before the test when the fixture is torn down.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ground/log_format.h"
#include "pcode.h"
#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "shell_exports.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/values.h"

// Code words, built with small helpers so a test reads like the stream it makes.
struct Code {
  std::vector<uint16_t> w;
  Code() = default;
  Code(std::initializer_list<uint16_t> words) : w(words) {}
  Code& operator+=(const Code& o) {
    w.insert(w.end(), o.w.begin(), o.w.end());
    return *this;
  }
  friend Code operator+(Code a, const Code& b) { return a += b; }
  size_t size() const { return w.size(); }
};

inline Code Int(int16_t v) { return {CodeInt, uint16_t(v)}; }
inline Code Long(int32_t v) { return {CodeLong, uint16_t(uint32_t(v) & 0xFFFF), uint16_t(uint32_t(v) >> 16)}; }
inline Code Real(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return {CodeFloat, uint16_t(b & 0xFFFF), uint16_t(b >> 16)};
}
inline Code VarI(int16_t i) { return {CodeVarInt, uint16_t(i)}; }
inline Code VarF(int16_t i) { return {CodeVarFloat, uint16_t(i)}; }
inline Code VarS(int16_t i) { return {CodeVarText, uint16_t(i)}; }
inline Code VarM(int16_t i) { return {CodeVarBlock, uint16_t(i)}; }
inline Code Msg(uint16_t i) { return {CodeMsg, i}; }
inline Code Op(uint16_t o) { return {o}; }
inline Code End() { return {CodeEnd}; }
inline Code Comma() { return {CodeComma}; }

// A code stream with forward positions patched in later.
struct Asm {
  std::vector<uint16_t> w;
  int32_t pos() const { return int32_t(w.size()); }
  Asm& operator<<(const Code& c) {
    w.insert(w.end(), c.w.begin(), c.w.end());
    return *this;
  }
  int32_t hole() {
    w.push_back(0);
    return pos() - 1;
  }
  void patch(int32_t at, int32_t v) { w[size_t(at)] = uint16_t(v); }
  int32_t open() {
    w.push_back(CodeBlockOpen);
    return hole();
  }
  void close(int32_t endHole) {
    patch(endHole, pos());
    w.push_back(CodeBlockClose);
    w.push_back(0);
  }
  // while (cond) { body; EP }
  void loop(const Code& cond, const Code& body) {
    *this << Code{CodeWhile};
    int32_t b = hole();
    *this << cond + End();
    patch(b, pos());
    int32_t e = open();
    *this << body << Code{CodeEndLoop} + End();
    close(e);
  }
  Code code() const {
    Code c;
    c.w = w;
    return c;
  }
};

inline float realOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class VmTest : public ::testing::Test {
 protected:
  static constexpr int32_t kGlobals = 64;
  static constexpr int32_t kLocals = 256;
  static constexpr int32_t kModules = 4;

  static inline std::vector<std::string> logLines;

  static intptr_t hostCallback(intptr_t a, intptr_t b, intptr_t c) {
    // The host receives the line and its one argument; format them as a host would.
  if (a == 1 && b) {
    std::string line = hostLogText(reinterpret_cast<const char*>(b), c);
    logLines.emplace_back(line);
  }
    return 0;
  }

  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    blocksBefore = arenaLiveBlocks();
    logLines.clear();
    savedDebugger = funcDebugger.load();
    funcDebugger.store(reinterpret_cast<intptr_t>(&hostCallback));
    table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
    ASSERT_NE(table, nullptr);
    objectTable = table;
    project = static_cast<ProjectInfo*>(arenaAlloc(kProjectHeaderSize + sizeof(ModuleEntry) * kModules));
    project->globalCount = kGlobals;
    project->localCount = kLocals;
    project->moduleCount = kModules;
    for (int i = 0; i < kModules; ++i) std::snprintf(project->modules[i].name, kModuleNameSize, "mod%d", i);
    table->moduleTable = arenaAddr(project);
    globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * kGlobals));
    table->globalTable = arenaAddr(globals);
    vm = &table->slots[1];
    vm->module = -1;
    vm->id = kThreadMachineId;
    locals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * kLocals));
    vm->locals = arenaAddr(locals);
  }

  void TearDown() override {
    clearValue(vm);
    for (int i = 0; i < kLocals; ++i) releaseCell(&locals[i]);
    for (int i = 0; i < kGlobals; ++i) releaseCell(&globals[i]);
    arenaFree(locals);
    arenaFree(globals);
    for (int i = 0; i < kModules; ++i) {
      if (project->modules[i].code) arenaFree(arenaPtr(project->modules[i].code));
    }
    arenaFree(project);
    arenaFree(table);
    objectTable = nullptr;
    funcDebugger.store(savedDebugger);
    EXPECT_EQ(arenaLiveBlocks(), blocksBefore) << "arena blocks leaked or freed twice";
  }

  // Builds module i: u16 N, the code words, the message table of the texts.
  void setModule(int i, const Code& code, const std::vector<std::string>& texts = {}) {
    std::vector<uint16_t> file;
    file.push_back(uint16_t(code.size()));
    file.insert(file.end(), code.w.begin(), code.w.end());
    uint16_t n = uint16_t(texts.size() ? texts.size() : 1);
    std::vector<uint16_t> msg(n, 0);
    msg[0] = n;
    std::vector<uint8_t> bytes;
    for (size_t t = 0; t < texts.size(); ++t) {
      if (t > 0) msg[t] = uint16_t(bytes.size() / 2);
      bytes.insert(bytes.end(), texts[t].begin(), texts[t].end());
      bytes.push_back(0);
      if (bytes.size() % 2) bytes.push_back(0);
    }
    if (texts.empty()) bytes = {0, 0};
    size_t size = file.size() * 2 + msg.size() * 2 + bytes.size();
    auto* block = static_cast<uint8_t*>(arenaAlloc(size));
    std::memcpy(block, file.data(), file.size() * 2);
    std::memcpy(block + file.size() * 2, msg.data(), msg.size() * 2);
    std::memcpy(block + file.size() * 2 + msg.size() * 2, bytes.data(), bytes.size());
    if (project->modules[i].code) arenaFree(arenaPtr(project->modules[i].code));
    project->modules[i].code = arenaAddr(block);
  }

  // Points the machine at module 0, position pc, as a script run does: a bottom frame of kind 0
  // holding the idle position, then the entry with the block flag set.
  void enter(int32_t module = 0, int32_t pc = 0) {
    ASSERT_EQ(pushIp(vm, 0), 0);
    ASSERT_EQ(setEntry(vm, module, pc, 1, 0), 0);
  }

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

  bool logged(const std::string& text) const {
    for (const auto& l : logLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string allLog() const {
    std::string s;
    for (const auto& l : logLines) s += l + "\n";
    return s;
  }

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
  intptr_t savedDebugger = 0;
  ObjectTable* table = nullptr;
  ProjectInfo* project = nullptr;
  TaggedValue* globals = nullptr;
  TaggedValue* locals = nullptr;
  ScriptObject* vm = nullptr;
};
