// Arrays in cells (arrayCtrl) and the table-cell commands of tableCtrl: data cells, bits,
// bytes, ints and floats; raster wave tables and deformation point sets. A cell number outside
// the table counts as an empty cell; an offset outside the cell's block is logged and fails.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "include/key.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "commands/data_commands.h"
#include "render2d/cells.h"
#include "render2d/wave_table.h"
#include "script_object.h"
#include "ground/log.h"
#include "vm/values.h"

namespace {

// Formats passed to logOut along with the machine and one value: a key, a cell number, an offset
// or a size.
constexpr const char* kErrArrayKey = "err:arrayCtrl:[%s]";
constexpr const char* kErrArrayRange = "err:arrayCtrl:range(%d";
constexpr const char* kErrMake = "err:MAKE(%d";
constexpr const char* kErrSetBit = "err:SETBIT(%d";
constexpr const char* kErrGetBit = "err:GETBIT(%d";
constexpr const char* kErrSetC = "err:SETC(%d";
constexpr const char* kErrGetC = "err:GETC(%d";
constexpr const char* kErrSetInt = "err:SETINT(%d";
constexpr const char* kErrSetFlt = "err:SETFLT(%d";
constexpr const char* kErrTableKey = "err:tableCtrl:[%s]";
constexpr const char* kErrTableMake = "err:make:cell%d";
constexpr const char* kErrTableSetv = "err:setv:cell %d";
constexpr const char* kErrTableSeth = "err:seth:cell %d";
constexpr const char* kErrTableWav = "err:wav:cell%d";
constexpr const char* kErrTableAdd = "err:add:cell %d";
constexpr const char* kErrTableIndex = "err:tableCell:idx(%d";
constexpr const char* kErrDeformKey = "err:deform'%4.4s'";
constexpr const char* kErrDeformCode = "code:%X";

// arrayCtrl keys; RESET and REV are SETBIT's clear and toggle modes.
enum : uint32_t {
  ArrayKeyMake = key("MAKE"),
  ArrayKeyRel = key("REL"),
  ArrayKeySetBit = key("SETBIT"),
  ArrayKeyGetBit = key("GETBIT"),
  ArrayKeySetC = key("SETC"),
  ArrayKeyGetC = key("GETC"),
  ArrayKeySetInt = key("SETINT"),
  ArrayKeyGetInt = key("GETINT"),
  ArrayKeySetFlt = key("SETFLT"),
  ArrayKeyGetFlt = key("GETFLT"),
  ArrayKeyReset = key("RESET"),
  ArrayKeyRev = key("REV"),
};

// tableCtrl keys.
enum : uint32_t {
  TableKeyDeform = key("DEFORM"),
  TableKeySpline = key("SPLINE"),
  TableKeyCalSp = key("CAL/SP"),
  TableKeySplinX = key("SPLINX"),
  TableKeyCalSx = key("CAL/SX"),
  TableKeyMkWave = key("MKWAVE"),
  TableKeyWave = key("WAVE"),
};

// The table-cell commands of tableCtrl's DEFORM.
enum : uint32_t {
  TableCellKeyMake = key("MAKE"),
  TableCellKeyMake25 = key("MAKE25"),
  TableCellKeySetV = key("SETV"),
  TableCellKeySetH = key("SETH"),
  TableCellKeySetWav = key("SETWAV"),
  TableCellKeyAddWav = key("ADDWAV"),
  TableCellKeySet25 = key("SET25"),
  TableCellKeyAdd25 = key("ADD25"),
};

constexpr int32_t kDeformCellSize = 80;  // ten points {float x, float y}
// Twelve per set (V keywords, then H keywords): for x and for y, a phase, a step and an amplitude,
// each followed by its factor, in the order of kDeformKeywords.
constexpr int kDeformParams = 24;

// The bytes of a cell's block after its two header words. False for a cell number outside the
// table or a cell without a block of at least a header.
struct Payload {
  uint8_t* data;   // the payload's first byte (header words at -8 and -4)
  int64_t size;
};

bool cellPayload(int32_t n, Payload* p) {
  if (!validCell(n)) return false;
  uint8_t* block = cellBlock(n);
  uint32_t size = cellBlockSize(n);
  // A block shorter than the header gives false instead of a negative payload size.
  if (!block || size < sizeof(DataCellHeader)) return false;
  p->data = block + sizeof(DataCellHeader);
  p->size = int64_t(size) - int64_t(sizeof(DataCellHeader));
  return true;
}

// A data cell whose size word is `size`: the payload, else false.
bool dataCellOfSize(int32_t n, int32_t size, Payload* p) {
  if (!cellPayload(n, p) || cellTable.cell[n].slotType != cellData) return false;
  int32_t word;
  // The first header word holds the size the cell was made with; memcpy reads it without needing
  // an aligned address.
  std::memcpy(&word, p->data - 8, 4);
  // Both the word and the real payload must cover size, so a cell made with another size or with a
  // shorter block fails.
  return word == size && p->size >= int64_t(size);
}

// [offset, offset + len) inside the payload; reads may also reach the header words.
bool inPayload(const Payload& p, int64_t offset, int64_t len, bool header = false) {
  // With a 16-byte payload, offset 12 and length 4 pass but offset 13 fails; with header set,
  // offsets down to minus the header size also pass.
  return offset >= (header ? -int64_t(sizeof(DataCellHeader)) : 0) && offset + len <= p.size;
}

int rangeError(ScriptObject* vm, int64_t offset) {
  // The offset is logged cut to 32 bits.
  logOut(kErrArrayRange, vm, int32_t(offset));
  return -1;
}

// Zeroing first makes an omitted optional argument read as 0.
int optionalInt(ScriptObject* vm, int32_t* out) {
  *out = 0;
  return readOptionalInts(vm, out, 1);
}

int arrMake(ScriptObject* vm) {
  int32_t n, size, value;
  if (argInt(vm, &n) != 0 || argInt(vm, &size) != 0 || optionalInt(vm, &value) != 0) return -1;
  // On failure the log shows the requested size, not the cell number.
  if (!validCell(n) || newDataCell(n, size, value) != 0) {
    logOut(kErrMake, vm, size);
    return -1;
  }
  setNoResult(vm);
  return 0;
}

int arrFree(ScriptObject* vm) {
  int32_t n;
  if (argInt(vm, &n) != 0) return -1;
  // The result of freeCellChecked is not used, so REL succeeds whatever it returns.
  freeCellChecked(n);
  setNoResult(vm);
  return 0;
}

int arrSetBit(ScriptObject* vm) {
  int32_t n, bit, mode, offset;
  if (argInt(vm, &n) != 0 || argInt(vm, &bit) != 0 || argInt(vm, &mode) != 0 || optionalInt(vm, &offset) != 0)
    return -1;
  Payload p;
  if (!cellPayload(n, &p)) {
    logOut(kErrSetBit, vm, int32_t(uint32_t(offset) + uint32_t(bit >> 7)));
    return -1;
  }
  // Bits count from the offset: bit 13 at offset 2 is in byte 3, with mask 1 << 5 = 0x20; a sum
  // outside the payload is rejected below.
  int64_t at = int64_t(offset) + (bit >> 3);
  if (!inPayload(p, at, 1)) return rangeError(vm, at);
  uint8_t mask = uint8_t(1u << (bit & 7));
  // Mode 0 or RESET clears the bit, REV toggles it, and any other mode sets it.
  if (mode == 0 || uint32_t(mode) == ArrayKeyReset) {
    p.data[at] &= uint8_t(~mask);
  } else if (uint32_t(mode) == ArrayKeyRev) {
    p.data[at] ^= mask;
  } else {
    p.data[at] |= mask;
  }
  setNoResult(vm);
  return 0;
}

int arrGetBit(ScriptObject* vm) {
  int32_t n, bit, offset;
  if (argInt(vm, &n) != 0 || argInt(vm, &bit) != 0 || optionalInt(vm, &offset) != 0) return -1;
  Payload p;
  if (!cellPayload(n, &p)) {
    logOut(kErrGetBit, vm, int32_t(uint32_t(offset) + uint32_t(bit >> 7)));
    return -1;
  }
  int64_t at = int64_t(offset) + (bit >> 3);
  if (!inPayload(p, at, 1)) return rangeError(vm, at);
  // The result is 0 or 1.
  setIntResult(vm, (p.data[at] >> (bit & 7)) & 1);
  return 0;
}

int arrSetC(ScriptObject* vm) {
  int32_t n, pos, value, offset;
  if (argInt(vm, &n) != 0 || argInt(vm, &pos) != 0 || argInt(vm, &value) != 0 || optionalInt(vm, &offset) != 0)
    return -1;
  Payload p;
  int64_t at = int64_t(offset) + pos;
  // A missing cell is logged, but the command still returns 0 with no result; only an offset
  // outside the payload fails.
  if (!cellPayload(n, &p)) {
    logOut(kErrSetC, vm, int32_t(at));
  } else if (!inPayload(p, at, 1)) {
    return rangeError(vm, at);
  } else {
    // Only the low 8 bits are stored, so 300 becomes 44.
    p.data[at] = uint8_t(value);
  }
  setNoResult(vm);
  return 0;
}

int arrGetC(ScriptObject* vm) {
  int32_t n, pos, def, offset;
  if (argInt(vm, &n) != 0 || argInt(vm, &pos) != 0 || argInt(vm, &def) != 0 || optionalInt(vm, &offset) != 0)
    return -1;
  Payload p;
  int64_t at = int64_t(offset) + pos;
  // Without a cell, the default becomes the result after the log line.
  if (!cellPayload(n, &p)) {
    logOut(kErrGetC, vm, int32_t(at));
    setIntResult(vm, def);
    return 0;
  }
  if (!inPayload(p, at, 1)) return rangeError(vm, at);
  // The byte is read unsigned, 0..255.
  setIntResult(vm, p.data[at]);
  return 0;
}

// SETINT and SETFLT: values to elements index, index + 1, ... while the list goes on.
int arrSetWords(ScriptObject* vm, bool asFloat) {
  int32_t n, index;
  if (argInt(vm, &n) != 0 || argInt(vm, &index) != 0) return -1;
  Payload p;
  if (!cellPayload(n, &p)) {
    logOut(asFloat ? kErrSetFlt : kErrSetInt, vm, n);
    return -1;
  }
  // Element k sits at byte 4k of the payload; each value is checked only as it is stored, so
  // values before one that is out of range stay written.
  for (int64_t k = index; argFollows(vm); ++k) {
    uint32_t word;
    if (asFloat) {
      float x;
      if (argReal(vm, &x) != 0) return -1;
      // memcpy keeps the float's bit pattern in the word.
      std::memcpy(&word, &x, 4);
    } else {
      int32_t v;
      if (argInt(vm, &v) != 0) return -1;
      word = uint32_t(v);
    }
    if (!inPayload(p, 4 * k, 4)) return rangeError(vm, 4 * k);
    std::memcpy(p.data + 4 * k, &word, 4);
  }
  setNoResult(vm);
  return 0;
}

// arrayGetInt and arrayGetFlt: the next elements into the referenced variables; the result is
// the last element read (without references, the element just before index).
int arrGetWords(ScriptObject* vm, bool asFloat) {
  int32_t n, index;
  if (argInt(vm, &n) != 0 || argInt(vm, &index) != 0) return -1;
  Payload p;
  // A missing cell fails here without a log line.
  if (!cellPayload(n, &p)) return -1;
  int64_t k = index;
  uint32_t word = 0;
  if (!argFollows(vm)) {
    // With no references the result is element index - 1, which may lie in the header: index 0
    // reads the word at -4.
    if (!inPayload(p, 4 * (k - 1), 4, true)) return rangeError(vm, 4 * (k - 1));
    std::memcpy(&word, p.data + 4 * (k - 1), 4);
  }
  for (; argFollows(vm); ++k) {
    int32_t ref;
    if (argInt(vm, &ref) != 0) return -1;
    // Reads may reach the header words, so negative indices whose bytes fall inside the header are
    // accepted.
    if (!inPayload(p, 4 * k, 4, true)) return rangeError(vm, 4 * k);
    std::memcpy(&word, p.data + 4 * k, 4);
    float x;
    std::memcpy(&x, &word, 4);
    // Each word goes to the next referenced variable as an int, or as the float with the same
    // bits; a failing set stops the command.
    int r = asFloat ? setRefReal(vm, ref, x) : setRefInt(vm, ref, int32_t(word));
    if (r != 0) return -1;
  }
  // The result is the last word read, as a float or as an int.
  if (asFloat) {
    float x;
    std::memcpy(&x, &word, 4);
    setRealResult(vm, x);
  } else {
    setIntResult(vm, int32_t(word));
  }
  return 0;
}

// ---- Table cells -------------------------------------------------------------------------

// The deformation keywords: their characters as a little-endian number, in parameter order.
constexpr uint32_t kDeformKeywords[kDeformParams] = {
    chars("VXP"), chars("VXdP"), chars("VXS"), chars("VXdS"), chars("VXW"), chars("VXdW"),
    chars("VYP"), chars("VYdP"), chars("VYS"), chars("VYdS"), chars("VYW"), chars("VYdW"),
    chars("HXP"), chars("HXdP"), chars("HXS"), chars("HXdS"), chars("HXW"), chars("HXdW"),
    chars("HYP"), chars("HYdP"), chars("HYS"), chars("HYdS"), chars("HYW"), chars("HYdW"),
};

// Reads keyword, value pairs to the end of the list into params (absent ones stay 0).
int parseDeform(ScriptObject* vm, float* params) {
  while (argFollows(vm)) {
    int32_t key;
    if (argInt(vm, &key) != 0) return -1;
    int slot = -1;
    // A linear search of the 24 keywords; the index found is the parameter slot.
    for (int i = 0; i < kDeformParams; ++i)
      if (kDeformKeywords[i] == uint32_t(key)) slot = i;
    if (slot < 0) {
      char chars[5] = {};
      // The key's four bytes, lowest first, become the text that is logged.
      for (int i = 0; i < 4; ++i) chars[i] = char(uint32_t(key) >> (8 * i));
      logOut(kErrDeformKey, vm, reinterpret_cast<intptr_t>(chars));
      logOut(kErrDeformCode, vm, key);
      return -1;
    }
    // A keyword at the end of the list without a value ends parsing without error and leaves its
    // slot at 0.
    if (!argFollows(vm)) break;  // a keyword without its value
    if (argReal(vm, &params[slot]) != 0) return -1;
  }
  return 0;
}

}  // namespace

