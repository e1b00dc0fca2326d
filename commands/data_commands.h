// Data built-ins: values, maths, time and random numbers; texts and memory blocks; arrays and
// table cells; splines. Every body follows the calling protocol of vm/args.h: it reads
// its arguments from the machine's code position, leaves its result in the value register and
// returns 0, or -1 on failure. The built-in bodies themselves are declared by
// vm/builtin_bodies.h; this header holds the families' sub-commands and shared helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vm/builtin_bodies.h"
#include "vm/script_engine.h"

// ---- Values, maths, time, random numbers, quick calls (value_commands.cpp) -------------------

// The last seed given to seedRandom or the last value randomInt returned; saved with the state.
extern int32_t lastRandom;
// Zeroes lastRandom, once when the engine thread starts.
void clearRandom();

// 256 steps of one turn: entry k = 257 * sin(2 * pi * k / 255), truncated toward zero.
extern const int16_t sinTable256[256];

// ---- Texts (string_commands.cpp) -----------------------------------------------------------------

// The text numFormat makes of n by the two-character code (format letter in the low byte,
// width character in the second). out holds at least kNumFormatSize bytes; returns the length.
constexpr size_t kNumFormatSize = 512;
size_t formatNumber(uint32_t code, int32_t n, char* out);

// parseInt's reading of a text: sign, then hexadecimal ("0x"), version ("0v") or decimal digits.
int32_t parseNumber(const char* text, size_t length);

// ---- Memory blocks (memory_commands.cpp) ------------------------------------------------------------

// The strCtrl sub-commands on packed blocks, native memory and block allocation.
int setMem(ScriptObject* vm);
int getMem(ScriptObject* vm);
int peekUnits(ScriptObject* vm, int unit);
int pokeUnits(ScriptObject* vm, int unit);
int memCrc(ScriptObject* vm);
int memAlloc(ScriptObject* vm);
int memFree(ScriptObject* vm);
int allocVar(ScriptObject* vm);

// The blocks memAlloc hands out are kept by the script engine (keepScriptBlock and its kin in
// vm/script_engine.h), which frees those still held at the end of the run.

// Field codes of packed blocks: four characters as a little-endian number.
enum MemFieldKind : int {
  MemFieldByte,
  MemFieldWord,
  MemFieldLong,
  MemFieldReal,
  MemFieldStr,
  MemFieldBits,
  MemFieldUnknown,   // not one of the words and no ':' second: the group is skipped
  MemFieldBadUnit,   // ':' second but the unit letter is not B, W or D: the command fails
  MemFieldBadWidth,  // bit width 0 or wider than its unit: logged, the group is skipped
};
struct MemField {
  MemFieldKind kind;
  int unitBytes;  // bit fields: 1, 2 or 4
  int width;      // bit fields: bits per value
};
MemField parseMemField(uint32_t code);

// Reads packed fields from a block. Bytes beyond the block's end read as 0, and a text that
// would run past it is cut at the end, so any block may be unpacked.
struct MemUnpacker {
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
  int unitBytes;    // size of the open bit unit, 0 when none is open
  uint32_t unit;    // its bits
  int bitsLeft;     // bits not yet read from it
};
void memUnpackStart(MemUnpacker* u, const uint8_t* data, uint32_t size);
// A group other than a bit group with the same unit size closes the open bit unit.
void memUnpackGroup(MemUnpacker* u, const MemField& f);
// The next value of a byte, word, long, real or bit field (real: its bits).
uint32_t memUnpackNumber(MemUnpacker* u, const MemField& f);
// The next text field: its bytes up to their NUL, or up to n or the block's end.
void memUnpackText(MemUnpacker* u, const char** text, uint32_t* length);

// ---- Arrays and table cells (array_commands.cpp) ----------------------------------------------------

// Deformation points: two sets of five {x, y} float points from 24 parameters (four groups of
// phase, phase factor, step, step factor, amplitude, amplitude factor: first set x and y,
// second set x and y). Point i of a set uses the parameters multiplied i times; the multiplied
// parameters are written back. add: the values are added to the points instead of stored.
void deformWavePoints(float* params, float* points, bool add);

// ---- Splines (spline_commands.cpp), tableCtrl sub-commands ---------------------------------------

int splineMake(ScriptObject* vm);
int splinePoint(ScriptObject* vm);
int splineMakeX(ScriptObject* vm);
int splineValues(ScriptObject* vm);

// Natural cubic spline over n knots: terms m (second derivatives / 6) with h and slope as work
// areas of n entries each. n >= 2.
void solveNaturalSpline(const double* knots, const double* values, double* terms, double* h, double* slope,
                        int n);
double evalSpline(double s, const double* knots, const double* values, const double* terms, int n);
