/*
 * Converts, copies and stores the interpreter's tagged values: operands, the vm's value register
 * and variable cells found through varCell and varCellAt. Text and blocks live in arena
 * allocations, which a value names by a 32-bit arena address; newText and newBlock make those
 * copies. Temporary operands (TagTempText, TagTempBlock) are owned by whoever consumes them, so
 * the readers that take one release it and reset its tag to TagNone. A negative variable index
 * selects a local counted down from a frame base, and a non-negative one selects a global. Message
 * texts are read from a word table inside the module's arena block, and the module is linked first
 * when no code is loaded.
 */
#include "vm/pcode_dump.h"
#include "vm/values.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/arena.h"
#include "project.h"
#include "ground/log.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/script_lock.h"

namespace {

// Reinterprets the 32 payload bits as a float through memcpy, which is well-defined where a
// pointer cast would break aliasing rules.
float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Float payloads are kept as their raw bits in the uint32_t payload, so every float store goes
// through this.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Frees an owned payload: only arena blocks are ever freed, so neither a sign-extended
// variable index nor a foreign address can be taken for one.
void freePayload(TaggedValue* v) {
  // A script thread's block stays with its thread while that still runs on it.
  if (v->aux == BlockScriptThread && isBlockCellTag(v->tag) && v->payload && releaseThreadBlock(arenaPtr(v->payload))) {
    // The thread keeps the block, so the payload is cleared and the generic free below is skipped.
    v->payload = 0;
    return;
  }
  // A lock goes with the block that owns it.
  if (v->aux == BlockScriptLock && isBlockCellTag(v->tag) && v->payload > 0xFFFF) releaseLockBlock(arenaPtr(v->payload));
  // Worked cases: 0x0000FFF0 is kept (at most 0xFFFF), 0xFFFFFFFD (a sign-extended -3) is kept
  // because its high half is 0xFFFF, and 0x00120040 is freed.
  if (v->payload > 0xFFFF && (v->payload >> 16) != 0xFFFF) arenaFree(arenaPtr(v->payload));
  v->payload = 0;
}

// atoi / atof over a text that may lack its NUL inside its block.
constexpr size_t kNumberChars = 255;

// The text is copied into a terminated stack buffer so atoi never reads past the block. At most
// 255 characters are parsed, and text with no leading number gives 0.
int32_t textToInt(const char* text, uint32_t length) {
  char tmp[kNumberChars + 1];
  size_t n = length < kNumberChars ? length : kNumberChars;
  if (n) std::memcpy(tmp, text, n);
  tmp[n] = 0;
  return int32_t(std::atoi(tmp));
}

// The same bounded copy as textToInt, parsed with atof and narrowed to float.
float textToReal(const char* text, uint32_t length) {
  char tmp[kNumberChars + 1];
  size_t n = length < kNumberChars ? length : kNumberChars;
  if (n) std::memcpy(tmp, text, n);
  tmp[n] = 0;
  return float(std::atof(tmp));
}

// The text held by a variable cell, or an empty view.
TextView cellText(const TaggedValue* cell) {
  // This empty view is what callers get when the cell holds no text or its address does not
  // resolve.
  TextView v{"", 0};
  if (isTextCellTag(cell->tag)) {
    uint32_t len = 0;
    const char* t = blockText(cell->payload, &len);
    if (t) v = {t, len};
  }
  return v;
}

// The block held by a variable cell; false when it holds none.
bool cellBlock(const TaggedValue* cell, const uint8_t** data, uint32_t* size) {
  // A non-block tag fails even when the payload is nonzero.
  if (!isBlockCellTag(cell->tag)) return false;
  return arenaSpan(cell->payload, data, size);
}

}  // namespace

// Index and element are summed in 64 bits so they cannot overflow int32. Example: frameBase 100,
// index -3, element 2 gives local cell 95; global index 10, element 2 gives cell 12. A result that
// is out of range or unresolved is logged with the signed combined index (-5 or 12 here) and
// returns null.
TaggedValue* varCellAt(const ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase) {
  TaggedValue* cell = nullptr;
  if (index < 0) {
    int64_t c = int64_t(frameBase) + index - element;
    if (c >= 0 && c <= INT32_MAX) cell = localCellAt(vm, int32_t(c));
  } else {
    int64_t g = int64_t(index) + element;
    if (g >= 0 && g <= INT32_MAX) cell = globalCell(int32_t(g));
  }
  if (!cell) logOut(kErrVarIndex, vm, index < 0 ? int64_t(index) - element : int64_t(index) + element);
  return cell;
}

