/*
 * Saves the engine's running state to bytes or a file and restores it: the object table header,
 * every used slot's machine (value register, interpreter range, local cells, actor range, current
 * object), the global cells, the quick calls, two spare words and the user-memory block. PutFields
 * and GetFields drive the same field walkers, so writing and reading take the fields in one order.
 * Decoding reads the whole file into a Staging record and checks it before anything running is
 * touched. Only a file that passes every check is applied: old cells are released, the staged
 * blocks are handed over and module pointers are relinked.
 */
#include "vm/snapshot.h"

#include <bit>
#include <initializer_list>
#include <cstring>
#include <memory>

#include "ground/file_util.h"
#include "ground/log.h"
#include "platform/arena.h"
#include "platform/path.h"
#include "project.h"
#include "script_object.h"
#include "vm/interpreter.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/values.h"

// Arena address of the user-memory block, 0 for none; snapshots and saveUserMem write it, and
// loads replace it.
uint32_t userMemory = 0;

// Frees the block and zeroes the address, so the next load can install its own block.
void freeUserMem() {
  if (userMemory) arenaFree(arenaPtr(userMemory));
  userMemory = 0;
}

// Writes the buffered bytes and empties the buffer; a short write sets failed, which saveObjects
// turns into -1. Without a file the bytes stay in out.
void SnapWriter::flush() {
  if (file < 0 || out->empty()) return;
  if (fileWrite(file, out->data(), uint32_t(out->size())) != int64_t(out->size())) failed = true;
  out->clear();
}

