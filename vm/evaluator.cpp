#include "vm/pcode_dump.h"
#include "vm/evaluator.h"

#include <cfloat>
#include <climits>
#include <cstring>

#include "builtin_table.h"
#include "vm/dispatch.h"
#include "platform/arena.h"
#include "ground/log.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrIndexExpr = "\x94z\x97\xF1\x8E\xAE\xB4\xD7\xB0"; // "配列式ｴﾗｰ"
constexpr const char* kErrArrayName = "\x95s\x90\xB3\x82\xC8\x94z\x97\xF1\x96\xBC$%X"; // "不正な配列名$%X"
constexpr const char* kErrStrStack = "\x8E\xAEStrStackOver"; // "式StrStackOver"
constexpr const char* kErrLongStack = "\x8E\xAE""CLongStackOver"; // "式CLongStackOver"
constexpr const char* kErrCallStack = "\x8E\xAE""CallStackOver"; // "式CallStackOver"
constexpr const char* kErrVarStack = "\x8E\xAEVarStackOver"; // "式VarStackOver"
constexpr const char* kErrOpeStack = "\x8E\xAEOpeStackOver"; // "式OpeStackOver"
constexpr const char* kErrQuickCall = "\x8E\xAE\x92\x86\x82\xC5\x82\xCDquick@\x82\xCD\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2(%d"; // "式中ではquick@は使用できない(%d"
constexpr const char* kErrTextLength = "\x95\xB6\x8E\x9A\x97\xF1\x92\xB7\xB5\xB0\xCA\xDE\xB0(%d"; // "文字列長ｵｰﾊﾞｰ(%d"
constexpr const char* kErrMemAssign = "\x8D\\\x91\xA2\x91\xCC\x91\xE3\x93\xFC\xB4\xD7\xB0"; // "構造体代入ｴﾗｰ"
constexpr const char* kErrStrAssign = "\x95\xB6\x8E\x9A\x97\xF1\x91\xE3\x93\xFC\xB4\xD7\xB0"; // "文字列代入ｴﾗｰ"
constexpr const char* kErrStrCompare = "\x95\xB6\x8E\x9A\x97\xF1\x94\xE4\x8Ar\xB4\xD7\xB0"; // "文字列比較ｴﾗｰ"
constexpr const char* kErrAssignF = "\x91\xE3\x93\xFC\x89\x89\x8EZ\x8E\xAE\xB4\xD7\xB0""f$%X"; // "代入演算式ｴﾗｰf$%X"
constexpr const char* kErrAssign = "\x91\xE3\x93\xFC\x89\x89\x8EZ\x8E\xAE\xB4\xD7\xB0$%X"; // "代入演算式ｴﾗｰ$%X"
constexpr const char* kErrSyntaxF = "\x8E\xAE\x95\xB6\x96@\xB4\xD7\xB0""f$%X"; // "式文法ｴﾗｰf$%X"
constexpr const char* kErrSyntax = "\x8E\xAE\x95\xB6\x96@\xB4\xD7\xB0$%X"; // "式文法ｴﾗｰ$%X"
constexpr const char* kErrSkip = "\x93\xE0\x95\x94\xB4\xD7\xB0skipExpression[%04X]"; // "内部ｴﾗｰskipExpression[%04X]"
constexpr const char* kErrNesting = "\x8E\xAE\xC8\xBD\xC4\xB5\xB0\xCA\xDE\xB0(%d"; // "式ﾈｽﾄｵｰﾊﾞｰ(%d"
constexpr const char* kErrCallResult = "\x93\xE0\x95\x94\xB4\xD7\xB0:\x8E\xAE\x92\x86\x82\xCC\x8A\xD6\x90\x94$%X"; // "内部ｴﾗｰ:式中の関数$%X"

constexpr TaggedValue kBottom{TagTempNone, 0, 0};

thread_local int evalNesting = 0;

constexpr bool isUnaryWord(uint16_t o) {
  switch (o) {
    case OpInc: case OpDec:
    case OpToChar: case OpToReal: case OpToShort: case OpToInt: case OpTagOf:
    case OpNot: case OpBool: case OpCompl:
    case OpAlpha: case OpBlue: case OpGreen: case OpRed:
    case OpRef: case OpAddrOf: case OpDeref:
      return true;
    default:
      return false;
  }
}

// ---- Integer and lane arithmetic ---------------------------------------------------------

constexpr int32_t intDiv(int32_t x, int32_t n) {
  if (n == 0) return x >= 0 ? INT32_MAX : -INT32_MAX;
  // The one quotient that does not fit wraps to itself instead of trapping.
  if (x == INT32_MIN && n == -1) return INT32_MIN;
  return x / n;
}

// The remainder of x and n read as unsigned numbers: -7 % 2 is 1. INT_MIN % -1 is 0, the
// remainder that goes with the quotient INT_MIN above.
constexpr int32_t intMod(int32_t x, int32_t n) {
  if (n == 0) return 0;
  if (x == INT32_MIN && n == -1) return 0;
  return int32_t(uint32_t(x) % uint32_t(n));
}

constexpr uint32_t lanes(int32_t x, int32_t n, int (*f)(int, int)) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    int a = int((uint32_t(x) >> s) & 0xFF);
    int b = int((uint32_t(n) >> s) & 0xFF);
    r |= uint32_t(f(a, b) & 0xFF) << s;
  }
  return r;
}

