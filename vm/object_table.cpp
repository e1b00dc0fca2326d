#include "vm/object_table.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "pcode.h"
#include "platform/arena.h"
#include "project.h"
#include "ground/log.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/motion.h"
#include "vm/script_engine.h"
#include "vm/values.h"

ObjectTable* objectTable = nullptr;

namespace {

constexpr const char* kErrArgOver = "\x88\xF8\x90\x94\xB5\xB0\xCA\xDE\xB0(%d"; // "引数ｵｰﾊﾞｰ(%d"

// Counters that script threads touch beside the engine thread.
std::atomic_ref<int32_t> liveCount(ObjectTable* t) { return std::atomic_ref<int32_t>(t->liveCount); }
std::atomic_ref<int32_t> pendingKills(ObjectTable* t) { return std::atomic_ref<int32_t>(t->pendingKills); }
std::atomic_ref<int32_t> pendingActivations(ObjectTable* t) {
  return std::atomic_ref<int32_t>(t->pendingActivations);
}

bool isPending(int32_t id) { return id != kIdDying && (uint32_t(id) & kIdPending); }
bool sameId(int32_t a, int32_t b) { return ((uint32_t(a) ^ uint32_t(b)) & ~kIdPending) == 0; }

// Nesting of scheduler calls: an object that calls the scheduler from its own script would
// step itself from the middle of its statement.
int schedulerDepth = 0;

// Releases what the machine's local cells own and empties its frames; the array stays.
void releaseLocals(ScriptObject* vm) {
  if (vm->locals) {
    void* block = arenaPtr(vm->locals);
    if (arenaIsBlock(block)) {
      auto* cells = static_cast<TaggedValue*>(block);
      size_t n = arenaBlockSize(block) / sizeof(TaggedValue);
      for (size_t i = 0; i < n; ++i) releaseCell(&cells[i]);
    }
  }
  vm->frameBase = 0;
  vm->frameDepth = 0;
}

// The module's code loaded and linked to the machine. 0 / -1 (logged).
int loadAndLink(ScriptObject* vm, int32_t module) {
  if (module < 0 || loadModuleFile(module) < 0) {
    logOut("unlock,moduleNo(%d", vm, module);
    return -1;
  }
  return linkModule(vm, module);
}

// Passes n arguments into the locals of the frame the entry's "FN" [k] opens, as a call does:
// argument j lands in cell (frame base + k - 1 - j). Every argument is released.
int passEntryArgs(ScriptObject* vm, int32_t n, TaggedValue* args) {
  int32_t k = 0;
  uint16_t first, size;
  if (codeAt(vm, vm->pc, &first) && first == CodeFrame && codeAt(vm, vm->pc + 1, &size)) k = size;
  int result = 0;
  if (n > k) {
    logOut(kErrArgOver, vm, n);
    result = -1;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (result == 0 && passArg(vm, &args[j], vm->frameBase + k - 1 - j) != 0) result = -1;
    releaseOperand(&args[j]);
  }
  return result;
}

void releaseArgs(int32_t n, TaggedValue* args) {
  for (int32_t j = 0; j < n; ++j) releaseOperand(&args[j]);
}

// Ends an object: its machine is cleared and its slot becomes dying (or free when it was
// never activated).
void endObject(ScriptObject* vm) {
  resetObjectVm(vm);
  vm->shapeRef = 0;
}

// The next number of a group: the requested one, or one more than the highest any slot of
// the group holds, whichever is larger.
int32_t groupId(uint32_t requested) {
  uint32_t group = requested & kIdGroupMask;
  int32_t next = 0;
  for (int i = 1; i < kObjectSlots; ++i) {
    uint32_t w = uint32_t(objectTable->slots[i].id);
    if ((w & kIdGroupMask) == group && int32_t(w & kIdNumberMask) + 1 > next) next = int32_t(w & kIdNumberMask) + 1;
  }
  int32_t number = int32_t(requested & kIdNumberMask);
  if (next > number) number = next;
  return int32_t(group | (uint32_t(number) & kIdNumberMask));
}

// Runs one object until it yields, waits or ends.
void runObject(ScriptObject* vm) {
  bool entered = false;  // the last statement entered a body: no wait check before the next
  while (vm->module != -1) {
    if (vm->wait > 0 && !entered) {
      stepMotion(vm);
      return;
    }
    entered = false;
    if (!vm->blockFlag) {
      int r = stepVm(vm);
      if (vm->yieldFlags & YieldAsleep) return;
      if (r < 0 || r == ResultExit || vm->module == -1) {
        endObject(vm);
        return;
      }
      continue;
    }
    if ((!vm->code || !vm->messages) && linkModule(vm, vm->module) != 0) {
      endObject(vm);
      return;
    }
    int r;
    do {
      r = stepVm(vm);
    } while (r == 0 && !(vm->yieldFlags & (YieldAsleep | YieldFrame)));
    if (vm->yieldFlags & YieldAsleep) return;
    if (r == 1) {
      entered = true;
      continue;
    }
    if (r < 0 || r == ResultExit) {
      endObject(vm);
      return;
    }
    if (vm->yieldFlags & YieldFrame) {
      vm->yieldFlags &= ~uint32_t(YieldFrame);
      return;
    }
    r = blockCtrl(r, vm);
    // A script that returned through its bottom frame has ended, whatever that frame held.
    if (r < 0 || r == ResultExit || vm->module == -1) {
      endObject(vm);
      return;
    }
    entered = r == 1;
  }
}

}  // namespace

