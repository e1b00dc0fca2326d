/*
 * Reads the arguments of built-in commands straight from the code stream. argValue evaluates one
 * expression. The typed readers wrap it: each converts the value, releases the operand, and falls
 * back to 0, 0.0 or "" when conversion fails. argFollows and argListEmpty look at the code words
 * around pc to decide whether more arguments remain. endCall picks how the call ends, and the
 * setRef helpers write results through reference numbers.
 */
#include "vm/args.h"

#include "builtin_table.h"
#include "pcode.h"
#include "include/key.h"
#include "vm/pcode_dump.h"
#include "ground/log.h"
#include "vm/code.h"
#include "vm/evaluator.h"
#include "vm/values.h"

// out starts as the empty tag, so the release on the failure path always has a defined value to
// work on.
int argValue(ScriptObject* vm, TaggedValue* out) {
  *out = {TagNone, 0, 0};
  int r = evalExpression(vm, out);
  if (r != 0) {
    // A failed evaluation hands nothing back, but never leave a temporary behind.
    releaseOperand(out);
    *out = {TagNone, 0, 0};
    return -1;
  }
  return 0;
}

int argInt(ScriptObject* vm, int32_t* out) {
  TaggedValue v;
  *out = 0;
  if (argValue(vm, &v) != 0) return -1;
  int32_t n = 0;
  // A failed conversion does not fail the argument: n becomes 0 and the reader still returns 0.
  if (valueToInt(vm, &v, &n) != 0) n = 0;
  releaseOperand(&v);
  *out = n;
  return 0;
}

int argReal(ScriptObject* vm, float* out) {
  TaggedValue v;
  *out = 0.0f;
  if (argValue(vm, &v) != 0) return -1;
  float x = 0.0f;
  if (valueToReal(vm, &v, &x) != 0) x = 0.0f;
  releaseOperand(&v);
  *out = x;
  return 0;
}

int argText(ScriptObject* vm, char* buf, size_t size) {
  // The size check keeps a zero-size buffer from being written at all.
  if (size) buf[0] = 0;
  TaggedValue v;
  if (argValue(vm, &v) != 0) return -1;
  if (valueToStr(vm, &v, buf, size) != 0 && size) buf[0] = 0;
  releaseOperand(&v);
  return 0;
}

int argSkip(ScriptObject* vm) {
  TaggedValue v;
  if (argValue(vm, &v) != 0) return -1;
  releaseOperand(&v);
  return 0;
}

bool argFollows(const ScriptObject* vm) {
  uint16_t w;
  // The word just before pc is the terminator the previous argument consumed, so a comma there
  // means another argument follows.
  return codeAt(vm, vm->pc - 1, &w) && w == CodeComma;
}

bool argListEmpty(const ScriptObject* vm) {
  uint16_t w;
  return codeAt(vm, vm->pc, &w) && w == CodeEnd;
}

int readInts(ScriptObject* vm, int32_t* out, int count) {
  for (int i = 0; i < count; ++i)
    if (argInt(vm, &out[i]) != 0) return -1;
  return 0;
}

int readOptionalInts(ScriptObject* vm, int32_t* out, int count, int* read) {
  int i = 0;
  // On a failed argument this returns -1 before *read is set.
  for (; i < count && argFollows(vm); ++i)
    if (argInt(vm, &out[i]) != 0) return -1;
  if (read) *read = i;
  return 0;
}

int skipRest(ScriptObject* vm) {
  while (argFollows(vm))
    if (argSkip(vm) != 0) return -1;
  return 0;
}

int fail(ScriptObject* vm, const char* format, int32_t value) {
  logOut(format, vm, value);
  return -1;
}

bool atFuncLiteral(const ScriptObject* vm) {
  uint16_t w;
  return codeAt(vm, vm->pc, &w) && w == CodeCallExpr;
}

int argFuncLiteral(ScriptObject* vm, FuncLiteral* out, FuncLiteralEnd end) {
  uint16_t m, e;
  // All three words are checked before pc moves, so a failure consumes nothing.
  if (!atFuncLiteral(vm) || !codeAt(vm, vm->pc + 1, &m) || !codeAt(vm, vm->pc + 2, &e)) {
    logOut(kErrNoFuncLiteral, vm, 0);
    return -1;
  }
  vm->pc += 3;
  out->module = m;
  out->entry = e;
  if (end == FuncLiteralBare) return 0;
  uint16_t w = 0;
  // FuncLiteralLast accepts only CodeEnd; FuncLiteralArgument also accepts CodeComma.
  bool ok = codeAt(vm, vm->pc, &w) && (w == CodeEnd || (w == CodeComma && end == FuncLiteralArgument));
  if (!ok) {
    logOut(kErrBadFuncLiteral, vm, 0);
    return -1;
  }
  vm->pc += 1;
  return 0;
}

int endR(ScriptObject* vm) { return dumpPcodeAround(vm); }

int endC(ScriptObject* vm) {
  if (argListEmpty(vm)) vm->pc += 1;
  return 0;
}

int endCall(ScriptObject* vm, uint8_t end) {
  switch (end) {
    case BuiltinEndN:
      return 0;
    case BuiltinEndC:
      return endC(vm);
    default:
      // Every End kind other than N and C, S included, goes to endR.
      return endR(vm);
  }
}

int unknownKey(ScriptObject* vm, const char* format, uint32_t key) {
  // The name pointer travels as logOut's integer argument to fill the format's %s.
  logOut(format, vm, reinterpret_cast<intptr_t>(codeToName(key)));
  return -1;
}

void setNoResult(ScriptObject* vm) { clearValue(vm); }

int setRefInt(ScriptObject* vm, int32_t ref, int32_t n) {
  // Always element 0; refIndex and refFrameBase split ref into the variable index and its frame
  // base.
  return setVarIntAt(vm, refIndex(ref), 0, refFrameBase(ref), n);
}

int setRefReal(ScriptObject* vm, int32_t ref, float x) {
  return setVarRealAt(vm, refIndex(ref), 0, refFrameBase(ref), x);
}

int setRefStr(ScriptObject* vm, int32_t ref, const char* text) {
  return setVarStrAt(vm, refIndex(ref), 0, refFrameBase(ref), text);
}