constexpr int clampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// x op n for the integer binary operators; false for a word that is none of them.
constexpr bool intBinary(uint16_t o, int32_t x, int32_t n, int32_t* r) {
  uint32_t ux = uint32_t(x), un = uint32_t(n);
  unsigned sh = un & 31;
  switch (o) {
    case OpAdd: *r = int32_t(ux + un); return true;
    case OpSub: *r = int32_t(ux - un); return true;
    case OpMul: *r = int32_t(ux * un); return true;
    case OpDiv: *r = intDiv(x, n); return true;
    case OpMod: *r = intMod(x, n); return true;
    case OpLt: *r = x < n; return true;
    case OpGt: *r = x > n; return true;
    case OpLe: *r = x <= n; return true;
    case OpGe: *r = x >= n; return true;
    case OpEq: *r = x == n; return true;
    case OpNe: *r = x != n; return true;
    case OpAnd: *r = int32_t(ux & un); return true;
    case OpOr: *r = int32_t(ux | un); return true;
    case OpXor: *r = int32_t(ux ^ un); return true;
    case OpLogAnd: *r = x != 0 && n != 0; return true;
    case OpLogOr: *r = x != 0 || n != 0; return true;
    case OpShl: *r = int32_t(ux << sh); return true;
    case OpShr: *r = x >> sh; return true;
    case OpRotl: *r = int32_t(sh ? (ux << sh) | (ux >> (32 - sh)) : ux); return true;
    case OpRotr: *r = int32_t(sh ? (ux >> sh) | (ux << (32 - sh)) : ux); return true;
    case OpMulByte: *r = int32_t(lanes(x, n, [](int a, int b) { return a * b / 255; })); return true;
    case OpMulByteSat:
      *r = int32_t(lanes(x, n, [](int a, int b) { return clampTo(int16_t(uint16_t(a * b)), 0, 255); }));
      return true;
    case OpAddSat:
      *r = int32_t(lanes(x, n, [](int a, int b) { return clampTo(int8_t(a) + int8_t(b), -128, 127); }));
      return true;
    case OpSubSat:
      *r = int32_t(lanes(x, n, [](int a, int b) { return clampTo(int8_t(a) - int8_t(b), -128, 127); }));
      return true;
    case OpAddUSat: *r = int32_t(lanes(x, n, [](int a, int b) { return clampTo(a + b, 0, 255); })); return true;
    case OpSubUSat: *r = int32_t(lanes(x, n, [](int a, int b) { return clampTo(a - b, 0, 255); })); return true;
    default: return false;
  }
}

// The binary operator of a compound assignment (0 for "=" and for a word that is none).
constexpr uint16_t compoundOp(uint16_t o) {
  switch (o) {
    case OpAddAssign: return OpAdd;
    case OpSubAssign: return OpSub;
    case OpMulAssign: return OpMul;
    case OpDivAssign: return OpDiv;
    case OpModAssign: return OpMod;
    case OpAndAssign: return OpAnd;
    case OpOrAssign: return OpOr;
    case OpXorAssign: return OpXor;
    default: return 0;
  }
}

// ---- Operator table ----------------------------------------------------------------------

constexpr int priorityOf(uint16_t w) {
  switch (w) {
    case CodeParenOpen: return 23;
    case CodeIndex: return 22;
    case OpInc: case OpDec: return 21;
    case OpToChar: case OpToReal: case OpToShort: case OpToInt: case OpTagOf: return 20;
    case OpNot: case OpBool: return 19;
    case OpCompl: return 18;
    case OpAlpha: case OpBlue: case OpGreen: case OpRed: return 17;
    case OpRef: case OpAddrOf: return 16;
    case OpDeref: return 15;
    case OpMul: case OpDiv: case OpMod: case OpMulByte: case OpMulByteSat: return 14;
    case OpAdd: case OpSub: case OpAddSat: case OpSubSat: case OpAddUSat: case OpSubUSat: return 13;
    case OpShl: case OpShr: case OpRotl: case OpRotr: return 12;
    case OpLt: case OpGt: case OpLe: case OpGe: return 11;
    case OpEq: case OpNe: case OpStrEq: case OpStrNe: return 10;
    case OpAnd: return 9;
    case OpXor: return 8;
    case OpOr: return 7;
    case OpLogAnd: return 6;
    case OpLogOr: return 5;
    case OpConcat: case OpConcat2: return 4;
    case OpAssign: case OpAddAssign: case OpSubAssign: case OpMulAssign: case OpDivAssign: case OpModAssign:
      return 3;
    case OpAndAssign: case OpOrAssign: case OpXorAssign: return 2;
    case CodeSequence: return 1;
    case CodeParenClose: return 0;
    default: return -1;
  }
}

// What the evaluator needs to know of a word, one byte per word: its priority + 1 (0 for a word
// that is no operator), whether it is a prefix operator, an integer binary operator, or "=" or a
// compound assignment.
constexpr uint8_t kPriorityBits = 0x1F;
constexpr uint8_t kUnaryOperator = 0x20;
constexpr uint8_t kIntOperator = 0x40;
constexpr uint8_t kAssignOperator = 0x80;

constexpr uint8_t operatorInfoOf(uint16_t w) {
  int32_t r = 0;
  uint8_t info = uint8_t(priorityOf(w) + 1);
  if (isUnaryWord(w)) info |= kUnaryOperator;
  if (intBinary(w, 0, 0, &r)) info |= kIntOperator;
  if (w == OpAssign || compoundOp(w) != 0) info |= kAssignOperator;
  return info;
}