int32_t slotIndex(const ScriptObject* vm) {
  if (!objectTable || vm < objectTable->slots || vm >= objectTable->slots + kObjectSlots) return -1;
  return int32_t(vm - objectTable->slots);
}

namespace {

// The object table last found to be an arena block.
std::atomic<const ObjectTable*> tableInArena{nullptr};

// True when p is the start of a slot of the object table and the table is an arena block, so
// that the slot lies inside one. The table is looked up in the arena once.
bool isSlotInArena(const void* p) {
  const ObjectTable* t = objectTable;
  if (!t) return false;
  const auto* first = reinterpret_cast<const uint8_t*>(t->slots);
  const auto* q = static_cast<const uint8_t*>(p);
  if (q < first || q >= first + sizeof t->slots || size_t(q - first) % sizeof(ScriptObject) != 0) return false;
  if (tableInArena.load(std::memory_order_relaxed) == t) return true;
  if (!arenaContains(t, sizeof(ObjectTable))) return false;
  tableInArena.store(t, std::memory_order_relaxed);
  return true;
}

}  // namespace

ScriptObject* objectAt(ArenaAddr addr) {
  if (!addr) return nullptr;
  void* p = arenaPtr(addr);
  if (isSlotInArena(p)) return static_cast<ScriptObject*>(p);
  return arenaContains(p, sizeof(ScriptObject)) ? static_cast<ScriptObject*>(p) : nullptr;
}

ScriptObject* findObjectById(int32_t id) {
  if (!objectTable) return nullptr;
  for (int i = 1; i < kObjectSlots; ++i) {
    ScriptObject* vm = &objectTable->slots[i];
    if (vm->id != 0 && vm->id != kIdDying && sameId(vm->id, id)) return vm;
  }
  return nullptr;
}

int iniObj(int32_t limit) {
  if (limit > kObjectSlots) {
    logOut(kErrIniObjOver, nullptr, limit);
    return -2;
  }
  ObjectTable* t = objectTable;
  if (!t) return -1;
  clearObjects();
  t->objectLimit = limit;
  for (int i = 1; i < limit; ++i) {
    if (allocLocals(&t->slots[i]) != 0) return -1;
  }
  return 0;
}

int clearObjects() {
  ObjectTable* t = objectTable;
  if (!t) return -1;
  for (int i = 1; i < kObjectSlots; ++i) {
    ScriptObject* vm = &t->slots[i];
    if (vm->module == -1) continue;
    if (vm->id != 0) {
      freeLocals(vm);
      resetObjectVm(vm);
    }
    vm->module = -1;
    vm->id = 0;
  }
  liveCount(t).store(1);
  pendingKills(t).store(0);
  pendingActivations(t).store(0);
  return 0;
}