// Two sets of five points from the 24 parameters; the multiplied parameters are written back.
void deformWavePoints(float* params, float* points, bool add) {
  // Set 0 uses parameters 0..11 and fills points 0..4; set 1 uses 12..23 and fills points 5..9;
  // each point is an x, y pair.
  for (int set = 0; set < 2; ++set) {
    float* x = params + 12 * set;  // phase, phase factor, step, step factor, amplitude, factor
    float* y = x + 6;
    for (int i = 0; i < 5; ++i) {
      // Each coordinate is amplitude * sin(phase + step * i), using the values as multiplied so
      // far; with phase 0, step 1 and all factors 1, points 0..4 get the amplitude times sin(0) ..
      // sin(4).
      float vx = float(x[4] * std::sin((long double)x[0] + (long double)x[2] * i));
      float vy = float(y[4] * std::sin((long double)y[0] + (long double)y[2] * i));
      float* pt = points + 2 * (5 * set + i);
      if (add) {
        pt[0] += vx;
        pt[1] += vy;
      } else {
        pt[0] = vx;
        pt[1] = vy;
      }
      // After each point, phase, step and amplitude are multiplied by their factors; with
      // amplitude 2 and factor 0.5, the five points use 2, 1, 0.5, 0.25 and 0.125.
      for (float* t : {x, y}) {
        t[0] *= t[1];
        t[2] *= t[3];
        t[4] *= t[5];
      }
    }
  }
}