struct OperatorTable {
  uint8_t info[0x10000];
};

constexpr OperatorTable makeOperatorTable() {
  OperatorTable t{};
  for (uint32_t w = 0; w < 0x10000; ++w) t.info[w] = operatorInfoOf(uint16_t(w));
  return t;
}

// Built once before the engine runs: every compiler folds it where its constant evaluation
// reaches that far, and initialises it at load where it does not (clang stops at a million
// evaluation steps).
const OperatorTable kOperators = makeOperatorTable();
static_assert(priorityOf(0) == -1 && priorityOf(0xFFFF) == -1, "0 is the sentinel below every operator");

inline uint8_t operatorInfo(uint16_t w) { return kOperators.info[w]; }
inline int operatorPriority(uint16_t w) { return int(operatorInfo(w) & kPriorityBits) - 1; }
inline bool isUnary(uint16_t w) { return (operatorInfo(w) & kUnaryOperator) != 0; }

float realDiv(float x, float y) {
  if (y == 0.0f) return x >= 0.0f ? FLT_MAX : -FLT_MAX;
  return x / y;
}

// x op y in float for + - * /; false otherwise.
bool realArith(uint16_t o, float x, float y, float* r) {
  switch (o) {
    case OpAdd: *r = x + y; return true;
    case OpSub: *r = x - y; return true;
    case OpMul: *r = x * y; return true;
    case OpDiv: *r = realDiv(x, y); return true;
    default: return false;
  }
}

// ---- Operator cases ----------------------------------------------------------------------

// Concatenation "#" and "##".
int applyConcat(ScriptObject* vm, TaggedValue* L, TaggedValue* R) {
  char sa[32], sb[32];
  TextView a, b;
  if (valueTextView(vm, L, sa, sizeof sa, &a) != 0) return -1;
  if (valueTextView(vm, R, sb, sizeof sb, &b) != 0) return -1;
  uint64_t sum = uint64_t(a.length) + b.length;
  if (sum >= uint64_t(kTextLimit)) {
    logOut(kErrTextLength, vm, intptr_t(sum));
    return -1;
  }
  char buf[kTextLimit];
  std::memcpy(buf, a.data, a.length);
  std::memcpy(buf + a.length, b.data, b.length);
  uint32_t addr = newText(buf, uint32_t(sum));
  if (!addr) {
    logOut(kErrAllocStr, vm, intptr_t(sum));
    return -1;
  }
  releaseOperand(R);
  releaseOperand(L);
  *L = {TagTempText, 0, addr};
  return 0;
}

// "=" into a block variable: the variable receives a copy of R's block, the result is another.
int applyMemAssign(ScriptObject* vm, TaggedValue* L, TaggedValue* R) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint16_t sub = 0;
  bool have = false;
  if (R->tag == TagVarBlock) {
    TaggedValue* cell = varCell(vm, int32_t(R->payload));
    if (!cell) {
      logOut(kErrMemAssign, vm, 0);
      return -1;
    }
    have = isBlockCellTag(cell->tag) && arenaSpan(cell->payload, &data, &size);
    if (have) sub = cell->aux;
  } else if (R->tag == TagLocalBlock || R->tag == TagTempBlock) {
    have = arenaSpan(R->payload, &data, &size);
    if (have) sub = R->aux;
  } else {
    logOut(kErrMemType, vm, R->tag);
    logOut(kErrMemAssign, vm, 0);
    return -1;
  }
  if (!have) {
    data = nullptr;
    size = 0;
    sub = 0;
  }
  // The result is copied first: R may name the variable being overwritten.
  uint32_t result = 0;
  if (size) {
    result = newBlock(data, size);
    if (!result) {
      logOut(kErrAllocMem, vm, size);
      logOut(kErrMemAssign, vm, 0);
      return -1;
    }
  }
  if (assignMemVar(vm, L, data, size, sub) != 0) {
    if (result) arenaFree(arenaPtr(result));
    logOut(kErrMemAssign, vm, 0);
    return -1;
  }
  releaseOperand(R);
  *L = size ? TaggedValue{TagTempBlock, sub, result} : kBottom;
  return 0;
}

// "=" into a text variable.
int applyStrAssign(ScriptObject* vm, TaggedValue* L, TaggedValue* R) {
  char scratch[32];
  TextView t;
  if (valueTextView(vm, R, scratch, sizeof scratch, &t) != 0) {
    logOut(kErrStrAssign, vm, 0);
    return -1;
  }
  if (t.length >= uint32_t(kTextLimit)) {
    logOut(kErrTextLength, vm, t.length);
    logOut(kErrStrAssign, vm, 0);
    return -1;
  }
  uint32_t result = newText(t.data, t.length);
  if (!result || assignStrVar(vm, L, t.data, t.length) != 0) {
    if (result) arenaFree(arenaPtr(result));
    logOut(kErrStrAssign, vm, 0);
    return -1;
  }
  releaseOperand(R);
  *L = {TagTempText, 0, result};
  return 0;
}