namespace {

// Field walkers shared by writing and reading: the writer's and the reader's visitors take
// each field in file order, so the two directions cannot drift apart.
struct PutFields {
  // Every field goes out as one 32-bit word; floats go by bit pattern, so they come back exactly.
  SnapWriter* w;
  void i32(int32_t& v) { w->u32(uint32_t(v)); }
  void u32(uint32_t& v) { w->u32(v); }
  void f32(float& v) { w->u32(std::bit_cast<uint32_t>(v)); }
  void bytes(uint8_t* p, size_t n) { w->bytes(p, n); }
};

// Single reads are not checked here; readSnapshot tests r->ok after each walk.
struct GetFields {
  SnapReader* r;
  void i32(int32_t& v) { r->i32(&v); }
  void u32(uint32_t& v) { r->u32(&v); }
  void f32(float& v) {
    uint32_t b = 0;
    r->u32(&b);
    v = std::bit_cast<float>(b);
  }
  void bytes(uint8_t* p, size_t n) { r->take(p, n); }
};

// The header walk serves both ObjectTable (writing) and TableHeader (reading), so the two types
// must keep the same field names.
template <class T, class F>
void visitHeader(T& t, F& f) {
  f.i32(t.unused0);
  f.i32(t.focusSlot);
  f.i32(t.scratch);
  f.i32(t.liveCount);
  f.i32(t.objectLimit);
  f.i32(t.pendingKills);
  f.i32(t.pendingActivations);
  f.u32(t.flags);
  f.i32(t.userWord);
  for (int32_t& u : t.unused) f.i32(u);
  f.i32(t.schedulerCalls);
}

// Machine bytes 8-3119: the interpreter state.
template <class F>
void visitFirstRange(ScriptObject& o, F& f) {
  f.i32(o.ipDepth);
  f.i32(o.module);
  f.i32(o.pc);
  f.i32(o.kind);
  f.i32(o.blockFlag);
  f.i32(o.argc);
  // Every frame of the stack is walked, not only ipDepth of them, so each machine record has a
  // fixed size.
  for (IpFrame& fr : o.ipStack) {
    f.i32(fr.module);
    f.i32(fr.pc);
    f.i32(fr.kind);
    f.i32(fr.blockFlag);
    f.i32(fr.argc);
  }
  // Addresses of the writing process: they are read back but applySnapshot zeroes them and relinks
  // from the module index.
  f.u32(o.code);
  f.u32(o.messages);
  f.i32(o.frameBase);
  f.i32(o.frameDepth);
  for (int32_t& s : o.frameSizes) f.i32(s);
}

template <class F>
void visitSprite(SpriteParams& s, F& f) {
  SpriteMain& m = s.main;
  // The float fields in file order, each as its bit pattern; uv and vertex follow as raw bytes.
  for (float* v : {&m.x, &m.y, &m.z, &m.sx, &m.sy, &m.ox, &m.oy, &m.r, &m.rx, &m.ry}) f.f32(*v);
  f.i32(m.opt);
  for (int32_t& c : m.col) f.i32(c);
  f.i32(m.reserved);
  f.i32(m.lv);
  f.bytes(s.uv, sizeof s.uv);
  f.bytes(s.vertex, sizeof s.vertex);
  for (int32_t* v : {&s.flags, &s.pX, &s.pY, &s.pColor, &s.expHi, &s.expLo, &s.reserved}) f.i32(*v);
}

// Machine bytes 3124-9663: the actor state.
template <class F>
void visitSecondRange(ScriptObject& o, F& f) {
  f.i32(o.showPage);
  f.i32(o.drawPage);
  f.i32(o.id);
  f.u32(o.yieldFlags);
  f.i32(o.cellNo);
  f.i32(o.imageNo);
  f.i32(o.cacheCell);
  f.i32(o.cacheSubImage);
  f.i32(o.wait);
  for (int32_t& u : o.user) f.i32(u);
  f.i32(o.attribute);
  f.i32(o.chainStart);
  visitSprite(o.sprite, f);
  for (float& v : o.velocity) f.f32(v);
  for (float& v : o.accel) f.f32(v);
  f.i32(o.queuePage);
  // All kAnimKeys keys are walked, whatever keysAdded says.
  for (AnimKey& k : o.keys) {
    f.i32(k.duration);
    f.i32(k.cell);
    f.i32(k.imageNo);
    visitSprite(k.sprite, f);
  }
  f.i32(o.keyIndex);
  f.i32(o.keysAdded);
  f.i32(o.keysActive);
  f.i32(o.keyCountdown);
  f.u32(o.keyFieldMask);
  for (int32_t& p : o.params) f.i32(p);
  f.i32(o.entryPc);
  f.i32(o.entryModule);
  f.i32(o.parentId);
  f.i32(o.parentSlot);
  f.i32(o.shapeRef);
}

// readValues refuses a cell whose tag is not listed here.
bool isKnownTag(uint16_t tag) {
  switch (tag) {
    case TagNone:
    case TagConstInt:
    case TagConstLiteral:
    case TagConstFloat:
    case TagConstText:
    case TagVarInt:
    case TagVarFloat:
    case TagVarText:
    case TagVarBlock:
    case TagLocalText:
    case TagLocalBlock:
    case TagLocalFloat:
    case TagTempText:
    case TagTempBlock:
    case TagTempNone:
      return true;
    default:
      return false;
  }
}

// Blocks whose bytes only mean something inside the process that made them.
bool isProcessBlock(uint16_t subTag) { return subTag == BlockScriptLock || subTag == BlockFindData; }

// Block sub-tags a file may hold. The two process blocks are accepted only with size 0, because
// they are written without their bytes.
bool isKnownSubTag(uint16_t subTag) {
  return subTag == BlockPlain || subTag == BlockScriptThread || subTag == BlockButtonSet ||
         subTag == BlockMessageWindow || isProcessBlock(subTag);
}

// Cells whose payload is an arena address of bytes; they are written as a size and the bytes
// instead of the payload word.
bool ownsBytes(uint16_t tag) { return isTextCellTag(tag) || isBlockCellTag(tag); }

// The bytes a text or block cell owns: a text up to its NUL, a block whole.
void ownedBytes(const TaggedValue& v, const uint8_t** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  // A text whose block gives no text is written with size 0 and comes back with payload 0.
  if (isTextCellTag(v.tag)) {
    uint32_t length = 0;
    const char* text = blockText(v.payload, &length);
    if (text) {
      *data = reinterpret_cast<const uint8_t*>(text);
      *size = length;
    }
    return;
  }
  // Lock and find-data blocks are written empty and come back with payload 0.
  if (isProcessBlock(v.aux)) return;
  arenaSpan(v.payload, data, size);
}

}  // namespace

