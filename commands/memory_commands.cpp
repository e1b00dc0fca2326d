// Memory blocks: packing variables into blocks and back (SETMEM, GETMEM), peek and poke,
// script-owned blocks and the CRC of a memory range. Every address a script passes must lie,
// with the whole range it names, inside one live arena block; memFree releases only blocks
// that memAlloc handed out, so no variable's block, text or table is freed behind its back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "commands/data_commands.h"
#include "platform/arena.h"
#include "script_object.h"
#include "ground/crc32.h"
#include "ground/log.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrSetMemRef = "err:SETMEM/p";
constexpr const char* kErrSetMemCode = "err:SETMEM[%4.4s]";
constexpr const char* kErrSetMemUnit = "err:SETMEM/f[%4.4s]";
constexpr const char* kErrSetMemWidth = "err:SETMEM/bs(%d";
constexpr const char* kErrSetMemSizeWord = "err:SETMEM/si(%d";
constexpr const char* kErrSetMemText = "err:SETMEM/s(%d";
constexpr const char* kErrSetMemInt = "err:SETMEM/i(size:%d";
constexpr const char* kErrSetMemIntField = "cellsize:%d";
constexpr const char* kErrSetMemReal = "err:SETMEM/f(%d";
constexpr const char* kErrGetMemRef = "err:GETMEM/p";
constexpr const char* kErrGetMemCode = "err:GETMEM[%4.4s]";
constexpr const char* kErrGetMemUnit = "err:GETMEM/f[%4.4s]";
constexpr const char* kErrGetMemWidth = "err:GETMEM/bs(%d";
constexpr const char* kErrPeek = "err:peek(%X";
constexpr const char* kErrPoke = "err:poke(%X";
constexpr const char* kErrMemCrc = "err:memCrc(%X";
constexpr const char* kErrMemFree = "err:memFree(%X";