// "= " and "! ": texts compared byte by byte.
int applyStrCompare(ScriptObject* vm, uint16_t o, TaggedValue* L, TaggedValue* R) {
  char sa[32], sb[32];
  TextView a, b;
  if (valueTextView(vm, L, sa, sizeof sa, &a) != 0 || valueTextView(vm, R, sb, sizeof sb, &b) != 0) {
    logOut(kErrStrCompare, vm, 0);
    return -1;
  }
  bool equal = a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
  releaseOperand(R);
  setIntCell(L, (o == OpStrEq) == equal ? 1 : 0);
  return 0;
}

// The unary conversions, which look at R's tag rather than its value.
int applyConversion(ScriptObject* vm, uint16_t o, TaggedValue* R) {
  switch (o) {
    case OpToReal: {
      float y;
      if (valueToReal(vm, R, &y) != 0) return -1;
      setRealCell(R, y);
      return 0;
    }
    case OpToInt:
    case OpToChar:
    case OpToShort: {
      int32_t n;
      if (valueToInt(vm, R, &n) != 0) return -1;
      if (o == OpToChar) n = int8_t(uint8_t(n));
      if (o == OpToShort) n = int16_t(uint16_t(n));
      setIntCell(R, n);
      return 0;
    }
    case OpRef: {
      uint32_t ref = 0x80000000u;
      if (isReferenceTag(R->tag)) {
        int32_t index = int32_t(R->payload);
        if (!varCell(vm, index)) return -1;
        if (index < INT16_MIN || index > INT16_MAX) {
          logOut(kErrVarIndex, vm, index);
          return -1;
        }
        ref = (uint32_t(index) & 0xFFFF) | (index < 0 ? uint32_t(vm->frameBase) << 16 : 0);
      }
      setIntCell(R, int32_t(ref));
      return 0;
    }
    case OpAddrOf: {
      // A text or block variable gives the pointer it holds; any other operand the address of
      // the payload of the variable its payload names. A temporary text or block gives 0.
      uint32_t addr = 0;
      if (R->tag != TagTempText && R->tag != TagTempBlock) {
        TaggedValue* cell = varCell(vm, int32_t(R->payload));
        if (!cell) return -1;
        if (R->tag == TagVarText) {
          addr = isTextCellTag(cell->tag) ? cell->payload : 0;
        } else if (R->tag == TagVarBlock) {
          addr = isBlockCellTag(cell->tag) ? cell->payload : 0;
        } else {
          addr = arenaAddr(&cell->payload);
        }
      }
      setIntCell(R, int32_t(addr));
      return 0;
    }
    case OpTagOf: {
      uint16_t tag = R->tag;
      if (isReferenceTag(R->tag)) {
        TaggedValue* cell = varCell(vm, int32_t(R->payload));
        if (!cell) return -1;
        tag = cell->tag;
      }
      setIntCell(R, tag);
      return 0;
    }
    default:
      return -1;
  }
}

// "* ": a reference number back into the variable it names.
int applyDeref(ScriptObject* vm, TaggedValue* R, int32_t n) {
  int32_t index = refIndex(n);
  TaggedValue* cell;
  int32_t named = index;
  if (index < 0) {
    int32_t absolute = refFrameBase(n) + index;
    cell = localCellAt(vm, absolute);
    named = absolute - vm->frameBase;  // relative to the current frame
    if (!cell || named >= 0) {
      logOut(kErrVarIndex, vm, n);
      return -1;
    }
  } else {
    cell = globalCell(index);
    if (!cell) {
      logOut(kErrVarIndex, vm, n);
      return -1;
    }
  }
  if (cell->tag == TagVarInt || cell->tag == TagNone) {
    setIntRefCell(R, named);
    return 0;
  }
  if (cell->tag == TagVarFloat) {
    setRealRefCell(R, named);
    return 0;
  }
  if (isTextCellTag(cell->tag)) {
    uint32_t len = 0;
    const char* t = blockText(cell->payload, &len);
    return setStrCell(vm, R, t ? t : "", t ? len : 0);
  }
  if (isBlockCellTag(cell->tag)) {
    const uint8_t* data;
    uint32_t size;
    uint32_t addr = 0;
    if (arenaSpan(cell->payload, &data, &size)) {
      addr = newBlock(data, size);
      if (!addr) {
        logOut(kErrAllocMem, vm, size);
        return -1;
      }
    }
    releaseOperand(R);
    *R = {TagTempBlock, cell->aux, addr};
    return 0;
  }
  return -1;
}

// Assignment with a real right operand y.
int realAssign(ScriptObject* vm, uint16_t o, TaggedValue* L, float y) {
  if (L->tag != TagVarInt && L->tag != TagVarFloat) {
    logOut(kErrAssignF, vm, L->tag);
    return -1;
  }
  bool intTarget = L->tag == TagVarInt;
  float r = y;
  if (o != OpAssign) {
    uint16_t b = compoundOp(o);
    float x;
    if (b == OpMod || b == OpAnd || b == OpOr || b == OpXor || b == 0) {
      logOut(intTarget ? kErrSyntaxF : kErrSyntax, vm, o);
      return -1;
    }
    if (valueToReal(vm, L, &x) != 0) return -1;
    realArith(b, x, y, &r);
  }
  int s = intTarget ? storeIntRef(vm, L, truncToInt(r)) : storeRealRef(vm, L, r);
  if (s != 0) return -1;
  setRealCell(L, r);
  return 0;
}