// Exposes the file-local freePayload under its public name.
void freeOwnedPayload(TaggedValue* v) { freePayload(v); }

// Address 0 means no block. A size of 0 is accepted only when arenaIsBlock confirms a real empty
// block; otherwise the address is not an arena block.
bool arenaSpan(uint32_t addr, const uint8_t** data, uint32_t* size) {
  if (!addr) return false;
  const void* p = arenaPtr(addr);
  uint32_t n = arenaBlockSize(p);
  if (n == 0 && !arenaIsBlock(p)) return false;
  *data = static_cast<const uint8_t*>(p);
  *size = n;
  return true;
}

// The length stops at the first NUL or at the block end, so a text with no terminator in its block
// is bounded; callers must use the length, not rely on a NUL.
const char* blockText(uint32_t addr, uint32_t* length) {
  const uint8_t* data;
  uint32_t size;
  if (!arenaSpan(addr, &data, &size)) return nullptr;
  *length = uint32_t(strnlen(reinterpret_cast<const char*>(data), size));
  return reinterpret_cast<const char*>(data);
}

// Allocates length + 1 in size_t so a length of UINT32_MAX cannot wrap, copies exactly length
// bytes and always terminates. Returns 0 when the allocation fails.
uint32_t newText(const char* text, uint32_t length) {
  auto* p = static_cast<char*>(arenaAlloc(size_t(length) + 1));
  if (!p) return 0;
  if (length) std::memcpy(p, text, length);
  p[length] = 0;
  return arenaAddr(p);
}

// Copies only when data is non-null and size is nonzero; returns 0 when the allocation fails.
uint32_t newBlock(const void* data, uint32_t size) {
  void* p = arenaAlloc(size);
  if (!p) return 0;
  if (size && data) std::memcpy(p, data, size);
  return arenaAddr(p);
}

// ---- Conversions -------------------------------------------------------------------------

int valueToIntAny(ScriptObject* vm, TaggedValue* v, int32_t* out) {
  // Constants, TagNone and local or temp blocks give the raw payload, so a block reads as its
  // arena address. Floats truncate, and text parses with atoi. Only a bad variable, a bad message
  // index or an unknown tag gives -1.
  switch (v->tag) {
    case TagNone:
    case TagConstInt:
    case TagConstLiteral:
    case TagLocalBlock:
    case TagTempBlock:
      *out = int32_t(v->payload);
      return 0;
    // truncToInt drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3, while 3e9 gives
    // INT32_MIN.
    case TagConstFloat:
      *out = truncToInt(floatOf(v->payload));
      return 0;
    case TagVarInt:
    case TagVarFloat:
    case TagVarText:
    case TagVarBlock: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell) return -1;
      if (v->tag == TagVarInt) {
        *out = int32_t(cell->payload);
      } else if (v->tag == TagVarFloat) {
        *out = truncToInt(floatOf(cell->payload));
      } else if (v->tag == TagVarText) {
        // A text reference whose cell holds no text reads as an empty string, so it gives 0.
        TextView t = cellText(cell);
        *out = textToInt(t.data, t.length);
      } else {
        *out = isBlockCellTag(cell->tag) ? int32_t(cell->payload) : 0;
      }
      return 0;
    }
    case TagConstText: {
      TextView t;
      if (msgTextView(vm, int32_t(v->payload), &t) != 0) return -1;
      *out = textToInt(t.data, t.length);
      return 0;
    }
    // The temporary is consumed: it is released and its tag reset, so the caller must not free it
    // again. An unresolved address reads as 0.
    case TagTempText: {
      uint32_t len = 0;
      const char* t = blockText(v->payload, &len);
      *out = t ? textToInt(t, len) : 0;
      releaseOperand(v);
      v->tag = TagNone;
      return 0;
    }
    default:
      logOut(kErrIntType, vm, v->tag);
      return -1;
  }
}

