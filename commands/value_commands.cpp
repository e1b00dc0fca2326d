// Values, maths, time, random numbers, quick calls and function references. The functions with
// an argument list end it as End C: every one has a required argument, whose evaluation
// consumed the list's ": ", so the enclosing expression goes on after it.
#include <cfloat>
#include <climits>
#include <cmath>

#include "include/key.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "commands/data_commands.h"
#include "platform/clock.h"
#include "script_object.h"
#include "ground/log.h"
#include "ground/random.h"
#include "vm/script_engine.h"
#include "vm/values.h"

// Written by seedRandom (the seed) and randomInt (its result), and reset to 0 by clearRandom.
int32_t lastRandom = 0;

void clearRandom() { lastRandom = 0; }

// Indexed by the argument's low 8 bits; tableCos reads 64 entries further on, a quarter of the
// 256-entry cycle.
const int16_t sinTable256[256] = {
    0, 6, 12, 18, 25, 31, 37, 44, 50, 56, 62, 68, 74, 80, 86, 92,
    98, 104, 110, 115, 121, 127, 132, 137, 143, 148, 153, 158, 163, 168, 173, 177,
    182, 186, 190, 195, 199, 203, 206, 210, 214, 217, 220, 224, 227, 230, 232, 235,
    237, 240, 242, 244, 246, 248, 249, 251, 252, 253, 254, 255, 255, 256, 256, 256,
    256, 256, 256, 256, 255, 254, 253, 252, 251, 250, 248, 247, 245, 243, 241, 239,
    236, 234, 231, 228, 225, 222, 219, 215, 212, 208, 205, 201, 197, 193, 188, 184,
    180, 175, 170, 166, 161, 156, 151, 145, 140, 135, 129, 124, 118, 113, 107, 101,
    95, 89, 83, 77, 71, 65, 59, 53, 47, 40, 34, 28, 22, 15, 9, 3,
    -3, -9, -15, -22, -28, -34, -40, -47, -53, -59, -65, -71, -77, -83, -89, -95,
    -101, -107, -113, -118, -124, -129, -135, -140, -145, -151, -156, -161, -166, -170, -175, -180,
    -184, -188, -193, -197, -201, -205, -208, -212, -215, -219, -222, -225, -228, -231, -234, -236,
    -239, -241, -243, -245, -247, -248, -250, -251, -252, -253, -254, -255, -256, -256, -256, -256,
    -256, -256, -256, -255, -255, -254, -253, -252, -251, -249, -248, -246, -244, -242, -240, -237,
    -235, -232, -230, -227, -224, -220, -217, -214, -210, -206, -203, -199, -195, -190, -186, -182,
    -177, -173, -168, -163, -158, -153, -148, -143, -137, -132, -127, -121, -115, -110, -104, -98,
    -92, -86, -80, -74, -68, -62, -56, -50, -44, -37, -31, -25, -18, -12, -6, 0,
};

