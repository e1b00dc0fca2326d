#include "vm/sys_command.h"

#include "vm/args.h"
#include "pcode.h"
#include "platform/arena.h"
#include "ground/log.h"
#include "vm/code.h"
#include "vm/evaluator.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

enum : uint32_t {
  SysKeyThread = key("THREAD"),
};

constexpr const char* kErrPriority = "err:pri[%s]";
constexpr const char* kErrArgument = "err:\x88\xF8\x90\x94(%d"; // "err:引数(%d"
constexpr int kMaxThreadArgs = 64;

// Priority keys and the levels they stand for.
struct PriorityKey {
  uint32_t key;
  int32_t level;
};
constexpr PriorityKey kPriorityKeys[] = {
    {key("NORMAL"), 0}, {key("ABOVE"), 1}, {key("HIGHES"), 2}, {key("CRITIC"), 3},
    {key("BELOW"), -1}, {key("LOWEST"), -2}, {key("IDLE"), -3},
};

// Passes over the rest of the statement's expressions unevaluated.
int skipArguments(ScriptObject* vm) {
  for (;;) {
    uint16_t prev;
    if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) return 0;
    if (skipExpression(vm) != 0) return -1;
  }
}

void releaseValues(TaggedValue* values, int count) {
  for (int i = 0; i < count; ++i) releaseOperand(&values[i]);
}

// block variable, function, priority [, arguments]: a script thread on a new block in the
// variable runs the function with the arguments.
int sysStartThread(ScriptObject* vm) {
  int32_t ref;
  if (argInt(vm, &ref) != 0) return -1;
  void* block = arenaAlloc(kScriptThreadSize);
  if (!block) {
    setIntResult(vm, -1);
    return -1;
  }
  if (setMemVar(vm, refIndex(ref), block, BlockScriptThread) != 0) {
    arenaFree(block);
    return -1;
  }

  int32_t module, pc;
  if (atFuncLiteral(vm)) {
    FuncLiteral f;
    if (argFuncLiteral(vm, &f, FuncLiteralBare) != 0) return -1;
    uint16_t w;
    if (!codeAt(vm, vm->pc, &w) || w != CodeComma) {
      logOut(kErrBadFuncLiteral, vm, 0);
      return -1;
    }
    vm->pc += 1;
    module = f.module;
    pc = f.entry;
  } else {
    int32_t label;
    if (argInt(vm, &label) != 0) return -1;
    module = int32_t(uint32_t(label) & 0xFFFF);
    pc = int32_t(uint32_t(label) >> 16);
  }

  int32_t priority;
  if (argInt(vm, &priority) != 0) return -1;
  if (priority < -3 || priority > 3) {
    const PriorityKey* found = nullptr;
    for (const PriorityKey& k : kPriorityKeys) {
      if (k.key == uint32_t(priority)) found = &k;
    }
    if (!found) return unknownKey(vm, kErrPriority, uint32_t(priority));
    priority = found->level;
  }

  TaggedValue args[kMaxThreadArgs];
  int count = 0;
  while (count < kMaxThreadArgs && argFollows(vm)) {
    if (argValue(vm, &args[count]) != 0) {
      logOut(kErrArgument, vm, count);
      releaseValues(args, count);
      return -1;
    }
    ++count;
  }
  endR(vm);
  // The thread takes the arguments over (or they are released when it could not take them).
  return startScriptThread(module, pc, count, block, priority, args) != 0 ? 0 : -1;
}

}  // namespace

// Sub-commands other than the thread start are not built yet: their expressions are passed
// over unevaluated.
int sysCommand(ScriptObject* vm) {
  TaggedValue v;
  int r = evalExpression(vm, &v);
  if (r != 0) return r == ResultExit ? r : -1;
  int32_t key = 0;
  int c = valueToInt(vm, &v, &key);
  releaseOperand(&v);
  if (c != 0) return -1;
  switch (uint32_t(key)) {
    case SysKeyThread:
      return sysStartThread(vm);
    case SysKeyReset:
      return sysRequestRestart(vm);
    default:
      return skipArguments(vm);
  }
}