int valueToReal(ScriptObject* vm, TaggedValue* v, float* out) {
  // Unlike valueToIntAny, blocks map to truth here, 1.0 for a nonzero address, not to the address
  // value.
  switch (v->tag) {
    case TagConstFloat:
      *out = floatOf(v->payload);
      return 0;
    case TagConstInt:
    case TagConstLiteral:
      *out = float(int32_t(v->payload));
      return 0;
    case TagLocalBlock:
    case TagTempBlock:
      *out = v->payload ? 1.0f : 0.0f;
      return 0;
    case TagVarInt:
    case TagVarFloat:
    case TagVarText:
    case TagVarBlock: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell) return -1;
      if (v->tag == TagVarInt) {
        *out = float(int32_t(cell->payload));
      } else if (v->tag == TagVarFloat) {
        *out = floatOf(cell->payload);
      } else if (v->tag == TagVarText) {
        TextView t = cellText(cell);
        *out = textToReal(t.data, t.length);
      } else {
        *out = isBlockCellTag(cell->tag) && cell->payload ? 1.0f : 0.0f;
      }
      return 0;
    }
    case TagConstText: {
      TextView t;
      if (msgTextView(vm, int32_t(v->payload), &t) != 0) return -1;
      *out = textToReal(t.data, t.length);
      return 0;
    }
    case TagTempText: {
      uint32_t len = 0;
      const char* t = blockText(v->payload, &len);
      *out = t ? textToReal(t, len) : 0.0f;
      releaseOperand(v);
      v->tag = TagNone;
      return 0;
    }
    default:
      logOut(kErrRealType, vm, v->tag);
      return -1;
  }
}

// Numbers are formatted into the caller's scratch buffer, so the view lives only as long as
// scratch does; text views point into the arena or the message table. The operand is not consumed,
// and block references are rejected. A 32-byte scratch holds any "%d" (at most 11 characters) or
// float "%g" output.
int valueTextView(ScriptObject* vm, const TaggedValue* v, char* scratch, size_t scratchSize, TextView* out) {
  switch (v->tag) {
    case TagConstFloat:
      out->length = uint32_t(std::snprintf(scratch, scratchSize, "%g", double(floatOf(v->payload))));
      out->data = scratch;
      return 0;
    case TagConstInt:
    case TagConstLiteral:
      out->length = uint32_t(std::snprintf(scratch, scratchSize, "%d", int32_t(v->payload)));
      out->data = scratch;
      return 0;
    case TagVarInt:
    case TagVarFloat:
    case TagVarText: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell) return -1;
      if (v->tag == TagVarText) {
        *out = cellText(cell);
      } else if (v->tag == TagVarInt) {
        out->length = uint32_t(std::snprintf(scratch, scratchSize, "%d", int32_t(cell->payload)));
        out->data = scratch;
      } else {
        out->length = uint32_t(std::snprintf(scratch, scratchSize, "%g", double(floatOf(cell->payload))));
        out->data = scratch;
      }
      return 0;
    }
    case TagConstText:
      return msgTextView(vm, int32_t(v->payload), out);
    case TagTempText: {
      uint32_t len = 0;
      const char* t = blockText(v->payload, &len);
      *out = t ? TextView{t, len} : TextView{"", 0};
      return 0;
    }
    default:
      logOut(kErrStrType, vm, v->tag);
      return -1;
  }
}

int valueToStr(ScriptObject* vm, TaggedValue* v, char* buf, size_t size) {
  // Copies at most size - 1 bytes and always terminates, so with size 4 "hello" becomes "hel".
  // memmove tolerates a buffer that overlaps the source text.
  if (!buf || size == 0) {
    logOut(kErrStrBuffer, vm, 0);
    return -1;
  }
  char scratch[32];
  TextView t;
  if (valueTextView(vm, v, scratch, sizeof scratch, &t) != 0) return -1;
  size_t n = t.length < size - 1 ? t.length : size - 1;
  std::memmove(buf, t.data, n);
  buf[n] = 0;
  // The temporary is released only after the copy, because the view pointed into it.
  if (v->tag == TagTempText && v->payload) {
    releaseOperand(v);
    v->tag = TagNone;
  }
  return 0;
}