uint32_t readLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void writeLe(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t widthMask(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// ---- Packing -----------------------------------------------------------------------------

// A block being built in the arena; it grows by doubling.
struct MemPacker {
  uint8_t* data;
  uint32_t size;
  uint32_t cap;
  int unitBytes;  // open bit unit: its size, 0 when none is open
  uint32_t unit;
  int bitsUsed;
};

bool packReserve(MemPacker* p, uint64_t more) {
  uint64_t need = uint64_t(p->size) + more;
  if (need <= p->cap) return true;
  uint64_t cap = p->cap ? p->cap : 64;
  while (cap < need) cap *= 2;
  if (cap > 0xFFFFFFFFu) return false;
  auto* grown = static_cast<uint8_t*>(arenaAlloc(size_t(cap)));
  if (!grown) return false;
  if (p->size) std::memcpy(grown, p->data, p->size);
  if (p->data) arenaFree(p->data);
  p->data = grown;
  p->cap = uint32_t(cap);
  return true;
}

bool packBytes(MemPacker* p, const void* bytes, uint32_t n) {
  if (!packReserve(p, n)) return false;
  if (n) std::memcpy(p->data + p->size, bytes, n);
  p->size += n;
  return true;
}

// Writes out the open bit unit.
bool packCloseUnit(ScriptObject* vm, MemPacker* p) {
  if (!p->unitBytes) return true;
  uint8_t b[4];
  writeLe(b, p->unit, p->unitBytes);
  if (!packBytes(p, b, uint32_t(p->unitBytes))) {
    logOut(kErrSetMemInt, vm, p->size);
    logOut(kErrSetMemIntField, vm, p->unitBytes);
    return false;
  }
  p->unitBytes = 0;
  p->unit = 0;
  p->bitsUsed = 0;
  return true;
}

bool packBits(ScriptObject* vm, MemPacker* p, const MemField& f, uint32_t value) {
  if (p->unitBytes && p->bitsUsed + f.width > p->unitBytes * 8 && !packCloseUnit(vm, p)) return false;
  if (!p->unitBytes) {
    p->unitBytes = f.unitBytes;
    p->unit = 0;
    p->bitsUsed = 0;
  }
  p->unit |= (value & widthMask(f.width)) << p->bitsUsed;
  p->bitsUsed += f.width;
  return true;
}

// Appends one variable's field. False after the failure has been logged.
bool packValue(ScriptObject* vm, MemPacker* p, const MemField& f, const TaggedValue* cell) {
  uint8_t b[4];
  switch (f.kind) {
    case MemFieldByte:
    case MemFieldWord:
    case MemFieldLong: {
      int n = f.kind == MemFieldByte ? 1 : f.kind == MemFieldWord ? 2 : 4;
      writeLe(b, cell->payload, n);
      if (!packBytes(p, b, uint32_t(n))) {
        logOut(kErrSetMemInt, vm, p->size);
        logOut(kErrSetMemIntField, vm, n);
        return false;
      }
      return true;
    }
    case MemFieldReal:
      writeLe(b, cell->payload, 4);
      if (!packBytes(p, b, 4)) {
        logOut(kErrSetMemReal, vm, p->size);
        return false;
      }
      return true;
    case MemFieldStr: {
      const uint8_t* text = nullptr;
      uint32_t n = 0;
      if (!isTextCellTag(cell->tag) || !arenaSpan(cell->payload, &text, &n)) n = 0;
      writeLe(b, n, 4);
      if (!packBytes(p, b, 4)) {
        logOut(kErrSetMemSizeWord, vm, p->size);
        return false;
      }
      if (!packBytes(p, text, n)) {
        logOut(kErrSetMemText, vm, p->size);
        return false;
      }
      return true;
    }
    case MemFieldBits:
      return packBits(vm, p, f, cell->payload);
    default:
      return true;
  }
}

// The referenced variables of one group: elements 0 .. count - 1.
struct Group {
  uint32_t code;
  int32_t ref;
  int32_t count;
};

// Reads the next group of a SETMEM / GETMEM list: code, reference, count. An incomplete group
// at the end of the list is dropped. 1 when a group was read, 0 at the end, -1 on failure.
int argGroup(ScriptObject* vm, Group* g) {
  int32_t code;
  if (!argFollows(vm)) return 0;
  if (argInt(vm, &code) != 0) return -1;
  if (!argFollows(vm)) return 0;
  if (argInt(vm, &g->ref) != 0) return -1;
  if (!argFollows(vm)) return 0;
  if (argInt(vm, &g->count) != 0) return -1;
  g->code = uint32_t(code);
  if (g->count < 0) g->count = 0;
  return 1;
}

// The code's characters for "%4.4s" messages (a program text with one argument).
struct CodeChars {
  char c[5];
};
CodeChars codeChars(uint32_t code) {
  CodeChars t{};
  writeLe(reinterpret_cast<uint8_t*>(t.c), code, 4);
  return t;
}

// The log texts of one list command for its group checks.
struct GroupTexts {
  const char* code;   // unknown field code
  const char* unit;   // bad unit
  const char* width;  // bad bit width
};
constexpr GroupTexts kSetMemTexts{kErrSetMemCode, kErrSetMemUnit, kErrSetMemWidth};
constexpr GroupTexts kGetMemTexts{kErrGetMemCode, kErrGetMemUnit, kErrGetMemWidth};

// Reads the next group and its field. 1: a usable group; 0: the end of the list; 2: a group
// that is logged and passed over (unknown code, bad width); -1: failure (a failed argument or
// a bad unit, logged).
int nextGroup(ScriptObject* vm, Group* g, MemField* f, const GroupTexts& texts) {
  int got = argGroup(vm, g);
  if (got <= 0) return got;
  *f = parseMemField(g->code);
  if (f->kind == MemFieldUnknown || f->kind == MemFieldBadUnit) {
    CodeChars c = codeChars(g->code);
    logOut(f->kind == MemFieldUnknown ? texts.code : texts.unit, vm, reinterpret_cast<intptr_t>(c.c));
    return f->kind == MemFieldUnknown ? 2 : -1;
  }
  if (f->kind == MemFieldBadWidth) {
    logOut(texts.width, vm, f->width);
    return 2;
  }
  return 1;
}

// Stores length bytes of text, terminated, into element e of a referenced variable.
int storeTextAt(ScriptObject* vm, int32_t ref, int32_t e, const char* text, uint32_t length) {
  TaggedValue* cell = varCellAt(vm, refIndex(ref), e, refFrameBase(ref));
  if (!cell) return -1;
  uint32_t addr = newText(text, length);
  if (!addr) {
    logOut(kErrAllocStr, vm, length);
    return -1;
  }
  releaseCell(cell);
  *cell = {TagVarText, 0, addr};
  return 0;
}

}  // namespace

// ---- SETMEM and GETMEM ---------------------------------------------------------------------

int setMem(ScriptObject* vm) {
  int32_t blockRef;
  TaggedValue v;
  if (argValue(vm, &v) != 0) {
    logOut(kErrSetMemRef, vm, 0);
    return -1;
  }
  if (valueToInt(vm, &v, &blockRef) != 0) blockRef = 0;
  releaseOperand(&v);
  MemPacker p{};
  int result = 0;
  for (;;) {
    Group g;
    MemField f;
    int got = nextGroup(vm, &g, &f, kSetMemTexts);
    if (got < 0) {
      result = -1;
      break;
    }
    if (got == 0) break;
    if (got == 2) continue;
    if (f.kind != MemFieldBits || f.unitBytes != p.unitBytes) {
      if (!packCloseUnit(vm, &p)) {
        result = -1;
        break;
      }
    }
    for (int32_t e = 0; e < g.count && result == 0; ++e) {
      const TaggedValue* cell = varCellAt(vm, refIndex(g.ref), e, refFrameBase(g.ref));
      if (!cell || !packValue(vm, &p, f, cell)) result = -1;
    }
    if (result != 0) break;
  }
  if (result == 0 && !packCloseUnit(vm, &p)) result = -1;
  // The finished block, exactly its size, goes into the referenced variable.
  void* block = nullptr;
  if (result == 0) {
    block = arenaAlloc(p.size);
    if (!block) {
      logOut(kErrSetMemInt, vm, p.size);
      result = -1;
    } else if (p.size) {
      std::memcpy(block, p.data, p.size);
    }
  }
  if (p.data) arenaFree(p.data);
  if (result != 0) return -1;
  if (setVarMemAt(vm, refIndex(blockRef), 0, refFrameBase(blockRef), block) != 0) {
    arenaFree(block);
    return -1;
  }
  return 0;
}

int getMem(ScriptObject* vm) {
  int32_t blockRef;
  TaggedValue v;
  if (argValue(vm, &v) != 0) {
    logOut(kErrGetMemRef, vm, 0);
    return -1;
  }
  if (valueToInt(vm, &v, &blockRef) != 0) blockRef = 0;
  releaseOperand(&v);
  // The variable's block, or a block address it holds as a number (read to the block's end).
  TaggedValue* cell = varCellAt(vm, refIndex(blockRef), 0, refFrameBase(blockRef));
  if (!cell) return -1;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool have = false;
  if (isOwningCellTag(cell->tag)) {
    have = arenaSpan(cell->payload, &data, &size);
  } else if (cell->payload) {
    const void* at = arenaPtr(cell->payload);
    const auto* base = static_cast<const uint8_t*>(arenaBlockOf(at));
    if (base) {
      data = static_cast<const uint8_t*>(at);
      size = uint32_t(base + arenaBlockSize(base) - data);
      have = true;
    }
  }
  if (!have) {
    logOut(kErrGetMemRef, vm, 0);
    return -1;
  }
  // Unpack from a copy: the groups may write into the variable that holds the block.
  uint8_t* copy = static_cast<uint8_t*>(arenaAlloc(size));
  if (!copy) {
    logOut(kErrAllocMem, vm, size);
    return -1;
  }
  if (size) std::memcpy(copy, data, size);
  MemUnpacker u;
  memUnpackStart(&u, copy, size);
  int result = 0;
  for (;;) {
    Group g;
    MemField f;
    int got = nextGroup(vm, &g, &f, kGetMemTexts);
    if (got < 0) {
      result = -1;
      break;
    }
    if (got == 0) break;
    if (got == 2) continue;
    memUnpackGroup(&u, f);
    int32_t index = refIndex(g.ref), base = refFrameBase(g.ref);
    for (int32_t e = 0; e < g.count && result == 0; ++e) {
      int r;
      if (f.kind == MemFieldStr) {
        const char* text;
        uint32_t length;
        memUnpackText(&u, &text, &length);
        r = storeTextAt(vm, g.ref, e, text, length);
      } else if (f.kind == MemFieldReal) {
        uint32_t bits = memUnpackNumber(&u, f);
        float x;
        std::memcpy(&x, &bits, 4);
        r = setVarRealAt(vm, index, e, base, x);
      } else {
        r = setVarIntAt(vm, index, e, base, int32_t(memUnpackNumber(&u, f)));
      }
      if (r != 0) result = -1;
    }
    if (result != 0) break;
  }
  arenaFree(copy);
  return result;
}

// ---- Native memory -------------------------------------------------------------------------

int peekUnits(ScriptObject* vm, int unit) {
  int32_t address;
  if (argInt(vm, &address) != 0) return -1;
  const auto* at = static_cast<const uint8_t*>(arenaPtr(uint32_t(address)));
  if (!argFollows(vm)) {
    if (!address || !arenaContains(at, size_t(unit))) {
      logOut(kErrPeek, vm, address);
      return -1;
    }
    setIntResult(vm, int32_t(readLe(at, unit)));
    return 0;
  }
  size_t n = 0;
  do {
    int32_t ref;
    if (argInt(vm, &ref) != 0) return -1;
    if (!address || !arenaContains(at, (n + 1) * size_t(unit))) {
      logOut(kErrPeek, vm, int32_t(uint32_t(address) + uint32_t(n * size_t(unit))));
      return -1;
    }
    if (setRefInt(vm, ref, int32_t(readLe(at + n * size_t(unit), unit))) != 0) return -1;
    ++n;
  } while (argFollows(vm));
  setIntResult(vm, int32_t(uint32_t(address) + uint32_t(n * size_t(unit))));
  return 0;
}

int pokeUnits(ScriptObject* vm, int unit) {
  int32_t address;
  if (argInt(vm, &address) != 0) return -1;
  auto* at = static_cast<uint8_t*>(arenaPtr(uint32_t(address)));
  size_t n = 0;
  if (!argFollows(vm) && (!address || !arenaContains(at, 0))) {
    logOut(kErrPoke, vm, address);
    return -1;
  }
  while (argFollows(vm)) {
    int32_t value;
    if (argInt(vm, &value) != 0) return -1;
    if (!address || !arenaContains(at, (n + 1) * size_t(unit))) {
      logOut(kErrPoke, vm, int32_t(uint32_t(address) + uint32_t(n * size_t(unit))));
      return -1;
    }
    writeLe(at + n * size_t(unit), uint32_t(value), unit);
    ++n;
  }
  setIntResult(vm, int32_t(uint32_t(address) + uint32_t(n * size_t(unit))));
  return 0;
}

int memCrc(ScriptObject* vm) {
  int32_t address, length;
  if (argInt(vm, &address) != 0 || argInt(vm, &length) != 0) return -1;
  const void* at = arenaPtr(uint32_t(address));
  if (!address || length < 0 || !arenaContains(at, size_t(length))) {
    logOut(kErrMemCrc, vm, address);
    return -1;
  }
  setIntResult(vm, int32_t(crc32(at, size_t(length))));
  return 0;
}

int memAlloc(ScriptObject* vm) {
  int32_t size;
  if (argInt(vm, &size) != 0) return -1;
  void* block = size >= 0 ? arenaAlloc(size_t(size)) : nullptr;  // arena blocks start zero-filled
  if (block && !keepScriptBlock(block)) {
    arenaFree(block);
    block = nullptr;
  }
  setIntResult(vm, block ? int32_t(arenaAddr(block)) : 0);
  return 0;
}

int memFree(ScriptObject* vm) {
  int32_t address;
  if (argInt(vm, &address) != 0) return -1;
  if (freeScriptBlock(uint32_t(address))) {
    setIntResult(vm, 0);
    return 0;
  }
  logOut(kErrMemFree, vm, address);
  return -1;
}

int allocVar(ScriptObject* vm) {
  int32_t ref, size;
  if (argInt(vm, &ref) != 0 || argInt(vm, &size) != 0) return -1;
  void* block = size >= 0 ? arenaAlloc(size_t(size)) : nullptr;
  if (!block) {
    logOut(kErrAllocMem, vm, size);
    return -1;
  }
  if (setVarMemAt(vm, refIndex(ref), 0, refFrameBase(ref), block) != 0) {
    arenaFree(block);
    return -1;
  }
  setIntResult(vm, int32_t(arenaAddr(block)));
  return 0;
}