// Writes a presence word (1, or 0 with nothing after it for null cells), then for each cell its
// tag, its aux and either the payload word or a size and that many bytes. An integer cell takes 8
// bytes. Returns the count written, 0 for null.
int writeValues(const TaggedValue* cells, int32_t count, SnapWriter* w) {
  if (!cells) {
    w->u32(0);
    return 0;
  }
  w->u32(1);
  for (int32_t i = 0; i < count; ++i) {
    const TaggedValue& v = cells[i];
    w->u16(v.tag);
    w->u16(v.aux);
    if (!ownsBytes(v.tag)) {
      w->u32(v.payload);
      continue;
    }
    const uint8_t* data;
    uint32_t size;
    ownedBytes(v, &data, &size);
    w->u32(size);
    if (size) w->bytes(data, size);
  }
  return count;
}

// Frees the blocks of the first count cells and zeroes their payloads, so a later release of the
// same cells frees nothing twice.
void freeReadValues(TaggedValue* cells, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (ownsBytes(cells[i].tag) && cells[i].payload) arenaFree(arenaPtr(cells[i].payload));
    cells[i].payload = 0;
  }
}

// Reads what writeValues wrote. 0 with *present false when the file has no cells; count when it
// has them; -1 when data is short or malformed. On -1 the cells read so far are freed.
int readValues(int32_t count, SnapReader* r, TaggedValue* cells, bool* present) {
  uint32_t presence;
  *present = false;
  if (!r->u32(&presence)) return -1;
  if (presence == 0) return 0;
  // A file that has cells for an array this process does not have (null cells) is refused.
  if (!cells || count < 0) return -1;
  *present = true;
  for (int32_t i = 0; i < count; ++i) {
    TaggedValue v{};
    // For byte-owning cells the third word is the byte count, not a payload.
    if (!r->u16(&v.tag) || !r->u16(&v.aux) || !r->u32(&v.payload) || !isKnownTag(v.tag)) {
      freeReadValues(cells, i);
      return -1;
    }
    if (ownsBytes(v.tag)) {
      uint32_t size = v.payload;
      bool block = isBlockCellTag(v.tag);
      // Sizes are checked against what the file still holds before anything is allocated.
      bool bad = size > r->left || (block && !isKnownSubTag(v.aux)) || (block && isProcessBlock(v.aux) && size) ||
                 (block && v.aux == BlockScriptThread && size && size != kScriptThreadSize);
      if (bad) {
        freeReadValues(cells, i);
        return -1;
      }
      v.payload = 0;
      if (size) {
        // A text gets one byte beyond its stored bytes; a block gets exactly its size.
        auto* p = static_cast<uint8_t*>(arenaAlloc(block ? size : size_t(size) + 1));
        if (!p) {
          freeReadValues(cells, i);
          return -1;
        }
        // The size was checked against r->left above, so the whole span is there.
        r->take(p, size);
        // A thread block comes back as the image of a machine whose thread has ended: no handle,
        // and none of the addresses it held in the process that wrote it.
        if (block && v.aux == BlockScriptThread) {
          auto* m = reinterpret_cast<ScriptObject*>(p);
          m->value = TaggedValue{};
          m->code = 0;
          m->messages = 0;
          m->locals = 0;
          m->currentObject = 0;
          std::memset(p + kScriptThreadHandleOffset, 0, 4);
        }
        v.payload = arenaAddr(p);
      }
    }
    // Cells that own nothing keep the payload word as it was read.
    cells[i] = v;
  }
  return count;
}

// ---- Encoding ------------------------------------------------------------------------------

bool encodeSnapshot(std::vector<uint8_t>* out, int32_t lastRandomWord) {
  // Encodes into out through a writer built on that vector.
  SnapWriter w{out};
  return encodeSnapshot(&w, lastRandomWord);
}