// Only text held in the arena gives a pointer. Numbers, message texts and blocks give null without
// logging, and the pointer carries no length bound.
const char* valueStrPtr(ScriptObject* vm, TaggedValue* v) {
  switch (v->tag) {
    case TagTempText:
      return static_cast<const char*>(arenaPtr(v->payload));
    case TagVarText: {
      TaggedValue* cell = varCell(vm, int32_t(v->payload));
      if (!cell || !isTextCellTag(cell->tag)) return nullptr;
      return static_cast<const char*>(arenaPtr(cell->payload));
    }
    case TagConstInt:
    case TagConstLiteral:
    case TagConstFloat:
    case TagVarInt:
    case TagVarFloat:
    case TagConstText:
    case TagVarBlock:
    case TagLocalBlock:
    case TagTempBlock:
      return nullptr;
    default:
      logOut(kErrStrType, vm, v->tag);
      return nullptr;
  }
}

// Copies a block operand into buf. An absent block gives size 0 and subTag 0. A block larger than
// cap is logged and nothing is copied, and a temp block is then left unreleased.
int takeMemValue(ScriptObject* vm, TaggedValue* v, void* buf, size_t cap, uint32_t* size, uint16_t* subTag) {
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  uint16_t sub = 0;
  bool have = false;
  if (v->tag == TagVarBlock) {
    TaggedValue* cell = varCell(vm, int32_t(v->payload));
    if (!cell) return -1;
    have = cellBlock(cell, &data, &n);
    if (have) sub = cell->aux;
  } else if (v->tag == TagLocalBlock || v->tag == TagTempBlock) {
    have = arenaSpan(v->payload, &data, &n);
    if (have) sub = v->aux;
  } else {
    logOut(kErrMemType, vm, v->tag);
    return -1;
  }
  if (!have) {
    n = 0;
    sub = 0;
  }
  if (n > cap) {
    logOut(kErrMemSize, vm, n);
    return -1;
  }
  if (n) std::memcpy(buf, data, n);
  *size = n;
  *subTag = sub;
  // Only a temp block is consumed; a variable or local block stays with its owner.
  if (v->tag == TagTempBlock) {
    releaseOperand(v);
    v->tag = TagNone;
  }
  return 0;
}

// ---- Value register ----------------------------------------------------------------------

void clearValue(ScriptObject* vm) {
  // The register owns only temp text and blocks. Other payloads are indices or constants and are
  // not freed, and the setters below overwrite them.
  TaggedValue* r = &vm->value;
  if (r->tag == TagTempText || r->tag == TagTempBlock) freePayload(r);
  r->tag = TagNone;
  r->aux = 0;
}

void setIntResult(ScriptObject* vm, int32_t n) {
  clearValue(vm);
  vm->value = {TagConstInt, 0, uint32_t(n)};
}

void setRealResult(ScriptObject* vm, float x) {
  clearValue(vm);
  vm->value = {TagConstFloat, 0, bitsOf(x)};
}

// The copy is made before clearValue, so text may point into the register's own current text. Null
// text becomes "". When the allocation fails, the register is left as TagNone with payload 0.
int setStrResultN(ScriptObject* vm, const char* text, uint32_t length) {
  if (!text) length = 0;
  uint32_t addr = newText(text ? text : "", length);
  clearValue(vm);
  vm->value.payload = 0;
  if (!addr) {
    logOut(kErrAllocStr, vm, length);
    return -1;
  }
  vm->value = {TagTempText, 0, addr};
  return 0;
}

int setStrResult(ScriptObject* vm, const char* text) {
  return setStrResultN(vm, text, text ? uint32_t(std::strlen(text)) : 0);
}

int setMemResult(ScriptObject* vm, const void* data, uint32_t size, uint16_t subTag) {
  // Null data yields an empty temp block at address 0, which valueTruthAny treats as false.
  if (!data) {
    clearValue(vm);
    vm->value = {TagTempBlock, subTag, 0};
    return 0;
  }
  uint32_t addr = newBlock(data, size);
  clearValue(vm);
  vm->value.payload = 0;
  if (!addr) {
    logOut(kErrAllocMem, vm, size);
    return -1;
  }
  vm->value = {TagTempBlock, subTag, addr};
  return 0;
}

