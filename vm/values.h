// Tagged values and variables: conversions, the value register and operand-cell setters,
// global and local variable access, the out-parameter accessors, message texts and argument
// passing. Texts and blocks owned by values are arena blocks; every variable index, element
// and address a script supplies is checked before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "tagged_value.h"

// Error texts of the value model.
inline constexpr const char* kErrIntType = "\x90\xAE\x90\x94\x92l\x8C^\xB4\xD7\xB0$%X"; // "整数値型ｴﾗｰ$%X"
inline constexpr const char* kErrRealType = "\x8E\xC0\x90\x94\x92l\x8C^\xB4\xD7\xB0$%X"; // "実数値型ｴﾗｰ$%X"
inline constexpr const char* kErrStrType = "\x95\xB6\x8E\x9A\x97\xF1\x8C^\xB4\xD7\xB0$%X"; // "文字列型ｴﾗｰ$%X"
inline constexpr const char* kErrStrBuffer = "\x95\xB6\x8E\x9A/\x93\xE0\x95\x94\xB4\xD7\xB0"; // "文字/内部ｴﾗｰ"
inline constexpr const char* kErrMemType = "\x8D\\\x91\xA2\x91\xCC\x8C^\xB4\xD7\xB0$%X"; // "構造体型ｴﾗｰ$%X"
inline constexpr const char* kErrAllocStr = "\xD2\xD3\xD8\x8Am\x95\xDB\xB4\xD7\xB0(%d"; // "ﾒﾓﾘ確保ｴﾗｰ(%d"
inline constexpr const char* kErrAllocMem = "\xD2\xD3\xD8\x8Am\x95\xDB\xB4\xD7\xB0st(%d"; // "ﾒﾓﾘ確保ｴﾗｰst(%d"
inline constexpr const char* kErrArgAlloc = "\x88\xF8\x90\x94\xD2\xD3\xD8\xB4\xD7\xB0$%X"; // "引数ﾒﾓﾘｴﾗｰ$%X"
inline constexpr const char* kErrArgType = "\x88\xF8\x90\x94\x8C^\xB4\xD7\xB0$%X"; // "引数型ｴﾗｰ$%X"
inline constexpr const char* kErrMsgTable = "\x93\xE0\x95\x94\xB4\xD7\xB0:msgTbl:idx$%d"; // "内部ｴﾗｰ:msgTbl:idx$%d"
inline constexpr const char* kErrMsgLoad = "\x93\xE0\x95\x94\xB4\xD7\xB0:loadModuleFile(%d"; // "内部ｴﾗｰ:loadModuleFile(%d"
inline constexpr const char* kTextInternalError = "<<\x93\xE0\x95\x94\xB4\xD7\xB0>>"; // "<<内部ｴﾗｰ>>"
// Checks of script-supplied indexes.
inline constexpr const char* kErrVarIndex = "\x95\xCF\x90\x94\x94\xD4\x8D\x86\xB4\xD7\xB0(%d"; // "変数番号ｴﾗｰ(%d"
inline constexpr const char* kErrMsgIndex = "\xD2\xAF\xBE\xB0\xBC\xDE\x94\xD4\x8D\x86\xB4\xD7\xB0(%d"; // "ﾒｯｾｰｼﾞ番号ｴﾗｰ(%d"
inline constexpr const char* kErrMemSize = "\x8D\\\x91\xA2\x91\xCC\xBB\xB2\xBD\xDE\xB4\xD7\xB0(%d"; // "構造体ｻｲｽﾞｴﾗｰ(%d"

// Tag classes.
inline bool isOwningCellTag(uint16_t tag) {
  return tag == TagVarText || tag == TagLocalText || tag == TagTempText || tag == TagVarBlock ||
         tag == TagLocalBlock || tag == TagTempBlock;
}
inline bool isTextCellTag(uint16_t tag) { return tag == TagVarText || tag == TagLocalText || tag == TagTempText; }
inline bool isBlockCellTag(uint16_t tag) {
  return tag == TagVarBlock || tag == TagLocalBlock || tag == TagTempBlock;
}
inline bool isReferenceTag(uint16_t tag) {
  return tag == TagVarInt || tag == TagVarFloat || tag == TagVarText || tag == TagVarBlock;
}