// Assignment with an integer right operand n.
int intAssign(ScriptObject* vm, uint16_t o, TaggedValue* L, int32_t n) {
  if (L->tag != TagVarInt && L->tag != TagVarFloat) {
    logOut(kErrAssign, vm, L->tag);
    return -1;
  }
  int32_t r = n;
  if (o != OpAssign) {
    uint16_t b = compoundOp(o);
    if (b == 0) {
      logOut(kErrSyntax, vm, o);
      return -1;
    }
    int32_t x;
    if (valueToInt(vm, L, &x) != 0) return -1;
    intBinary(b, x, n, &r);
  }
  int s = L->tag == TagVarInt ? storeIntRef(vm, L, r) : storeRealRef(vm, L, float(r));
  if (s != 0) return -1;
  setIntCell(L, r);
  return 0;
}

int applyReal(ScriptObject* vm, uint16_t o, bool unary, TaggedValue* L, TaggedValue* R) {
  float y;
  if (valueToReal(vm, R, &y) != 0) return -1;
  if (unary) {
    switch (o) {
      case OpInc:
      case OpDec:
        if (R->tag == TagVarFloat) return storeRealRef(vm, R, o == OpInc ? y + 1.0f : y - 1.0f);
        return 0;
      case OpNot: setIntCell(R, y == 0.0f); return 0;
      case OpBool: setIntCell(R, y != 0.0f); return 0;
      default:
        // Not an operator on reals: taken as an assignment, which always fails (on L's tag,
        // else on the operator word).
        realAssign(vm, o, L, y);
        return -1;
    }
  }
  float x = 0.0f;
  if (L->tag != TagNone && (o == OpAdd || o == OpSub || o == OpMul || o == OpDiv || o == OpMod || o == OpLt ||
                            o == OpGt || o == OpLe || o == OpGe || o == OpEq || o == OpNe || o == OpLogAnd ||
                            o == OpLogOr)) {
    if (valueToReal(vm, L, &x) != 0) return -1;
  }
  float fr;
  if (realArith(o, x, y, &fr)) {
    setRealCell(L, fr);
    return 0;
  }
  int32_t ir;
  switch (o) {
    case OpMod: {
      int32_t xi = truncToInt(x), yi = truncToInt(y);
      ir = y == 0.0f ? 0 : intMod(xi, yi);
      break;
    }
    case OpLt: ir = x < y; break;
    case OpGt: ir = x > y; break;
    case OpLe: ir = x <= y; break;
    case OpGe: ir = x >= y; break;
    case OpEq: ir = x == y; break;
    case OpNe: ir = x != y; break;
    case OpLogAnd: ir = x != 0.0f && y != 0.0f; break;
    case OpLogOr: ir = x != 0.0f || y != 0.0f; break;
    default:
      return realAssign(vm, o, L, y);
  }
  setIntCell(L, ir);
  return 0;
}

int applyInt(ScriptObject* vm, uint16_t o, bool unary, TaggedValue* L, TaggedValue* R) {
  int32_t n;
  if (valueToInt(vm, R, &n) != 0) return -1;
  uint32_t un = uint32_t(n);
  if (unary) {
    switch (o) {
      case OpCompl: setIntCell(R, int32_t(~un)); return 0;
      case OpNot: setIntCell(R, n == 0); return 0;
      case OpBool: setIntCell(R, n != 0); return 0;
      case OpInc:
      case OpDec:
        // Only an int variable changes; any other operand stays as it is.
        if (R->tag == TagVarInt) return storeIntRef(vm, R, int32_t(o == OpInc ? un + 1 : un - 1));
        return 0;
      case OpAlpha: setIntCell(R, int32_t(un >> 24)); return 0;
      case OpRed: setIntCell(R, int32_t((un >> 16) & 0xFF)); return 0;
      case OpGreen: setIntCell(R, int32_t((un >> 8) & 0xFF)); return 0;
      case OpBlue: setIntCell(R, int32_t(un & 0xFF)); return 0;
      case OpDeref: return applyDeref(vm, R, n);
      default:
        intAssign(vm, o, L, n);
        return -1;
    }
  }
  int32_t r;
  if (intBinary(o, 0, 0, &r)) {
    int32_t x = 0;
    if (L->tag != TagNone && valueToInt(vm, L, &x) != 0) return -1;
    intBinary(o, x, n, &r);
    setIntCell(L, r);
    return 0;
  }
  return intAssign(vm, o, L, n);
}

// The value handed back: references and message texts resolved into self-contained values.
int resolveResult(ScriptObject* vm, TaggedValue* v, TaggedValue* out) {
  switch (v->tag) {
    case TagVarInt:
    case TagVarFloat: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell) return -1;
      *out = {v->tag == TagVarInt ? TagConstInt : TagConstFloat, 0, cell->payload};
      return 0;
    }
    case TagConstText:
    case TagVarText: {
      char scratch[32];
      TextView t;
      if (valueTextView(vm, v, scratch, sizeof scratch, &t) != 0) return -1;
      uint32_t addr = newText(t.data, t.length);
      if (!addr) {
        logOut(kErrAllocStr, vm, t.length);
        return -1;
      }
      *out = {TagTempText, 0, addr};
      return 0;
    }
    case TagVarBlock: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell) return -1;
      const uint8_t* data;
      uint32_t size;
      uint32_t addr = 0;
      uint16_t sub = 0;
      if (isBlockCellTag(cell->tag) && arenaSpan(cell->payload, &data, &size)) {
        addr = newBlock(data, size);
        if (!addr) {
          logOut(kErrAllocMem, vm, size);
          return -1;
        }
        sub = cell->aux;
      }
      *out = {TagTempBlock, sub, addr};
      return 0;
    }
    default:
      *out = *v;
      *v = kBottom;
      return 0;
  }
}