int copyValue(ScriptObject* vm, const TaggedValue* v) {
  // Works on a local copy because v may be &vm->value, which clearValue would free. Text and block
  // sources get a fresh register-owned copy, so the result survives later release of the source,
  // and local text becomes TagTempText. Any other tag is copied as it is.
  TaggedValue src = *v;
  if (src.tag == TagVarText || src.tag == TagVarBlock) {
    TaggedValue* cell = varCell(vm, int32_t(src.payload));
    if (!cell) return -1;
    if (src.tag == TagVarText) {
      TextView t = cellText(cell);
      return setStrResultN(vm, t.data, t.length);
    }
    const uint8_t* data;
    uint32_t n;
    if (!cellBlock(cell, &data, &n)) return setMemResult(vm, nullptr, 0, 0);
    return setMemResult(vm, data, n, cell->aux);
  }
  if (src.tag == TagTempText || src.tag == TagLocalText) {
    uint32_t len = 0;
    const char* t = blockText(src.payload, &len);
    return setStrResultN(vm, t, len);
  }
  if (src.tag == TagTempBlock || src.tag == TagLocalBlock) {
    const uint8_t* data;
    uint32_t n;
    if (!arenaSpan(src.payload, &data, &n)) return setMemResult(vm, nullptr, 0, src.aux);
    return setMemResult(vm, data, n, src.aux);
  }
  clearValue(vm);
  vm->value = src;
  return 0;
}

// ---- Operand cells -----------------------------------------------------------------------

void setIntCell(TaggedValue* cell, int32_t n) {
  // Each operand setter releases the old owned payload before overwriting the cell.
  releaseOperand(cell);
  *cell = {TagConstInt, 0, uint32_t(n)};
}

void setRealCell(TaggedValue* cell, float x) {
  releaseOperand(cell);
  *cell = {TagConstFloat, 0, bitsOf(x)};
}

void setIntRefCell(TaggedValue* cell, int32_t index) {
  releaseOperand(cell);
  *cell = {TagVarInt, 0, uint32_t(index)};
}

void setRealRefCell(TaggedValue* cell, int32_t index) {
  releaseOperand(cell);
  *cell = {TagVarFloat, 0, uint32_t(index)};
}

int setStrCell(ScriptObject* vm, TaggedValue* cell, const char* text, uint32_t length) {
  uint32_t addr = newText(text, length);  // before the release: text may be the cell's own
  if (!addr) {
    logOut(kErrAllocStr, vm, length);
    return -1;
  }
  releaseOperand(cell);
  *cell = {TagTempText, 0, addr};
  return 0;
}

int setMemCell(ScriptObject* vm, TaggedValue* cell, const void* data, uint32_t size, uint16_t subTag) {
  // A size of 0 stores TagTempNone with no allocation; valueTruthAny counts TagTempNone as true.
  if (size == 0) {
    releaseOperand(cell);
    *cell = {TagTempNone, 0, 0};
    return 0;
  }
  uint32_t addr = newBlock(data, size);
  if (!addr) {
    logOut(kErrAllocMem, vm, size);
    return -1;
  }
  releaseOperand(cell);
  *cell = {TagTempBlock, subTag, addr};
  return 0;
}

int storeIntRef(ScriptObject* vm, const TaggedValue* ref, int32_t n) {
  TaggedValue* cell = varCell(vm, int32_t(ref->payload));
  if (!cell) return -1;
  // releaseCell drops whatever the variable owned before it is overwritten with a plain int.
  releaseCell(cell);
  *cell = {TagVarInt, 0, uint32_t(n)};
  return 0;
}

int storeRealRef(ScriptObject* vm, const TaggedValue* ref, float x) {
  TaggedValue* cell = varCell(vm, int32_t(ref->payload));
  if (!cell) return -1;
  releaseCell(cell);
  *cell = {TagVarFloat, 0, bitsOf(x)};
  return 0;
}