namespace {

int tableCell(ScriptObject* vm) {
  int32_t n, sub;
  if (argInt(vm, &n) != 0 || argInt(vm, &sub) != 0) return -1;
  Payload p;
  switch (uint32_t(sub)) {
    case TableCellKeyMake:
    case TableCellKeyMake25:
      // MAKE makes a wave table of kWaveTableBytes, and MAKE25 a point set of kDeformCellSize
      // bytes, both with value 0.
      if (!validCell(n) || newDataCell(n, uint32_t(sub) == TableCellKeyMake ? kWaveTableBytes : kDeformCellSize, 0) != 0) {
        logOut(kErrTableMake, vm, n);
        return -1;
      }
      break;
    case TableCellKeySetV:
    case TableCellKeySetH: {
      bool rows = uint32_t(sub) == TableCellKeySetV;
      int32_t i, x, y;
      if (argInt(vm, &i) != 0 || argInt(vm, &x) != 0 || argInt(vm, &y) != 0) return -1;
      if (!dataCellOfSize(n, kWaveTableBytes, &p)) {
        logOut(rows ? kErrTableSetv : kErrTableSeth, vm, n);
        return -1;
      }
      // SETV indexes the row part and SETH the column part; the index must fit that part.
      if (i < 0 || i >= (rows ? kWaveRows : kWaveColumns)) {
        logOut(kErrTableIndex, vm, i);
        return -1;
      }
      // The entry is (x + 1024 * y) * 4 in unsigned arithmetic: x 3, y 2 gives (3 + 2048) * 4 =
      // 8204.
      int32_t entry = int32_t((uint32_t(x) + 1024u * uint32_t(y)) * 4u);
      // Row entries come first in the table, and column entries start after kWaveRows words.
      std::memcpy(p.data + 4 * ((rows ? 0 : kWaveRows) + i), &entry, 4);
      break;
    }
    case TableCellKeySetWav:
    case TableCellKeyAddWav: {
      int32_t a[15];
      // The twelve arguments land in a[3]..a[14], so the indices match the lo and hi calls below;
      // a[0]..a[2] are never read.
      if (readInts(vm, &a[3], 12) != 0) return -1;
      bool add = uint32_t(sub) == TableCellKeyAddWav;
      if (add) {
        if (!dataCellOfSize(n, kWaveTableBytes, &p)) {
          logOut(kErrTableAdd, vm, n);
          return -1;
        }
      } else if (!validCell(n) || newDataCell(n, kWaveTableBytes, 0) != 0 || !cellPayload(n, &p)) {
        logOut(kErrTableWav, vm, n);
        return -1;
      }
      auto lo = [&](int k) { return int32_t(uint32_t(a[k]) & 0xFFFF); };
      // Each argument packs two values, the low 16 bits unsigned and the high 16 bits signed:
      // 0x0002FFFE gives lo 65534 and hi 2, so hi + 1024 is 1026.
      auto hi = [&](int k) { return int32_t(int16_t(uint32_t(a[k]) >> 16)); };
      WaveTerm rowH{lo(3), hi(3) + 1024, lo(4), hi(4) + 1024, lo(5), hi(5)};
      WaveTerm rowV{lo(6), hi(6) + 1024, lo(7), hi(7) + 1024, lo(8), hi(8)};
      WaveTerm colH{lo(9), hi(9) + 1024, lo(10), hi(10) + 1024, lo(11), hi(11)};
      WaveTerm colV{lo(12), hi(12) + 1024, lo(13), hi(13) + 1024, lo(14), hi(14)};
      int32_t table[kWaveRows + kWaveColumns];
      // makeWaveTable works on a local copy of kWaveRows + kWaveColumns words, which is then
      // written back; it also gets the sub-key.
      std::memcpy(table, p.data, sizeof table);
      makeWaveTable(table, uint32_t(sub), rowH, rowV, colH, colV);
      std::memcpy(p.data, table, sizeof table);
      break;
    }
    case TableCellKeySet25:
    case TableCellKeyAdd25: {
      float params[kDeformParams] = {};
      if (parseDeform(vm, params) != 0) return -1;
      // deformSet makes a new point set; deformAdd adds to the point set the cell holds.
      bool add = uint32_t(sub) == TableCellKeyAdd25;
      // SET25 first makes a fresh point cell; after that both need a cell of kDeformCellSize, so
      // ADD25 fails on a missing cell or a cell of another size.
      if (!add && (!validCell(n) || newDataCell(n, kDeformCellSize, 0) != 0)) {
        logOut(kErrTableAdd, vm, n);
        return -1;
      }
      if (!dataCellOfSize(n, kDeformCellSize, &p)) {
        logOut(kErrTableAdd, vm, n);
        return -1;
      }
      float points[20];
      std::memcpy(points, p.data, sizeof points);
      // deformWavePoints also multiplies params, but only the points are stored back in the cell.
      deformWavePoints(params, points, add);
      std::memcpy(p.data, points, sizeof points);
      break;
    }
    default:
      // Any other sub-key takes twelve arguments and does nothing.
      for (int k = 0; k < 12; ++k)
        if (argSkip(vm) != 0) return -1;
      break;
  }
  // Every sub-key that gets this far leaves no result.
  setNoResult(vm);
  return 0;
}

}  // namespace