// Returns false only when no object table is installed; write failures show in the writer's failed
// flag. After the header, the layout is: per slot a used byte and its record, then globals,
// quick-call pairs, the spare word, the random word, then user memory as a size and bytes.
bool encodeSnapshot(SnapWriter* writer, int32_t lastRandomWord) {
  ObjectTable* t = objectTable;
  if (!t) return false;
  SnapWriter& w = *writer;
  PutFields put{&w};
  visitHeader(*t, put);
  const int32_t locals = localCount();
  for (int i = 0; i < kObjectSlots; ++i) {
    ScriptObject& o = t->slots[i];
    // A free slot is a single 0 byte.
    if (o.id == 0) {
      w.u8(0);
      continue;
    }
    w.u8(1);
    writeValues(&o.value, 1, &w);
    visitFirstRange(o, put);
    // A slot without a local array writes presence 0, and a reader with an array keeps its own
    // cells zeroed.
    writeValues(o.locals ? static_cast<const TaggedValue*>(arenaPtr(o.locals)) : nullptr, locals, &w);
    visitSecondRange(o, put);
    // currentObject as a slot index; one outside the table (a block) or in slot 0 as 0.
    int32_t current = 0;
    if (o.currentObject) {
      const ScriptObject* c = static_cast<const ScriptObject*>(arenaPtr(o.currentObject));
      if (c >= &t->slots[0] && c < &t->slots[kObjectSlots]) {
        // Slot 0 and any address inside the table that is not slot 1 or above both encode as 0. A
        // machine pointing at slots[5] writes 5, and this reads back as &slots[5].
        int32_t index = slotIndex(c);
        if (index > 0) current = index;
      }
    }
    w.u32(uint32_t(current));
  }
  const int32_t globals = globalCount();
  // Globals as globalCount cells, or presence 0 when there are none.
  writeValues(globals ? static_cast<const TaggedValue*>(arenaPtr(t->globalTable)) : nullptr, globals, &w);
  for (const QuickCall& q : t->quickCalls) {
    w.u16(q.module);
    w.u16(q.pc);
  }
  w.u32(uint32_t(t->spare));
  w.u32(uint32_t(lastRandomWord));
  const uint8_t* mem = nullptr;
  uint32_t memSize = 0;
  // Memory size 0 when no user block exists.
  if (userMemory) arenaSpan(userMemory, &mem, &memSize);
  w.u32(memSize);
  if (memSize) w.bytes(mem, memSize);
  return true;
}

// ---- Decoding ------------------------------------------------------------------------------

namespace {

// Reasons a snapshot is refused, logged with kErrSnapshotField.
enum SnapField : int {
  // Numbering starts at 1, so readSnapshot can return 0 for an accepted file.
  FieldTruncated = 1,
  FieldHeader,
  FieldUsedByte,
  FieldValueRegister,
  FieldIpDepth,
  FieldModule,
  FieldPosition,
  FieldFrameKind,
  FieldArgCount,
  FieldFrames,
  FieldLocals,
  FieldActor,
  FieldCurrentObject,
  FieldGlobals,
  FieldQuickCalls,
  FieldUserMemory,
  FieldCounts,
  FieldTrailing,
  FieldNoMemory,
};

// One slot as read. image is value-initialized, and only its two ranges are filled from the file;
// current is a slot index, 0 for none.
struct StagedSlot {
  bool used = false;
  TaggedValue value{};
  bool valuePresent = false;
  bool localsPresent = false;
  int32_t current = 0;
  std::unique_ptr<ScriptObject> image;  // used slots: the machine ranges as read
  std::vector<TaggedValue> locals;      // used slots with a local array: localCount cells
};

// Everything a snapshot holds, read and checked before the running state is touched.
// The object table's header fields.
struct TableHeader {
  // The header fields that visitHeader fills when reading, named as in ObjectTable.
  int32_t unused0, focusSlot, scratch, liveCount, objectLimit, pendingKills, pendingActivations;
  uint32_t flags;
  int32_t userWord;
  int32_t unused[4];
  int32_t schedulerCalls;
};

// Owns every arena block read from the file until applySnapshot hands them over. The destructor
// releases them, so a refused file leaves nothing allocated. disown empties the record first, and
// then release frees nothing.
struct Staging {
  TableHeader header{};
  std::vector<StagedSlot> slots = std::vector<StagedSlot>(kObjectSlots);
  std::vector<TaggedValue> globals;
  bool globalsPresent = false;
  QuickCall quickCalls[kQuickCalls]{};
  int32_t spare = 0;
  int32_t lastRandom = 0;
  uint32_t userMem = 0;  // arena block, 0 for none
  bool userMemSet = false;
  int32_t localCount = 0;