namespace {

// Stores an owned payload into a variable cell, releasing what it held.
void storeOwned(TaggedValue* cell, bool local, bool text, uint32_t addr, uint16_t subTag) {
  // The cell takes ownership of addr. local selects the Local tags, and only block cells keep a
  // subTag; text cells get aux 0.
  releaseCell(cell);
  if (text) {
    *cell = {local ? TagLocalText : TagVarText, 0, addr};
  } else {
    *cell = {local ? TagLocalBlock : TagVarBlock, subTag, addr};
  }
}

int storeTextCopy(ScriptObject* vm, TaggedValue* cell, bool local, const char* text, uint32_t length) {
  // Null text is stored as an empty string and its length is ignored.
  uint32_t addr = newText(text ? text : "", text ? length : 0);
  if (!addr) {
    logOut(kErrAllocStr, vm, length);
    return -1;
  }
  storeOwned(cell, local, true, addr, 0);
  return 0;
}

int storeBlockCopy(ScriptObject* vm, TaggedValue* cell, bool local, const void* data, uint32_t size,
                   uint16_t subTag) {
  uint32_t addr = newBlock(data, size);
  if (!addr) {
    logOut(kErrAllocMem, vm, size);
    return -1;
  }
  storeOwned(cell, local, false, addr, subTag);
  return 0;
}

}  // namespace

int assignStrVar(ScriptObject* vm, const TaggedValue* ref, const char* text, uint32_t length) {
  int32_t index = int32_t(ref->payload);
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  // A negative index marks a local, which gets the Local tag in storeOwned.
  return storeTextCopy(vm, cell, index < 0, text, length);
}

int assignMemVar(ScriptObject* vm, const TaggedValue* ref, const void* data, uint32_t size, uint16_t subTag) {
  int32_t index = int32_t(ref->payload);
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  return storeBlockCopy(vm, cell, index < 0, data, size, subTag);
}

// ---- Variables by index ------------------------------------------------------------------

int32_t getIntVar(ScriptObject* vm, int32_t index) {
  // Reads the raw payload whatever the tag holds, and a bad index gives 0, which cannot be told
  // apart from a stored 0.
  TaggedValue* cell = varCell(vm, index);
  return cell ? int32_t(cell->payload) : 0;
}

float getRealVar(ScriptObject* vm, int32_t index) {
  TaggedValue* cell = varCell(vm, index);
  return cell ? floatOf(cell->payload) : 0.0f;
}

int setIntVar(ScriptObject* vm, int32_t index, int32_t n, int32_t frameBase) {
  // Uses the caller's frameBase with element 0, not the current frame.
  TaggedValue* cell = varCellAt(vm, index, 0, frameBase);
  if (!cell) return -1;
  releaseCell(cell);
  *cell = {TagVarInt, 0, uint32_t(n)};
  return 0;
}

int clearVar(ScriptObject* vm, int32_t index) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  // The tag is left as releaseCell leaves it; only the payload is zeroed.
  releaseCell(cell);
  cell->payload = 0;
  return 0;
}

const char* getStrVar(ScriptObject* vm, int32_t index) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell || !isTextCellTag(cell->tag)) return nullptr;
  // The pointer is into the arena and lasts only until the variable is reassigned or released.
  return static_cast<const char*>(arenaPtr(cell->payload));
}

int setStrVar(ScriptObject* vm, int32_t index, const char* text) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  uint32_t len = text ? uint32_t(std::strlen(text)) : 0;
  return storeTextCopy(vm, cell, index < 0, text, len);
}

void* getMemVar(ScriptObject* vm, int32_t index) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return nullptr;
  // Locals accept any block cell tag, while globals accept only TagVarBlock or TagTempBlock.
  bool block = index < 0 ? isBlockCellTag(cell->tag) : (cell->tag == TagVarBlock || cell->tag == TagTempBlock);
  return block ? arenaPtr(cell->payload) : nullptr;
}

int setMemVarCopy(ScriptObject* vm, int32_t index, const void* data, uint32_t size, uint16_t subTag) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  return storeBlockCopy(vm, cell, index < 0, data, size, subTag);
}

int setMemVar(ScriptObject* vm, int32_t index, void* block, uint16_t subTag) {
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  // The block is adopted without a copy, so it must be an arena allocation for arenaAddr. The cell
  // is released before the null check, so a null block leaves the variable emptied and returns -1.
  releaseCell(cell);
  if (!block) return -1;
  storeOwned(cell, index < 0, false, arenaAddr(block), subTag);
  return 0;
}