bool pushOperand(ScriptObject* vm, EvalStack* s, TaggedValue v, const char* overflow) {
  if (s->operandTop >= kMaxOperands) {
    logOut(overflow, vm, 0);
    return false;
  }
  s->operands[++s->operandTop] = v;
  return true;
}

void resetStacks(EvalStack* s) {
  s->operands[0] = kBottom;
  s->operands[1] = kBottom;
  s->operandTop = 0;
  s->operators[0] = 0;
  s->operatorTop = 0;
}

struct NestingGuard {
  NestingGuard() { ++evalNesting; }
  ~NestingGuard() { --evalNesting; }
};

// An integer operand: a "#i", or a "$i" whose variable exists. False for anything else, which
// the general path converts (and reports).
inline bool intOperand(const ScriptObject* vm, const TaggedValue* v, int32_t* n) {
  if (v->tag == TagConstInt) {
    *n = int32_t(v->payload);
    return true;
  }
  if (v->tag != TagVarInt) return false;
  const TaggedValue* cell = findVarCell(vm, int32_t(v->payload));
  if (!cell) return false;
  *n = int32_t(cell->payload);
  return true;
}

// The top operator when it is an integer binary operator or an assignment into an int
// variable and both its operands are integers: the same result, variable and tags as
// applyOperator gives, without its general dispatch. False, with nothing changed, for every
// other case.
bool applyIntOperator(const ScriptObject* vm, EvalStack* s) {
  int32_t top = s->operandTop;
  if (top < 2 || s->operatorTop < 1) return false;
  uint16_t o = s->operators[s->operatorTop];
  uint8_t info = operatorInfo(o);
  if (!(info & (kIntOperator | kAssignOperator))) return false;
  TaggedValue* R = &s->operands[top];
  TaggedValue* L = R - 1;
  int32_t n, r = 0;
  if (!intOperand(vm, R, &n)) return false;
  if (info & kIntOperator) {
    int32_t x;
    if (!intOperand(vm, L, &x)) return false;
    intBinary(o, x, n, &r);
  } else {
    if (L->tag != TagVarInt) return false;
    TaggedValue* cell = findVarCell(vm, int32_t(L->payload));
    if (!cell) return false;
    r = n;
    if (o != OpAssign) intBinary(compoundOp(o), int32_t(cell->payload), n, &r);
    releaseCell(cell);
    *cell = {TagVarInt, 0, uint32_t(r)};
  }
  *L = {TagConstInt, 0, uint32_t(r)};
  *R = kBottom;
  s->operandTop = top - 1;
  s->operatorTop--;
  return true;
}

// Script variables are shared by every machine without a lock: scripts on script threads and
// in window-event handlers hand flags and counters to the others through globals, by design.
// These two are the fast path's only accesses to a variable's cell; tests/tsan.supp names them
// so that ThreadSanitizer leaves that sharing, and only that, unreported.
inline int32_t loadIntVariable(const TaggedValue* cell) { return int32_t(cell->payload); }
inline void storeIntVariable(TaggedValue* cell, int32_t n) {
  releaseCell(cell);
  *cell = {TagVarInt, 0, uint32_t(n)};
}

// An integer operand in the code at pos: "#i" [n], "#l" [lo] [hi], or "$i" [index] naming an
// existing variable (its cell in *cell). The words it takes, 0 when it is none of these.
inline uint32_t intOperandAt(const ScriptObject* vm, const uint16_t* code, uint32_t length, uint32_t pos,
                             int32_t* n, TaggedValue** cell) {
  if (pos >= length || length - pos < 2) return 0;
  uint16_t w = code[pos];
  if (w == CodeInt) {
    *n = int16_t(code[pos + 1]);
    return 2;
  }
  if (w == CodeLong) {
    if (length - pos < 3) return 0;
    *n = int32_t(uint32_t(code[pos + 1]) | (uint32_t(code[pos + 2]) << 16));
    return 3;
  }
  if (w != CodeVarInt) return 0;
  *cell = findVarCell(vm, int16_t(code[pos + 1]));
  if (!*cell) return 0;
  *n = loadIntVariable(*cell);
  return 2;
}

// An expression's end that hands its value back as it is: ": " or the "," of an argument.
inline bool isPlainEnd(uint16_t w) { return w == CodeEnd || w == CodeComma; }