int32_t mkObj(int32_t module, int32_t pc, const ObjectSpec& spec, ScriptObject* parent) {
  ObjectTable* t = objectTable;
  if (!t) {
    releaseArgs(spec.argc, spec.args);
    return -1;
  }
  int32_t live = liveCount(t).load();
  if (live >= t->objectLimit) {
    logOut(kErrMkObjOver, parent, live);
    releaseArgs(spec.argc, spec.args);
    return -1;
  }
  int32_t limit = t->objectLimit < kObjectSlots ? t->objectLimit : kObjectSlots;
  ScriptObject* vm = nullptr;
  for (int i = 1; i < limit && !vm; ++i) {
    if (t->slots[i].id == 0) vm = &t->slots[i];
  }
  if (!vm) {
    logOut(kErrMkObjInternal, parent, limit);
    releaseArgs(spec.argc, spec.args);
    return -1;
  }
  if (module < 0 || loadModuleFile(module) < 0) {
    logOut(kErrMkObjModule, parent, module);
    releaseArgs(spec.argc, spec.args);
    return -1;
  }
  ProjectInfo* p = currentProject();
  const uint8_t* data;
  uint32_t size;
  uint16_t words = 0;
  if (p->modules[module].code && arenaSpan(p->modules[module].code, &data, &size) && size >= 2)
    std::memcpy(&words, data, 2);
  if (pc < 0 || pc >= words) {
    logOut(kErrMkObjNoCode, parent, pc);
    releaseArgs(spec.argc, spec.args);
    return -1;
  }

  pendingActivations(t).fetch_add(1);
  int32_t slot = int32_t(vm - t->slots);
  int32_t id;
  if (spec.requestedId <= 0) id = int32_t(uint32_t(slot) | kIdSlotBase);
  else if (uint32_t(spec.requestedId) & kIdGroupRequest) id = groupId(uint32_t(spec.requestedId));
  else id = spec.requestedId;

  std::memset(&vm->id, 0, offsetof(ScriptObject, entryPc) - offsetof(ScriptObject, id));
  SpriteMain& m = vm->sprite.main;
  if (parent) {
    int32_t attribute = spec.attribute == -1 ? parent->attribute : spec.attribute;
    int32_t cell = spec.cell < 0 ? parent->cellNo : spec.cell;
    m = parent->sprite.main;
    m.lv += spec.level;
    vm->attribute = attribute;
    moveByAngle(vm, attribute, spec.x, spec.y, spec.z);
    vm->queuePage = parent->queuePage;
    vm->parentId = parent->id;
    vm->parentSlot = slotIndex(parent);
    vm->cellNo = cell;
  } else {
    m.x = spec.x;
    m.y = spec.y;
    m.z = spec.z;
    m.lv = spec.level;
    vm->attribute = spec.attribute;
    vm->parentId = 0;
    vm->parentSlot = 0;
    vm->cellNo = spec.cell;
  }

  vm->id = int32_t(uint32_t(id) | kIdPending);
  m.sx = 1.0f;
  m.sy = 1.0f;
  vm->imageNo = -2;
  vm->cacheCell = -1;
  for (int32_t& c : m.col) c = -1;
  vm->entryModule = module;
  vm->entryPc = pc;
  vm->shapeRef = 0;
  vm->currentObject = arenaAddr(vm);

  // A slot whose array went with clearObjects gets a new one.
  bool ok = vm->locals || allocLocals(vm) == 0;
  if (ok) {
    clearValue(vm);
    vm->frameBase = 0;
    vm->frameDepth = 0;
    vm->ipDepth = 0;
    ok = pushIp(vm, FrameCall) == 0 && linkModule(vm, module) == 0;
  }
  if (ok) {
    vm->module = module;
    vm->pc = pc;
    vm->blockFlag = 1;
    vm->argc = spec.argc;
    vm->yieldFlags = 0;
    vm->wait = 0;
    ok = passEntryArgs(vm, spec.argc, spec.args) == 0;
  } else {
    releaseArgs(spec.argc, spec.args);
  }
  if (!ok) {
    releaseLocals(vm);
    vm->ipDepth = 0;
    vm->id = 0;
    if (pendingActivations(t).fetch_sub(1) <= 0) pendingActivations(t).store(0);
    return -1;
  }
  return int32_t(uint32_t(id) & kIdResultMask);
}