// ---- Out-parameters ----------------------------------------------------------------------

int getVarIntAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, int32_t* out) {
  // element and frameBase select the cell exactly as in varCellAt; the raw payload is read
  // whatever the tag.
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  *out = int32_t(cell->payload);
  return 0;
}

int getVarRealAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, float* out) {
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  *out = floatOf(cell->payload);
  return 0;
}

int setVarIntAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, int32_t n) {
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  releaseCell(cell);
  *cell = {TagVarInt, 0, uint32_t(n)};
  return 0;
}

int setVarRealAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, float x) {
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  releaseCell(cell);
  *cell = {TagVarFloat, 0, bitsOf(x)};
  return 0;
}

int setVarStrAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, const char* text) {
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  // The text is copied before the release, and the cell is tagged TagVarText whatever the sign of
  // the index.
  uint32_t len = text ? uint32_t(std::strlen(text)) : 0;
  uint32_t addr = newText(text ? text : "", len);
  if (!addr) {
    logOut(kErrAllocStr, vm, len);
    return -1;
  }
  releaseCell(cell);
  *cell = {TagVarText, 0, addr};
  return 0;
}

int setVarMemAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, void* block) {
  TaggedValue* cell = varCellAt(vm, index, element, frameBase);
  if (!cell) return -1;
  releaseCell(cell);
  *cell = {index < 0 ? TagLocalBlock : TagVarBlock, 0, arenaAddr(block)};
  return 0;
}

// ---- Message texts -----------------------------------------------------------------------

int msgTextView(ScriptObject* vm, int32_t index, TextView* out) {
  // Table layout: word 0 holds the count n, and text i starts at word n plus the offset in word i,
  // with text 0 at word n. Example: n = 3 and word 1 = 5 put text 1 at word 8, byte 16. Bounds are
  // checked against the arena block that holds the table. A module without a readable table yields
  // the internal-error text with a 0 return.
  const void* table = vm->messages ? arenaPtr(vm->messages) : nullptr;
  const uint8_t* block = table ? static_cast<const uint8_t*>(arenaBlockOf(table)) : nullptr;
  if (!block) {
    // The module carries no readable table.
    logOut(kErrMsgTable, vm, index);
    *out = {kTextInternalError, uint32_t(std::strlen(kTextInternalError))};
    return 0;
  }
  if (!vm->code && linkModule(vm, vm->module) != 0) {
    dumpPcodeAround(vm);
    logOut(kErrMsgLoad, vm, vm->module);
    return -1;
  }
  const uint8_t* end = block + arenaBlockSize(block);
  const auto* words = static_cast<const uint8_t*>(table);
  // Only whole 16-bit words between the table and the block end count.
  size_t avail = size_t(end - words) / 2;  // table words inside the block
  uint16_t n = 0;
  if (avail >= 1) std::memcpy(&n, words, 2);
  // The index must be below both the declared count and the available words, so the offset word
  // read next lies inside the block.
  if (index < 0 || index >= n || size_t(index) >= avail) {
    logOut(kErrMsgIndex, vm, index);
    return -1;
  }
  uint32_t start = n;
  if (index > 0) {
    uint16_t off;
    std::memcpy(&off, words + 2 * size_t(index), 2);
    start += off;
  }
  // The start must fall inside the block, and strnlen then bounds the text by the bytes left after
  // it.
  if (size_t(start) * 2 >= size_t(end - words)) {
    logOut(kErrMsgIndex, vm, index);
    return -1;
  }
  const char* text = reinterpret_cast<const char*>(words + size_t(start) * 2);
  *out = {text, uint32_t(strnlen(text, size_t(end - words) - size_t(start) * 2))};
  return 0;
}

int getMsgText(ScriptObject* vm, int32_t index, char* buf, size_t size) {
  TextView t;
  int r = msgTextView(vm, index, &t);
  // An error passes through unchanged, and a missing or empty buffer still reports success once
  // the text is found.
  if (r != 0 || !buf || size == 0) return r;
  size_t n = t.length < size - 1 ? t.length : size - 1;
  std::memcpy(buf, t.data, n);
  buf[n] = 0;
  return 0;
}