// The most common expressions, "a", "a op b" and "v op= b" with a and b integer operands, an
// integer operator and v an int variable, ended by ": " or ",", evaluated straight from the
// code with the same result, variable and tags as the operator stacks give. False, with
// nothing changed, for every other expression.
bool evalIntExpression(ScriptObject* vm, TaggedValue* out) {
  if (!vm->code) return false;
  const auto* code = static_cast<const uint16_t*>(arenaPtr(vm->code));
  uint32_t length = code[-1];
  uint32_t pos = uint32_t(vm->pc);
  int32_t x, n, r;
  TaggedValue* target = nullptr;
  TaggedValue* cell = nullptr;
  uint32_t used = intOperandAt(vm, code, length, pos, &x, &target);
  if (!used || pos + used >= length) return false;
  pos += used;
  uint16_t o = code[pos++];
  if (isPlainEnd(o)) {
    r = x;
  } else {
    uint8_t info = operatorInfo(o);
    if (!(info & (kIntOperator | kAssignOperator))) return false;
    used = intOperandAt(vm, code, length, pos, &n, &cell);
    if (!used || pos + used >= length || !isPlainEnd(code[pos + used])) return false;
    pos += used + 1;
    if (info & kIntOperator) {
      intBinary(o, x, n, &r);
    } else {
      if (code[vm->pc] != CodeVarInt) return false;
      r = n;
      if (o != OpAssign) intBinary(compoundOp(o), x, n, &r);
      storeIntVariable(target, r);
    }
  }
  vm->pc = int32_t(pos);
  if (out) *out = {TagConstInt, 0, uint32_t(r)};
  return true;
}

int applyTop(ScriptObject* vm, EvalStack* s) {
  if (applyIntOperator(vm, s)) return 0;
  return applyOperator(vm, s);
}

}  // namespace

int opePriority(uint16_t w) { return operatorPriority(w); }

int applyOperator(ScriptObject* vm, EvalStack* s) {
  if (s->operatorTop < 1) {
    logOut(kErrOpeStack, vm, 0);
    return -1;
  }
  uint16_t o = s->operators[s->operatorTop--];
  int32_t top = s->operandTop;
  bool unary = isUnary(o);
  if (!unary && top < 1) {
    logOut(kErrSyntax, vm, o);
    return -1;
  }
  // The bottom cell is never written: an operator that would take it works on a copy, which
  // always ends in a conversion error or in the failure below.
  TaggedValue rCopy = kBottom, lCopy = kBottom;
  TaggedValue* R = top >= 1 ? &s->operands[top] : &rCopy;
  TaggedValue* L = top >= 2 ? &s->operands[top - 1] : &lCopy;
  int r;
  if (o == OpConcat || o == OpConcat2) {
    r = applyConcat(vm, L, R);
  } else if (o == OpAssign && L->tag == TagVarBlock) {
    r = applyMemAssign(vm, L, R);
  } else if (o == OpAssign && L->tag == TagVarText) {
    r = applyStrAssign(vm, L, R);
  } else if (o == OpStrEq || o == OpStrNe) {
    r = applyStrCompare(vm, o, L, R);
  } else if (o == OpToReal || o == OpToInt || o == OpToChar || o == OpToShort || o == OpRef || o == OpAddrOf ||
             o == OpTagOf) {
    r = applyConversion(vm, o, R);
  } else if (R->tag == TagConstFloat || R->tag == TagVarFloat) {
    r = applyReal(vm, o, unary, L, R);
  } else {
    r = applyInt(vm, o, unary, L, R);
  }
  if (r != 0) return -1;
  if (R == &rCopy || (!unary && L == &lCopy)) {
    releaseOperand(&rCopy);
    releaseOperand(&lCopy);
    logOut(kErrSyntax, vm, o);
    return -1;
  }
  if (!unary) {
    releaseOperand(R);  // already taken or released by the operator; never owned twice
    *R = kBottom;
    s->operandTop--;
  }
  return 0;
}

void freeOperandStack(EvalStack* s) {
  for (int32_t i = 1; i <= s->operandTop && i <= kMaxOperands; ++i) {
    releaseOperand(&s->operands[i]);
    s->operands[i] = kBottom;
  }
  s->operandTop = 0;
}