// The project record and table sizes of the running engine (null / 0 without one).
inline ProjectInfo* currentProject() {
  if (!objectTable || !objectTable->moduleTable) return nullptr;
  return static_cast<ProjectInfo*>(arenaPtr(objectTable->moduleTable));
}
inline int32_t globalCount() {
  ProjectInfo* p = currentProject();
  return p && objectTable->globalTable && p->globalCount > 0 ? p->globalCount : 0;
}
inline int32_t localCount() {
  ProjectInfo* p = currentProject();
  return p && p->localCount > 0 ? p->localCount : 0;
}

// Cells. globalCell and localCellAt return null for an index outside the table (no log);
// varCell resolves a variable index of the current frame (negative = local) and logs a bad one.
inline TaggedValue* globalCell(int32_t index) {
  if (index < 0 || index >= globalCount()) return nullptr;
  return static_cast<TaggedValue*>(arenaPtr(objectTable->globalTable)) + index;
}
inline TaggedValue* localCellAt(const ScriptObject* vm, int32_t cell) {
  if (!vm->locals || cell < 0 || cell >= localCount()) return nullptr;
  return static_cast<TaggedValue*>(arenaPtr(vm->locals)) + cell;
}
// The cell a variable index of the current frame names, or null (no log).
inline TaggedValue* findVarCell(const ScriptObject* vm, int32_t index) {
  if (index >= 0) return globalCell(index);
  int64_t c = int64_t(vm->frameBase) + index;
  return c >= 0 && c <= INT32_MAX ? localCellAt(vm, int32_t(c)) : nullptr;
}
// Cell (frame base + index - element) for a local, (index + element) for a global; logs a bad one.
TaggedValue* varCellAt(const ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase);
inline TaggedValue* varCell(const ScriptObject* vm, int32_t index) {
  TaggedValue* cell = findVarCell(vm, index);
  return cell ? cell : varCellAt(vm, index, 0, vm->frameBase);
}

// Owned payloads. releaseCell frees a variable cell's text or block; releaseOperand frees an
// operand's or the value register's temporary text or block. Both leave the tag and zero the
// payload of an owning tag. freeOwnedPayload does the freeing for a tag already known to own.
void freeOwnedPayload(TaggedValue* v);
inline void releaseCell(TaggedValue* cell) {
  if (isOwningCellTag(cell->tag)) freeOwnedPayload(cell);
}
inline void releaseOperand(TaggedValue* v) {
  if (v->tag == TagTempText || v->tag == TagTempBlock) freeOwnedPayload(v);
}

// A text or block held in the arena: pointer and size, or false for 0 or a foreign address.
bool arenaSpan(uint32_t addr, const uint8_t** data, uint32_t* size);
// A text block's text: pointer and length up to its NUL or the block's end; null when none.
const char* blockText(uint32_t addr, uint32_t* length);

// Conversions (each takes the machine for local lookups and logs).
int valueToIntAny(ScriptObject* vm, TaggedValue* v, int32_t* out);
inline int valueToInt(ScriptObject* vm, TaggedValue* v, int32_t* out) {
  if (v->tag == TagConstInt) {
    *out = int32_t(v->payload);
    return 0;
  }
  return valueToIntAny(vm, v, out);
}
int valueToReal(ScriptObject* vm, TaggedValue* v, float* out);
// Copies at most size - 1 bytes and a NUL into buf; a longer text is cut.
int valueToStr(ScriptObject* vm, TaggedValue* v, char* buf, size_t size);
const char* valueStrPtr(ScriptObject* vm, TaggedValue* v);
// Copies the block into buf (capacity cap); a block larger than cap is refused.
int takeMemValue(ScriptObject* vm, TaggedValue* v, void* buf, size_t cap, uint32_t* size, uint16_t* subTag);

// A view of the text a value converts to, without copying: numbers are printed into scratch
// (at least 32 bytes). A "~s" is not consumed; the caller releases it. 0 / -1 (logged).
struct TextView {
  const char* data;
  uint32_t length;
};
int valueTextView(ScriptObject* vm, const TaggedValue* v, char* scratch, size_t scratchSize, TextView* out);