  ~Staging() { release(); }
  // Frees what was allocated for a refused file.
  void release() {
    for (StagedSlot& s : slots) {
      if (s.valuePresent) freeReadValues(&s.value, 1);
      s.valuePresent = false;
      freeReadValues(s.locals.data(), int32_t(s.locals.size()));
    }
    freeReadValues(globals.data(), int32_t(globals.size()));
    if (userMem) arenaFree(arenaPtr(userMem));
    userMem = 0;
  }
  // After the state took the blocks over.
  void disown() {
    for (StagedSlot& s : slots) {
      s.valuePresent = false;
      s.locals.clear();
    }
    globals.clear();
    userMem = 0;
  }
};

// 0 and the listed frame kinds are the values a machine or frame may hold.
bool isFrameKind(int32_t k) {
  return k == 0 || k == FrameCall || k == FrameCallLocal || k == FrameCallExpr || k == FrameWhile || k == FrameFor ||
         k == FrameSwitch;
}

// Code words of loaded module m, or -1 when it cannot be loaded.
int32_t moduleLength(int32_t m) {
  // Loads the module if needed and reads its length from the first two code bytes, low byte first:
  // bytes 0x10 0x02 give 528.
  ProjectInfo* p = currentProject();
  if (!p || m < 0 || m >= p->moduleCount) return -1;
  if (loadModuleFile(m) < 0) return -1;
  uint32_t addr = p->modules[m].code;
  if (!addr) return -1;
  const auto* b = static_cast<const uint8_t*>(arenaPtr(addr));
  return int32_t(b[0] | (b[1] << 8));
}

// A module and position that a machine may run from.
bool validPosition(int32_t module, int32_t pc) {
  // pc may equal the length, the position just past the last word.
  int32_t length = moduleLength(module);
  return length >= 0 && pc >= 0 && pc <= length;
}

// Returns the first failing SnapField, 0 for a machine that passes. Only the ipDepth frames in use
// are checked; locals-related bounds use this process's local count.
int checkMachine(const ScriptObject& o, int32_t localCount) {
  if (o.ipDepth < 0 || o.ipDepth >= kIpStackSize) return FieldIpDepth;
  if (o.module != -1 && !validPosition(o.module, o.pc)) return FieldModule;
  if (!isFrameKind(o.kind)) return FieldFrameKind;
  if (o.argc < 0 || o.argc > kMaxObjectArgs) return FieldArgCount;
  if (o.blockFlag != 0 && o.blockFlag != 1) return FieldFrames;
  for (int32_t i = 0; i < o.ipDepth; ++i) {
    const IpFrame& f = o.ipStack[i];
    // The bottom frame of a script run holds the idle position (module -1).
    if (f.module != -1 && !validPosition(f.module, f.pc)) return FieldPosition;
    if (!isFrameKind(f.kind)) return FieldFrameKind;
    if (f.argc < 0 || f.argc > kMaxObjectArgs) return FieldArgCount;
    if (f.blockFlag != 0 && f.blockFlag != 1) return FieldFrames;
  }
  // frameBase may equal localCount (an empty frame at the end); each used frame size must lie
  // within 0..localCount.
  if (o.frameDepth < 0 || o.frameDepth >= kIpStackSize) return FieldFrames;
  if (o.frameBase < 0 || o.frameBase > localCount) return FieldFrames;
  for (int32_t i = 0; i < o.frameDepth; ++i) {
    if (o.frameSizes[i] < 0 || o.frameSizes[i] > localCount) return FieldFrames;
  }
  if (o.keysAdded < 0 || o.keysAdded > kAnimKeys || o.keysActive < 0 || o.keysActive > kAnimKeys ||
      o.keyIndex < 0 || o.keyIndex >= kAnimKeys || o.chainStart < 0 || o.chainStart >= kAnimKeys)
    return FieldActor;
  return 0;
}

// Reads and checks in file order and returns the first reason, or 0. The only outside effect is
// the loading of modules named by positions. A read that runs out is reported as FieldTruncated
// rather than as the field being read.
int readSnapshot(SnapReader* r, Staging* s) {
  ObjectTable* t = objectTable;
  GetFields get{r};
  visitHeader(s->header, get);
  if (!r->ok) return FieldTruncated;
  // focusSlot -1 means no focus; the limit and the counts must fit the slot table.
  if (s->header.objectLimit < 1 || s->header.objectLimit > kObjectSlots) return FieldHeader;
  if (s->header.focusSlot < -1 || s->header.focusSlot >= kObjectSlots) return FieldHeader;
  if (s->header.liveCount < 1 || s->header.liveCount > kObjectSlots || s->header.pendingKills < 0 ||
      s->header.pendingKills >= kObjectSlots || s->header.pendingActivations < 0 ||
      s->header.pendingActivations >= kObjectSlots)
    return FieldCounts;

  s->localCount = localCount();
  int32_t live = 0, dying = 0, pending = 0;
  for (int i = 0; i < kObjectSlots; ++i) {
    StagedSlot& slot = s->slots[i];
    uint8_t used;
    if (!r->u8(&used)) return FieldTruncated;
    if (used > 1) return FieldUsedByte;
    if (!used) continue;
    slot.used = true;
    // r->ok separates a short file (truncated) from content that readValues refused.
    if (readValues(1, r, &slot.value, &slot.valuePresent) < 0) return r->ok ? FieldValueRegister : FieldTruncated;
    slot.image = std::make_unique<ScriptObject>();
    ScriptObject& o = *slot.image;
    visitFirstRange(o, get);
    if (!r->ok) return FieldTruncated;
    // Locals go into the slot's own array, which must exist whenever the file has them.
    const uint32_t arrayBytes = t->slots[i].locals ? arenaBlockSize(arenaPtr(t->slots[i].locals)) : 0;
    // Locals are staged only when the slot's present array holds localCount cells. Otherwise cells
    // stay null, and a file with locals for that slot is refused as FieldLocals.
    if (s->localCount && arrayBytes >= sizeof(TaggedValue) * uint32_t(s->localCount))
      slot.locals.assign(size_t(s->localCount), TaggedValue{});
    TaggedValue* cells = slot.locals.empty() ? nullptr : slot.locals.data();
    if (readValues(s->localCount, r, cells, &slot.localsPresent) < 0) return r->ok ? FieldLocals : FieldTruncated;
    visitSecondRange(o, get);
    uint32_t current;
    if (!r->u32(&current)) return FieldTruncated;
    if (current >= uint32_t(kObjectSlots)) return FieldCurrentObject;
    slot.current = int32_t(current);
    // A used slot with id 0 is refused: id 0 marks a free slot.
    if (o.id == 0) return FieldActor;
    int field = checkMachine(o, s->localCount);
    if (field) return field;
    // Slot 0 is not counted. Slots above it count as dying, as pending when the pending bit is
    // set, or as live.
    if (i > 0) {
      if (o.id == kIdDying) {
        ++dying;
      } else if (uint32_t(o.id) & kIdPending) {
        ++pending;
      } else {
        ++live;
      }
      // Every used slot above 0 must lie below objectLimit and must already have a local array in
      // this process.
      if (i >= s->header.objectLimit || !t->slots[i].locals) return FieldLocals;
    }
  }
  // The scheduler walks the live count and frees the pending kills, so they are taken from the
  // slots themselves (they agree with the file's words in a snapshot of a healthy engine).
  s->header.liveCount = 1 + live + dying;
  // Slots 1 and 2 live, 3 dying and 4 pending give liveCount 4, pendingKills 1 and
  // pendingActivations 1.
  s->header.pendingKills = dying;
  s->header.pendingActivations = pending;

  const int32_t globals = globalCount();
  // Globals are staged as globalCount cells of this process's table.
  s->globals.assign(size_t(globals), TaggedValue{});
  if (readValues(globals, r, globals ? s->globals.data() : nullptr, &s->globalsPresent) < 0)
    return r->ok ? FieldGlobals : FieldTruncated;

  const ProjectInfo* p = currentProject();
  for (QuickCall& q : s->quickCalls) {
    if (!r->u16(&q.module) || !r->u16(&q.pc)) return FieldTruncated;
    // A pair of zeros is an empty slot. Any other pair must name a module of the current project;
    // the position is not checked.
    if ((q.module || q.pc) && (!p || q.module >= p->moduleCount)) return FieldQuickCalls;
  }
  if (!r->i32(&s->spare) || !r->i32(&s->lastRandom)) return FieldTruncated;
  uint32_t memSize;
  if (!r->u32(&memSize)) return FieldTruncated;
  // The size is checked against what the file still holds before anything is allocated.
  if (memSize > r->left) return FieldUserMemory;
  if (memSize) {
    void* block = arenaAlloc(memSize);
    if (!block) return FieldNoMemory;
    s->userMem = arenaAddr(block);
    r->take(block, memSize);
  }
  // Bytes left after the user memory refuse the file.
  if (r->left) return FieldTrailing;
  return 0;
}

// Releases what the machine's local cells own; the array stays.
void releaseLocalCells(ScriptObject* vm) {
  // The cell count comes from the block's size, and only a real arena block is walked.
  if (!vm->locals) return;
  void* block = arenaPtr(vm->locals);
  if (!arenaIsBlock(block)) return;
  auto* cells = static_cast<TaggedValue*>(block);
  size_t n = arenaBlockSize(block) / sizeof(TaggedValue);
  for (size_t i = 0; i < n; ++i) {
    releaseCell(&cells[i]);
    cells[i] = TaggedValue{};
  }
}

// Copies the staged machine ranges into the slot (the local array, its pointer and the
// Direct3D work block stay as they are). Both are machines of this process.
void applyMachine(ScriptObject* dst, const ScriptObject& src) {
  // Copies [ipDepth, locals) and [showPage, currentObject); the static_assert ties both spans to
  // the range sizes the format uses.
  constexpr size_t firstStart = offsetof(ScriptObject, ipDepth), firstEnd = offsetof(ScriptObject, locals);
  constexpr size_t secondStart = offsetof(ScriptObject, showPage), secondEnd = offsetof(ScriptObject, currentObject);
  static_assert(firstEnd - firstStart == kSlotFirstRangeSize && secondEnd - secondStart == kSlotSecondRangeSize);
  auto* d = reinterpret_cast<uint8_t*>(dst);
  const auto* s = reinterpret_cast<const uint8_t*>(&src);
  std::memcpy(d + firstStart, s + firstStart, firstEnd - firstStart);
  std::memcpy(d + secondStart, s + secondStart, secondEnd - secondStart);
}

// Cannot fail once readSnapshot accepted the file. Globals go first, then the header, slots, quick
// calls, spare word, random word and user memory; disown then keeps the destructor off the blocks
// handed over.
void applySnapshot(Staging* s, int32_t* lastRandomWord) {
  ObjectTable* t = objectTable;
  // A file without globals leaves the current ones as they are.
  if (s->globalsPresent) {
    auto* cells = static_cast<TaggedValue*>(arenaPtr(t->globalTable));
    for (size_t i = 0; i < s->globals.size(); ++i) {
      // The old cell's text or block is released before the staged cell takes its place.
      releaseCell(&cells[i]);
      cells[i] = s->globals[i];
    }
  }
  t->unused0 = s->header.unused0;
  t->focusSlot = s->header.focusSlot;
  t->scratch = s->header.scratch;
  t->liveCount = s->header.liveCount;
  t->objectLimit = s->header.objectLimit;
  t->pendingKills = s->header.pendingKills;
  t->pendingActivations = s->header.pendingActivations;
  t->flags = s->header.flags;
  t->userWord = s->header.userWord;
  std::memcpy(t->unused, s->header.unused, sizeof t->unused);
  t->schedulerCalls = s->header.schedulerCalls;

  for (int i = 0; i < kObjectSlots; ++i) {
    ScriptObject* vm = &t->slots[i];
    StagedSlot& slot = s->slots[i];
    // Every slot, used or not, loses its old value register and local cells first.
    clearValue(vm);
    releaseLocalCells(vm);
    if (!slot.used) {
      // A slot the file does not use is free.
      vm->ipDepth = 0;
      vm->frameBase = 0;
      vm->frameDepth = 0;
      vm->module = -1;
      vm->code = 0;
      vm->messages = 0;
      vm->id = 0;
      vm->currentObject = 0;
      continue;
    }
    applyMachine(vm, *slot.image);
    if (slot.valuePresent) vm->value = slot.value;
    // Without staged locals, the cells stay as releaseLocalCells left them, all empty.
    if (slot.localsPresent && !slot.locals.empty()) {
      auto* cells = static_cast<TaggedValue*>(arenaPtr(vm->locals));
      std::memcpy(cells, slot.locals.data(), sizeof(TaggedValue) * slot.locals.size());
    }
    // Index 0 gives a null current object.
    vm->currentObject = slot.current ? arenaAddr(&t->slots[slot.current]) : 0;
    // The code and message-table pointers of the file belong to the process that wrote it.
    vm->code = 0;
    vm->messages = 0;
    // Only a machine holding a module index gets code and message pointers in this process; an
    // idle one (-1) keeps them zero.
    if (vm->module >= 0) linkModule(vm, vm->module);
  }
  std::memcpy(t->quickCalls, s->quickCalls, sizeof t->quickCalls);
  t->spare = s->spare;
  if (lastRandomWord) *lastRandomWord = s->lastRandom;
  // The previous user block is freed; the file's block, or 0 when it had none, replaces it.
  freeUserMem();
  userMemory = s->userMem;
  s->disown();
}

}  // namespace