void resetObjectVm(ScriptObject* vm) {
  clearValue(vm);
  releaseLocals(vm);
  vm->ipDepth = 0;
  int32_t id = vm->id;
  if (id == 0 || id == kIdDying) return;
  ObjectTable* t = objectTable;
  if (isPending(id)) {
    vm->id = 0;
    if (t && pendingActivations(t).fetch_sub(1) <= 0) pendingActivations(t).store(0);
    return;
  }
  vm->id = kIdDying;
  if (t && liveCount(t).load() > 0) pendingKills(t).fetch_add(1);
}

int runObjects(uint32_t mask) {
  ObjectTable* t = objectTable;
  if (!t || schedulerDepth > 0) return 0;
  ++schedulerDepth;
  t->schedulerCalls++;
  t->scratch = 0;

  // Activation: objects created since the last call join the live ones.
  auto pending = pendingActivations(t);
  for (int i = 1; i < kObjectSlots && pending.load() > 0; ++i) {
    ScriptObject* vm = &t->slots[i];
    if (!isPending(vm->id)) continue;
    vm->id = int32_t(uint32_t(vm->id) & ~kIdPending);
    liveCount(t).fetch_add(1);
    pending.fetch_sub(1);
  }
  pending.store(0);

  // Running. The system machine is the first live one; the walk ends with the last.
  int32_t n = liveCount(t).load();
  int32_t seen = 1;
  int ran = 0;
  for (int i = 1; i < kObjectSlots && seen < n; ++i) {
    ScriptObject* vm = &t->slots[i];
    int32_t id = vm->id;
    if (id == 0 || isPending(id)) continue;
    ++seen;
    if (id == kIdDying) continue;
    if (uint32_t(id) & mask) {
      registQue(vm);
      continue;
    }
    ++ran;
    runObject(vm);
  }

  // Freeing the slots of the objects that ended.
  auto kills = pendingKills(t);
  for (int i = 1; i < kObjectSlots && kills.load() > 0; ++i) {
    ScriptObject* vm = &t->slots[i];
    if (vm->id != kIdDying) continue;
    vm->id = 0;
    liveCount(t).fetch_sub(1);
    kills.fetch_sub(1);
  }
  --schedulerDepth;
  return ran;
}

int killObjects(int32_t id) {
  if (!objectTable) return 0;
  int count = 0;
  for (int i = 1; i < kObjectSlots; ++i) {
    ScriptObject* vm = &objectTable->slots[i];
    if (vm->id == 0 || vm->id == kIdDying || !sameId(vm->id, id)) continue;
    endObject(vm);
    ++count;
  }
  return count;
}

int rerunObject(ScriptObject* vm, int32_t n, const int32_t* values) {
  releaseLocals(vm);
  vm->ipDepth = 0;
  for (int32_t k = 0; k < n && k < 16; ++k) vm->params[k] = values[k];
  vm->imageNo = -2;
  if (pushIp(vm, 0) != 0 || loadAndLink(vm, vm->entryModule) != 0) return -1;
  vm->module = vm->entryModule;
  vm->pc = vm->entryPc;
  vm->blockFlag = 1;
  vm->argc = 0;
  vm->yieldFlags = 0;
  vm->wait = 0;
  return 0;
}

int restartVm(ScriptObject* vm, int32_t n, TaggedValue* args) {
  releaseLocals(vm);
  vm->ipDepth = 0;
  vm->imageNo = -2;
  if (pushIp(vm, 0) != 0 || loadAndLink(vm, vm->entryModule) != 0) {
    releaseArgs(n, args);
    return -1;
  }
  vm->module = vm->entryModule;
  vm->pc = vm->entryPc;
  vm->blockFlag = 1;
  vm->argc = n;
  vm->yieldFlags = 0;
  vm->wait = 0;
  return passEntryArgs(vm, n, args);
}

int setObjectScript(int32_t id, int32_t module, int32_t pc, int32_t value) {
  ScriptObject* vm = findObjectById(id);
  if (!vm) return -1;
  releaseLocals(vm);
  vm->kind = 0;
  vm->params[0] = value;
  vm->ipDepth = 0;
  vm->currentObject = arenaAddr(vm);
  vm->entryModule = module;
  vm->entryPc = pc;
  if (pushIp(vm, 0) != 0 || loadAndLink(vm, module) != 0) return -1;
  vm->module = module;
  vm->pc = pc;
  vm->blockFlag = 1;
  vm->argc = 0;
  vm->yieldFlags = 0;
  vm->wait = 0;
  return 0;
}