// Value register setters.
void clearValue(ScriptObject* vm);
void setIntResult(ScriptObject* vm, int32_t n);
void setRealResult(ScriptObject* vm, float x);
int setStrResult(ScriptObject* vm, const char* text);
int setStrResultN(ScriptObject* vm, const char* text, uint32_t length);
int setMemResult(ScriptObject* vm, const void* data, uint32_t size, uint16_t subTag);
int copyValue(ScriptObject* vm, const TaggedValue* v);

// New arena texts and blocks (null on failure, nothing logged).
uint32_t newText(const char* text, uint32_t length);
uint32_t newBlock(const void* data, uint32_t size);

// Operand cell setters (the cell's own temporary is released first).
void setIntCell(TaggedValue* cell, int32_t n);
void setRealCell(TaggedValue* cell, float x);
void setIntRefCell(TaggedValue* cell, int32_t index);
void setRealRefCell(TaggedValue* cell, int32_t index);
int setStrCell(ScriptObject* vm, TaggedValue* cell, const char* text, uint32_t length);
int setMemCell(ScriptObject* vm, TaggedValue* cell, const void* data, uint32_t size, uint16_t subTag);
// Writes into the variable named by a "$i" or "$f" reference cell.
int storeIntRef(ScriptObject* vm, const TaggedValue* ref, int32_t n);
int storeRealRef(ScriptObject* vm, const TaggedValue* ref, float x);
// Stores a copy of a text or block into the variable named by a reference cell.
int assignStrVar(ScriptObject* vm, const TaggedValue* ref, const char* text, uint32_t length);
int assignMemVar(ScriptObject* vm, const TaggedValue* ref, const void* data, uint32_t size, uint16_t subTag);

// Variable access by index (negative = local of the current frame). The getters give 0 for a
// bad index (logged); the setters return 0 / -1.
int32_t getIntVar(ScriptObject* vm, int32_t index);
float getRealVar(ScriptObject* vm, int32_t index);
int setIntVar(ScriptObject* vm, int32_t index, int32_t n, int32_t frameBase);
int clearVar(ScriptObject* vm, int32_t index);
const char* getStrVar(ScriptObject* vm, int32_t index);
int setStrVar(ScriptObject* vm, int32_t index, const char* text);
void* getMemVar(ScriptObject* vm, int32_t index);
int setMemVarCopy(ScriptObject* vm, int32_t index, const void* data, uint32_t size, uint16_t subTag);
int setMemVar(ScriptObject* vm, int32_t index, void* block, uint16_t subTag);

// Out-parameter accessors (index, element and frame base from a reference number).
int getVarIntAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, int32_t* out);
int getVarRealAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, float* out);
int setVarIntAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, int32_t n);
int setVarRealAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, float x);
int setVarStrAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, const char* text);
int setVarMemAt(ScriptObject* vm, int32_t index, int32_t element, int32_t frameBase, void* block);

// Reference numbers: low 16 bits the index, high 16 bits the frame base of a local.
inline int32_t refIndex(int32_t ref) { return int16_t(uint16_t(ref & 0xFFFF)); }
inline int32_t refFrameBase(int32_t ref) { return int32_t(uint32_t(ref) >> 16); }

// Message text i of the machine's module: pointer into the table and its length. -1 when the
// index or the table is bad (logged).
int msgTextView(ScriptObject* vm, int32_t index, TextView* out);
// Copies message text i into buf (cut to size - 1 bytes).
int getMsgText(ScriptObject* vm, int32_t index, char* buf, size_t size);

// Stores one evaluated argument into local cell `cell` of the callee.
int passArg(ScriptObject* vm, TaggedValue* arg, int32_t cell);

// Truth of an evaluated value; the value is released.
bool valueTruthAny(TaggedValue* v);
inline bool valueTruth(TaggedValue* v) {
  if (v->tag == TagConstInt) return v->payload != 0;
  return valueTruthAny(v);
}

// float to int32, truncating toward zero; NaN and values outside the range give INT_MIN.
int32_t truncToInt(float x);