// -1 with no object table or for a refused file, whose reason is logged as a field code and which
// leaves the running state unchanged; 0 once applied.
int decodeSnapshot(const uint8_t* data, size_t size, int32_t* lastRandomWord) {
  if (!objectTable) return -1;
  auto staging = std::make_unique<Staging>();
  SnapReader r{data, size};
  int field = readSnapshot(&r, staging.get());
  if (field) {
    logOut(kErrSnapshotField, nullptr, field);
    return -1;
  }
  applySnapshot(staging.get(), lastRandomWord);
  return 0;
}

// Streams the encoding through the writer into the file. -1 when there is no table, the file
// cannot be opened or any write came up short.
int saveObjects(const char* name, int32_t lastRandomWord) {
  if (!objectTable) return -1;
  int file = openFileByMode(name, 'w');
  if (file < 0) return -1;
  std::vector<uint8_t> buffer;
  buffer.reserve(SnapWriter::kSpillSize + 4096);
  SnapWriter w{&buffer, file};
  encodeSnapshot(&w, lastRandomWord);
  w.flush();
  fileClose(file);
  return w.failed ? -1 : 0;
}

// Reads the whole file into memory and decodes it. Sizes above 32 bits and short reads are logged
// and refused. The extra byte keeps the buffer non-empty for an empty file, which decoding then
// refuses as truncated.
int loadObjects(const char* name, int32_t* lastRandomWord) {
  int file = openFileByMode(name, 'r');
  if (file < 0) return -1;
  int64_t size = fileSize(file);
  std::unique_ptr<uint8_t[]> bytes;
  bool ok = size >= 0 && size <= int64_t(UINT32_MAX);
  if (ok) {
    bytes.reset(new uint8_t[size_t(size) + 1]);
    ok = size == 0 || fileRead(file, bytes.get(), uint32_t(size)) == size;
  }
  fileClose(file);
  if (!ok) {
    logOut(kErrSnapshotFile, nullptr, reinterpret_cast<intptr_t>(name));
    return -1;
  }
  return decodeSnapshot(bytes.get(), size_t(size), lastRandomWord);
}