namespace {

constexpr const char* kErrQcallSlot = "err:qcall(%d";
constexpr const char* kErrRandomRange = "err:randomInt(%d";
constexpr const char* kErrRandomGenerator = "err:random:gen(%d";

// Quick-call slots that have names of their own.
constexpr int32_t QcallKeyWClose = int32_t(key("WCLOSE"));  // slot 0, the close handler
constexpr int32_t QcallKeyWSize = key("WSIZE");              // slot 1, the size handler
constexpr int32_t QcallKeyMovie = key("MOVIE");              // slot 2

// Only these three tags take the float path; every other value is read as an int.
bool isFloatValue(const TaggedValue& v) {
  return v.tag == TagConstFloat || v.tag == TagVarFloat || v.tag == TagLocalFloat;
}

// A value read on its own path: the float path for a float, the int path otherwise. A failed
// conversion has logged its message and gives 0.
struct Number {
  bool isFloat;
  int32_t i;
  float f;
};

// The tag is checked before conversion, and the operand is released on both paths.
Number readNumber(ScriptObject* vm, TaggedValue* v) {
  Number n{isFloatValue(*v), 0, 0.0f};
  if (n.isFloat) {
    if (valueToReal(vm, v, &n.f) != 0) n.f = 0.0f;
  } else if (valueToInt(vm, v, &n.i) != 0) {
    n.i = 0;
  }
  releaseOperand(v);
  return n;
}

// One argument on its own path.
int argNumber(ScriptObject* vm, Number* out) {
  TaggedValue v;
  if (argValue(vm, &v) != 0) return -1;
  *out = readNumber(vm, &v);
  return 0;
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

int readReals(ScriptObject* vm, float* out, int n) {
  for (int i = 0; i < n; ++i)
    if (argReal(vm, &out[i]) != 0) return -1;
  return 0;
}

// Results are computed in long double and narrowed to float only here.
int realResult(ScriptObject* vm, long double x) {
  setRealResult(vm, float(x));
  return 0;
}

// minOf and maxOf: one running int and one running float; the last argument's type decides.
int extremeOf(ScriptObject* vm, bool wantMax) {
  // Ints and floats are never compared with each other; the last argument's type picks which best
  // is given. Example: maxOf(3, 2.5) gives 2.5 and maxOf(2.5, 1) gives 1.
  int32_t bestInt = wantMax ? INT_MIN : INT_MAX;
  float bestFloat = wantMax ? -FLT_MAX : FLT_MAX;
  bool lastFloat = false;
  do {
    Number n;
    if (argNumber(vm, &n) != 0) return -1;
    lastFloat = n.isFloat;
    if (n.isFloat) {
      if (wantMax ? n.f > bestFloat : n.f < bestFloat) bestFloat = n.f;
    } else if (wantMax ? n.i > bestInt : n.i < bestInt) {
      bestInt = n.i;
    }
  } while (argFollows(vm));
  if (lastFloat) {
    setRealResult(vm, bestFloat);
  } else {
    setIntResult(vm, bestInt);
  }
  return 0;
}

// The generator argument of seedRandom and randomInt (0 when absent).
int argGenerator(ScriptObject* vm, int32_t* gen) {
  *gen = 0;
  if (argFollows(vm)) return argInt(vm, gen);
  return 0;
}

}  // namespace

// r, g, b, each clamped to 0..255 and packed with r highest: 300, -5, 128 gives 0xFF0080.
int packRgb(ScriptObject* vm) {
  int32_t c[3];
  if (readInts(vm, c, 3) != 0) return -1;
  setIntResult(vm, int32_t(uint32_t(clampByte(c[0])) << 16 | uint32_t(clampByte(c[1])) << 8 |
                           uint32_t(clampByte(c[2]))));
  return 0;
}

// a, r, g, b with a in the top byte, so an a of 128 or more makes the int negative.
int packArgb(ScriptObject* vm) {
  int32_t c[4];
  if (readInts(vm, c, 4) != 0) return -1;
  setIntResult(vm, int32_t(uint32_t(clampByte(c[0])) << 24 | uint32_t(clampByte(c[1])) << 16 |
                           uint32_t(clampByte(c[2])) << 8 | uint32_t(clampByte(c[3]))));
  return 0;
}

int absOf(ScriptObject* vm) {
  Number n;
  if (argNumber(vm, &n) != 0) return -1;
  if (n.isFloat) {
    setRealResult(vm, n.f < 0.0f ? -n.f : n.f);
  } else {
    // Negated in unsigned arithmetic, so INT_MIN causes no signed overflow and comes back
    // unchanged.
    setIntResult(vm, n.i < 0 ? int32_t(0u - uint32_t(n.i)) : n.i);
  }
  return 0;
}

int signOf(ScriptObject* vm) {
  Number n;
  if (argNumber(vm, &n) != 0) return -1;
  if (n.isFloat) {
    // The float path still gives an int; NaN compares neither way and gives 0.
    setIntResult(vm, n.f < 0.0f ? -1 : n.f > 0.0f ? 1 : 0);
  } else {
    setIntResult(vm, n.i < 0 ? -1 : n.i > 0 ? 1 : 0);
  }
  return 0;
}

int minOf(ScriptObject* vm) { return extremeOf(vm, false); }
int maxOf(ScriptObject* vm) { return extremeOf(vm, true); }

int clampValue(ScriptObject* vm) {
  TaggedValue v;
  if (argValue(vm, &v) != 0) return -1;
  // The first argument's type decides whether the bounds are read as reals or as ints.
  bool onFloat = isFloatValue(v);
  if (onFloat) {
    float x = 0.0f, lo, hi;
    if (valueToReal(vm, &v, &x) != 0) x = 0.0f;
    releaseOperand(&v);
    if (argReal(vm, &lo) != 0 || argReal(vm, &hi) != 0) return -1;
    // lo is applied before hi, so when lo exceeds hi the result is hi: 5 clamped to 10..3 gives 3.
    float m = x > lo ? x : lo;
    setRealResult(vm, m < hi ? m : hi);
  } else {
    int32_t x = 0, lo, hi;
    if (valueToInt(vm, &v, &x) != 0) x = 0;
    releaseOperand(&v);
    if (argInt(vm, &lo) != 0 || argInt(vm, &hi) != 0) return -1;
    int32_t m = x > lo ? x : lo;
    setIntResult(vm, m < hi ? m : hi);
  }
  return 0;
}

int tableSin(ScriptObject* vm) {
  int32_t a;
  if (argInt(vm, &a) != 0) return -1;
  // The mask takes any int, negatives too, into 0..255: -1 reads entry 255 and 256 reads entry 0.
  setIntResult(vm, sinTable256[uint32_t(a) & 255]);
  return 0;
}

int tableCos(ScriptObject* vm) {
  int32_t a;
  if (argInt(vm, &a) != 0) return -1;
  setIntResult(vm, sinTable256[(uint32_t(a) + 64) & 255]);
  return 0;
}

int realSin(ScriptObject* vm) {
  float x;
  if (argReal(vm, &x) != 0) return -1;
  return realResult(vm, std::sin((long double)x));
}

int realCos(ScriptObject* vm) {
  float x;
  if (argReal(vm, &x) != 0) return -1;
  return realResult(vm, std::cos((long double)x));
}

int realSqrt(ScriptObject* vm) {
  float x;
  if (argReal(vm, &x) != 0) return -1;
  return realResult(vm, std::sqrt((long double)x));
}

int realAtan2(ScriptObject* vm) {
  float a[2];
  if (readReals(vm, a, 2) != 0) return -1;
  // Both zero is answered with 0 before std::atan2 is called; the first argument is its y term.
  if (a[0] == 0.0f && a[1] == 0.0f) return realResult(vm, 0.0L);
  return realResult(vm, std::atan2((long double)a[0], (long double)a[1]));
}

int realDist(ScriptObject* vm) {
  float a[4];
  if (readReals(vm, a, 4) != 0) return -1;
  // x1, y1, x2, y2: the differences are taken in float, then squared and summed in long double.
  float dx = a[2] - a[0];
  float dy = a[3] - a[1];
  long double ddx = dx, ddy = dy;
  return realResult(vm, std::sqrt(ddy * ddy + ddx * ddx));
}

int tickCount(ScriptObject* vm) {
  setIntResult(vm, int32_t(clockTicks()));
  return 0;
}

int argCount(ScriptObject* vm) {
  // Only the low 16 bits of argc are given.
  setIntResult(vm, int32_t(uint32_t(vm->argc) & 0xFFFF));
  return 0;
}

int seedRandom(ScriptObject* vm) {
  int32_t seed, gen;
  if (argInt(vm, &seed) != 0 || argGenerator(vm, &gen) != 0) return -1;
  // seed [, generator]: a generator outside 0..kRandomGenerators-1 is logged and nothing is
  // seeded, lastRandom included; there is no value either way.
  if (gen < 0 || gen >= kRandomGenerators) {
    logOut(kErrRandomGenerator, vm, gen);
  } else {
    lastRandom = seed;
    seedGenerator(gen, uint32_t(seed));
  }
  setNoResult(vm);
  return 0;
}

int randomInt(ScriptObject* vm) {
  int32_t n, gen;
  if (argInt(vm, &n) != 0 || argGenerator(vm, &gen) != 0) return -1;
  if (gen < 0 || gen >= kRandomGenerators) {
    logOut(kErrRandomGenerator, vm, gen);
    setIntResult(vm, 0);
  } else if (n == 0) {
    logOut(kErrRandomRange, vm, n);
    setIntResult(vm, 0);
  } else {
    int32_t r = int32_t(nextRandom(gen) % uint32_t(n));
    lastRandom = r;
    setIntResult(vm, r);
  }
  return 0;
}

// key, then a function literal or a packed int: the function is stored in the quick-call slot the
// key selects.
int qcall(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  // WCLOSE, WSIZE and MOVIE name slots 0 to 2; any other key is the slot itself and must lie in
  // 0..kQuickCalls-1, else it is logged and the command fails.
  int32_t slot = key;
  if (key == QcallKeyWClose) {
    slot = 0;
  } else if (key == QcallKeyWSize) {
    slot = 1;
  } else if (key == QcallKeyMovie) {
    slot = 2;
  } else if (key < 0 || key >= kQuickCalls) {
    logOut(kErrQcallSlot, vm, key);
    return -1;
  }
  int32_t module, entry, result;
  // A function literal supplies module and entry, and the value is the key; an int is unpacked the
  // way funcRef packs it, module in the low 16 bits and entry in the high 16, and the value is
  // that int.
  if (atFuncLiteral(vm)) {
    FuncLiteral f;
    if (argFuncLiteral(vm, &f, FuncLiteralLast) != 0) return -1;
    module = f.module;
    entry = f.entry;
    result = key;
  } else {
    if (argInt(vm, &result) != 0) return -1;
    module = result & 0xFFFF;
    entry = int32_t(uint32_t(result) >> 16);
  }
  // Without an object table nothing is stored, yet the command still succeeds with its value.
  if (objectTable) storeQuickCall(objectTable, slot, {uint16_t(module), uint16_t(entry)});
  endR(vm);
  setIntResult(vm, result);
  return 0;
}

int funcRef(ScriptObject* vm) {
  FuncLiteral f;
  if (argFuncLiteral(vm, &f, FuncLiteralBare) != 0) return -1;
  // Entry in the high 16 bits and module in the low 16: the int form qcall unpacks.
  setIntResult(vm, int32_t(uint32_t(f.entry) << 16 | uint32_t(f.module)));
  return 0;
}
