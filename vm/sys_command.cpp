#include "vm/sys_command.h"

#include "pcode.h"
#include "vm/code.h"
#include "vm/evaluator.h"

// The sub-commands are not built yet: the statement's expressions are passed over unevaluated.
int sysCommand(ScriptObject* vm) {
  for (;;) {
    if (skipExpression(vm) != 0) return -1;
    uint16_t prev;
    if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) return 0;
  }
}