// Writes the user memory as a size word and its bytes. 1 when bytes were written, 0 for none, -1
// on a short write.
int saveUserMem(int file) {
  const uint8_t* mem = nullptr;
  uint32_t size = 0;
  if (userMemory) arenaSpan(userMemory, &mem, &size);
  std::vector<uint8_t> bytes;
  SnapWriter w{&bytes};
  w.u32(size);
  if (size) w.bytes(mem, size);
  if (fileWrite(file, bytes.data(), uint32_t(bytes.size())) != int64_t(bytes.size())) return -1;
  return size ? 1 : 0;
}

// Reads a size word and that many bytes from the file's current position. The size is checked
// against the rest of the file before allocating. On success the user memory is replaced, and a
// size of 0 leaves none; returns 1, or -1 with nothing changed.
int loadUserMem(int file) {
  uint8_t head[4];
  if (fileRead(file, head, 4) != 4) return -1;
  SnapReader hr{head, 4};
  uint32_t size;
  hr.u32(&size);
  int64_t pos = fileSeek(file, 0, FileSeekFrom::Current);
  int64_t total = fileSize(file);
  if (pos < 0 || total < 0 || int64_t(size) > total - pos) return -1;
  void* block = nullptr;
  if (size) {
    block = arenaAlloc(size);
    if (!block) return -1;
    if (fileRead(file, block, size) != int64_t(size)) {
      arenaFree(block);
      return -1;
    }
  }
  freeUserMem();
  userMemory = block ? arenaAddr(block) : 0;
  return 1;
}