// Reads the key and runs its handler; a failing handler returns -1 at once, and only success ends
// the command through endR.
int arrayCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  int r;
  switch (uint32_t(key)) {
    case ArrayKeyMake: r = arrMake(vm); break;
    case ArrayKeyRel: r = arrFree(vm); break;
    case ArrayKeySetBit: r = arrSetBit(vm); break;
    case ArrayKeyGetBit: r = arrGetBit(vm); break;
    case ArrayKeySetC: r = arrSetC(vm); break;
    case ArrayKeyGetC: r = arrGetC(vm); break;
    case ArrayKeySetInt: r = arrSetWords(vm, false); break;
    case ArrayKeyGetInt: r = arrGetWords(vm, false); break;
    case ArrayKeySetFlt: r = arrSetWords(vm, true); break;
    case ArrayKeyGetFlt: r = arrGetWords(vm, true); break;
    // Any other key, RESET and REV included, is passed to unknownKey with kErrArrayKey and the
    // key.
    default: return unknownKey(vm, kErrArrayKey, uint32_t(key));
  }
  if (r != 0) return -1;
  return endR(vm);
}

// Dispatches like arrayCtrl: DEFORM goes to tableCell, the spline keys go to the spline commands,
// and any unknown key goes to unknownKey.
int tableCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  int r;
  switch (uint32_t(key)) {
    case TableKeyDeform: r = tableCell(vm); break;
    case TableKeySpline: r = splineMake(vm); break;
    case TableKeyCalSp: r = splinePoint(vm); break;
    case TableKeySplinX: r = splineMakeX(vm); break;
    case TableKeyCalSx: r = splineValues(vm); break;
    case TableKeyMkWave:
    case TableKeyWave:
      // The wave-cell sub-commands come with the wave cells; until then their arguments are
      // read and nothing happens.
      r = 0;
      while (r == 0 && argFollows(vm)) r = argSkip(vm);
      break;
    default: return unknownKey(vm, kErrTableKey, uint32_t(key));
  }
  if (r != 0) return -1;
  return endR(vm);
}