namespace {

// The operator-stack evaluation of evalExpression, kept out of line so that the short
// expressions do not pay for its frame.
[[gnu::noinline]] int evalWithStacks(ScriptObject* vm, TaggedValue* out) {
  NestingGuard guard;
  EvalStack s;
  auto fail = [&](int code) {
    freeOperandStack(&s);
    return code;
  };
restart:
  resetStacks(&s);
  uint16_t terminator = CodeEnd;
  for (;;) {
    uint16_t w;
    if (!fetchWord(vm, vm->pc, &w)) return fail(-1);
    vm->pc++;
    if (w == CodeEnd) break;
    switch (w) {
      case CodeComma:
      case CodeSequence:
        terminator = w;
        goto finish;
      case CodeIndex: {
        TaggedValue index;
        if (evalExpression(vm, &index) != 0) {
          logOut(kErrIndexExpr, vm, 0);
          return fail(-1);
        }
        TaggedValue* ref = &s.operands[s.operandTop];
        if (!isReferenceTag(ref->tag)) {
          logOut(kErrArrayName, vm, ref->tag);
          releaseOperand(&index);
          return fail(-1);
        }
        int32_t e;
        int conv = valueToInt(vm, &index, &e);
        releaseOperand(&index);
        if (conv != 0) return fail(-1);
        int64_t i = int32_t(ref->payload);
        int64_t moved = i < 0 ? i - e : i + e;
        if ((i < 0) != (moved < 0) || moved < INT32_MIN || moved > INT32_MAX) {
          logOut(kErrVarIndex, vm, intptr_t(moved));
          return fail(-1);
        }
        ref->payload = uint32_t(int32_t(moved));
        break;
      }
      case CodeInt:
      case CodeVarInt:
      case CodeVarFloat:
      case CodeVarText:
      case CodeVarBlock:
      case CodeMsg: {
        uint16_t a;
        if (!fetchWord(vm, vm->pc, &a)) return fail(-1);
        vm->pc++;
        uint32_t payload = w == CodeMsg ? a : uint32_t(int32_t(int16_t(a)));
        if (!pushOperand(vm, &s, {w, 0, payload}, kErrStrStack)) return fail(-1);
        break;
      }
      case CodeLong:
      case CodeFloat: {
        uint16_t lo, hi;
        if (!fetchWord(vm, vm->pc, &lo) || !fetchWord(vm, vm->pc + 1, &hi)) return fail(-1);
        vm->pc += 2;
        TaggedValue v{w == CodeLong ? TagConstInt : TagConstFloat, 0, uint32_t(lo) | (uint32_t(hi) << 16)};
        if (!pushOperand(vm, &s, v, w == CodeLong ? kErrLongStack : kErrStrStack)) return fail(-1);
        break;
      }
      case CodeCallExpr: {
        if (s.operandTop >= kMaxOperands) {
          logOut(kErrCallStack, vm, 0);
          return fail(-1);
        }
        int r = callModule(CodeCallExpr, vm);
        if (r == ResultExit) return fail(ResultExit);
        if (r < 0) return fail(-1);
        r = runVm(vm);
        if (r == ResultExit) return fail(ResultExit);
        if (r != ResultReturn) {
          if (r >= 0) logOut(kErrCallResult, vm, r);
          return fail(-1);
        }
        s.operands[++s.operandTop] = vm->value;
        vm->value = {TagNone, 0, 0};
        break;
      }
      default:
        if (isQuickCall(w)) {
          logOut(kErrQuickCall, vm, quickCallSlot(w));
          return fail(-1);
        }
        if (isFunctionToken(w)) {
          if (s.operandTop >= kMaxOperands) {
            logOut(kErrVarStack, vm, 0);
            return fail(-1);
          }
          if (evalFunction(w, vm) != 0) return fail(-1);
          s.operands[++s.operandTop] = vm->value;
          vm->value = {TagNone, 0, 0};
          break;
        }
        // An operator.
        int p = operatorPriority(w);
        if (!(p > operatorPriority(s.operators[s.operatorTop]))) {
          while (s.operatorTop > 0 && s.operators[s.operatorTop] != CodeParenOpen &&
                 operatorPriority(s.operators[s.operatorTop]) >= p) {
            if (applyTop(vm, &s) != 0) return fail(-1);
          }
        }
        if (w == CodeParenClose) {
          if (s.operatorTop < 1) {
            logOut(kErrOpeStack, vm, 0);
            return fail(-1);
          }
          s.operatorTop--;
        } else {
          if (s.operatorTop >= kMaxOperators) {
            logOut(kErrOpeStack, vm, 0);
            return fail(-1);
          }
          s.operators[++s.operatorTop] = w;
        }
        break;
    }
  }
finish:
  while (s.operatorTop > 0) {
    if (applyTop(vm, &s) != 0) return fail(-1);
  }
  if (terminator == CodeSequence) {
    freeOperandStack(&s);
    goto restart;
  }
  if (out && s.operandTop >= 1) {
    if (resolveResult(vm, &s.operands[1], out) != 0) return fail(-1);
  } else if (out) {
    *out = kBottom;
  }
  freeOperandStack(&s);
  return 0;
}

}  // namespace

int evalExpression(ScriptObject* vm, TaggedValue* out) {
  if (out) *out = {TagNone, 0, 0};
  if (evalNesting >= kMaxEvalNesting) {
    logOut(kErrNesting, vm, evalNesting);
    return -1;
  }
  if (evalIntExpression(vm, out)) return 0;
  return evalWithStacks(vm, out);
}

int skipExpression(ScriptObject* vm) {
  int depth = 0;
  for (;;) {
    uint16_t w;
    if (!fetchWord(vm, vm->pc, &w)) return -1;
    // A call opens a nesting only when it has arguments: an empty list's ": " is the
    // enclosing expression's.
    auto callWith = [&](int fixed) {
      vm->pc += fixed;
      uint16_t next;
      if (codeAt(vm, vm->pc, &next) && next != CodeEnd) depth++;
    };
    switch (w) {
      case CodeEnd:
        vm->pc++;
        if (--depth < 0) return 0;
        continue;
      case CodeInt: case CodeVarInt: case CodeVarFloat: case CodeVarBlock: case CodeMsg: case CodeVarText:
        vm->pc += 2;
        continue;
      case CodeFloat: case CodeLong:
        vm->pc += 3;
        continue;
      case CodeCallExpr: case CodeCall:
        callWith(3);
        continue;
      case CodeCallLocal:
        callWith(2);
        continue;
      case CodeComma: case CodeColon: case CodeBracketClose: case CodeVo: case CodeAr:
        vm->pc++;
        continue;
      default:
        break;
    }
    if (isQuickCall(w)) {
      callWith(1);
      continue;
    }
    if (isFunctionToken(w)) {
      // Only a built-in that consumes its own ": " opens a nesting; one without an argument
      // list, or one that hands its ": " to the enclosing expression, does not.
      vm->pc++;
      const BuiltinInfo* b = findBuiltin(w);
      if (b && b->end == BuiltinEndC) depth++;
      continue;
    }
    if (operatorPriority(w) >= 0) {
      vm->pc++;
      continue;
    }
    logOut(kErrSkip, vm, w);
    dumpCodeAround(vm);
    return -1;
  }
}