// ---- Arguments and truth -----------------------------------------------------------------

int passArg(ScriptObject* vm, TaggedValue* arg, int32_t cellIndex) {
  // Fills the local cell at the absolute index cellIndex. Numbers pass by value, and variable
  // references are dereferenced, so the callee gets a copy rather than a reference. Text and
  // blocks get fresh temp copies the callee owns.
  TaggedValue* cell = localCellAt(vm, cellIndex);
  if (!cell) {
    logOut(kErrVarIndex, vm, cellIndex);
    return -1;
  }
  switch (arg->tag) {
    case TagConstFloat:
    case TagConstInt:
      releaseCell(cell);
      *cell = {arg->tag == TagConstFloat ? TagVarFloat : TagVarInt, 0, arg->payload};
      return 0;
    case TagVarFloat:
    case TagVarInt: {
      TaggedValue* var = varCell(vm, int32_t(arg->payload));
      if (!var) return -1;
      // The payload is read before the target is released, in case both indices resolve to the
      // same cell.
      uint32_t payload = var->payload;
      releaseCell(cell);
      *cell = {arg->tag, 0, payload};
      return 0;
    }
    case TagVarBlock:
    case TagLocalBlock:
    case TagTempBlock: {
      const uint8_t* data = nullptr;
      uint32_t n = 0;
      // A variable block takes its subTag from the variable cell; local and temp blocks keep the
      // argument's aux. A missing block passes as address 0.
      uint16_t sub = arg->aux;
      bool have;
      if (arg->tag == TagVarBlock) {
        TaggedValue* var = varCell(vm, int32_t(arg->payload));
        if (!var) return -1;
        have = cellBlock(var, &data, &n);
        sub = var->aux;
      } else {
        have = arenaSpan(arg->payload, &data, &n);
      }
      uint32_t addr = 0;
      if (have) {
        addr = newBlock(data, n);
        if (!addr) {
          logOut(kErrArgAlloc, vm, arg->tag);
          return -1;
        }
      }
      releaseCell(cell);
      *cell = {TagTempBlock, sub, addr};
      return 0;
    }
    case TagConstText:
    case TagVarText:
    case TagLocalText:
    case TagTempText: {
      TextView t{"", 0};
      if (arg->tag == TagConstText) {
        if (msgTextView(vm, int32_t(arg->payload), &t) != 0) return -1;
      } else if (arg->tag == TagVarText) {
        TaggedValue* var = varCell(vm, int32_t(arg->payload));
        if (!var) return -1;
        t = cellText(var);
      } else {
        uint32_t len = 0;
        const char* p = blockText(arg->payload, &len);
        if (p) t = {p, len};
      }
      // The copy is made before releaseCell so text from the same cell stays valid.
      uint32_t addr = newText(t.data, t.length);
      if (!addr) {
        logOut(kErrArgAlloc, vm, arg->tag);
        return -1;
      }
      releaseCell(cell);
      *cell = {TagTempText, 0, addr};
      return 0;
    }
    default:
      logOut(kErrArgType, vm, arg->tag);
      return -1;
  }
}

bool valueTruthAny(TaggedValue* v) {
  // Always consumes the operand. Floats use ==, so -0.0 is false and NaN is true. TagTempNone
  // counts as true, and references and unlisted tags count as false.
  bool t = false;
  switch (v->tag) {
    case TagConstInt:
      t = v->payload != 0;
      break;
    case TagConstFloat:
      t = !(floatOf(v->payload) == 0.0f);
      break;
    case TagTempText: {
      uint32_t len = 0;
      t = blockText(v->payload, &len) && len > 0;
      break;
    }
    case TagTempBlock:
      t = v->payload != 0;
      break;
    case TagTempNone:
      t = true;
      break;
    default:
      break;
  }
  releaseOperand(v);
  return t;
}

int32_t truncToInt(float x) {
  // The negated range test also sends NaN to INT32_MIN. 2147483648.0f is excluded because it does
  // not fit int32, while -2147483648.0f itself converts exactly.
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  return int32_t(x);
}
