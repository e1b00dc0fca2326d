#include "vm/dispatch.h"

#include "builtin_table.h"
#include "vm/builtin_bodies.h"

#define QM_BODY_ENTRY(token, name) {token, name, #name},
const BuiltinBody builtinBodies[] = {QM_BUILTIN_BODIES(QM_BODY_ENTRY)};
#undef QM_BODY_ENTRY
const int builtinBodyCount = int(sizeof builtinBodies / sizeof builtinBodies[0]);
static_assert(sizeof builtinBodies / sizeof builtinBodies[0] == kBuiltinCount);

BuiltinBodyFn builtinBodyOf(uint16_t token) {
  switch (token) {
#define QM_BODY_CASE(token, name) \
  case token:                     \
    return name;
    QM_BUILTIN_BODIES(QM_BODY_CASE)
#undef QM_BODY_CASE
    default:
      return nullptr;
  }
}

// A word that names no built-in (0x2EFA, 0x43F2, a group without built-ins) is no error: it
// consumes nothing and stores nothing, so the operand is whatever the register holds.
int evalFunction(uint16_t token, ScriptObject* vm) {
  BuiltinBodyFn body = builtinBodyOf(token);
  return body ? body(vm) : 0;
}
