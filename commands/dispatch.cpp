#include "commands/dispatch.h"

#include "builtin_table.h"
#include "pcode.h"
#include "script_object.h"
#include "vm/code.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/values.h"

namespace {

// Reads a list of arguments: one expression each, on while the previous ended with ",".
int readArguments(ScriptObject* vm) {
  for (;;) {
    TaggedValue v;
    if (evalExpression(vm, &v) != 0) return -1;
    releaseOperand(&v);
    uint16_t prev;
    if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) return 0;
  }
}

}  // namespace

// Until the command families exist every built-in is accepted and gives no value. Its
// arguments are still read as its End kind says, so the code position stays right.
int evalFunction(uint16_t token, ScriptObject* vm) {
  const BuiltinInfo* b = findBuiltin(token);
  if (!b) return 0;  // not a built-in: nothing consumed, nothing stored
  uint16_t w;
  switch (b->end) {
    case BuiltinEndN:
      break;
    case BuiltinEndC:
      if (readArguments(vm) != 0) return -1;
      break;
    default:  // R and S: the list's ": " is handed back to the enclosing expression
      if (codeAt(vm, vm->pc, &w) && w == CodeEnd) break;
      if (readArguments(vm) != 0) return -1;
      dumpPcodeAround(vm);
      break;
  }
  clearValue(vm);
  return 0;
}
