// objCtrl, the object-control family: the module commands, the object table's set-up and
// clearing, script locks and the block object, the object search, the current module and pc,
// module names and IP-stack fields. The family's other sub-commands (positions, collisions)
// read their arguments and succeed without effect until they are built.
#include <cstring>

#include "include/key.h"
#include "project.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "pcode.h"
#include "script_object.h"
#include "vm/code.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/script_lock.h"
#include "ground/log.h"
#include "vm/values.h"

namespace {

enum : uint32_t {
  ObjKeyIni = key("INI"),
  ObjKeyEnd = key("END"),  // clear the table
  ObjKeyAddMd = key("ADD/MD"),
  ObjKeySchMd = key("SCH/MD"),  // module number
  ObjKeyEraMd = key("ERA/MD"),  // delete module
  ObjKeyRelMd = key("REL/MD"),  // unload module
  ObjKeyLodMd = key("LOD/MD"),  // load module
  ObjKeyTarget = key("TARGET"),  // selectBlockObject
  ObjKeyIniCs = key("INI/CS"),  // createLock
  ObjKeyRelCs = key("REL/CS"),  // deleteLock
  ObjKeyEntCs = key("ENT/CS"),  // enterLock
  ObjKeyLevCs = key("LEV/CS"),  // leaveLock
};

// Sub-commands of the family that are not built yet.
constexpr uint32_t kPendingKeys[] = {
    key("SCRNXY"),  // objScreenPos
    key("FELDXY"),  // objViewPos
    key("COLLID"),  // collide
};

constexpr const char* kErrObjCtrl = "err:objCtrl:[%s]";
constexpr const char* kErrEnterNull = "err:enter:NULL";
constexpr const char* kErrLeaveNull = "err:leave:NULL";
constexpr const char* kErrLockKind = "err:lock:kind(%d";
constexpr const char* kErrLockBusy = "err:deleteLock:busy(%d";
constexpr const char* kErrLeaveNotHeld = "err:leave:owner(%d";

// Machine introspection: the current object's module and pc, module names, IP-stack fields.
enum : uint32_t {
  ObjKeyModule = key("MODULE"),  // curModule; also the module field of fstack
  ObjKeyPIndex = key("PINDEX"),  // curPc; also the pc field of fstack
  ObjKeyPfName = key("PFNAME"),  // moduleName
  ObjKeyFStack = key("FSTACK"),  // fstack
  ObjKeyType = key("TYPE"),      // the kind field of fstack
  ObjKeySearch = key("SEARCH"),  // findObj
};

// findObj(cursor variable, value, mask): from the cursor's slot (0 counts as 1) the first slot
// whose id is positive and matches value under mask; the cursor becomes its index + 1 and the
// result its id. No match: 0, the cursor unchanged. A negative cursor is refused.
int findObjCmd(ScriptObject* vm) {
  int32_t a[3];  // cursor reference, value, mask
  if (readInts(vm, a, 3) != 0) return -1;
  int32_t cursor;
  if (getVarIntAt(vm, refIndex(a[0]), 0, refFrameBase(a[0]), &cursor) != 0) return -1;
  if (cursor < 0) return fail(vm, "err:findObj:range(%d)", cursor);
  int32_t found = 0;
  for (int32_t s = cursor == 0 ? 1 : cursor; objectTable && s < kObjectSlots; ++s) {
    const int32_t id = objectTable->slots[s].id;
    if (id > 0 && (id & a[2]) == a[1]) {
      if (setRefInt(vm, a[0], s + 1) != 0) return -1;
      found = id;
      break;
    }
  }
  endR(vm);
  setIntResult(vm, found);
  return 0;
}

// The machine currentObject names, or the slot-0 machine when it names none.
const ScriptObject* currentMachine(const ScriptObject* vm) {
  if (const ScriptObject* o = objectAt(vm->currentObject)) return o;
  return objectTable ? &objectTable->slots[0] : vm;
}

// The name of module n, or null when n is no entry of the module table.
const char* moduleNameOf(int32_t n) {
  const ProjectInfo* p = currentProject();
  if (!p || n < 0 || n >= p->moduleCount) return nullptr;
  return p->modules[n].name;
}

int curModuleCmd(ScriptObject* vm) {
  endR(vm);
  setIntResult(vm, currentMachine(vm)->module);
  return 0;
}

int curPcCmd(ScriptObject* vm) {
  endR(vm);
  setIntResult(vm, currentMachine(vm)->pc);
  return 0;
}

// moduleName([n]): "" for an n outside the module table; without n the current machine's
// module, which must be one.
int moduleNameCmd(ScriptObject* vm) {
  const char* name;
  if (argFollows(vm)) {
    int32_t n;
    if (argInt(vm, &n) != 0) return -1;
    name = moduleNameOf(n);
    if (!name) name = "";
  } else {
    const int32_t m = currentMachine(vm)->module;
    name = moduleNameOf(m);
    if (!name) return fail(vm, "err:moduleName:range(%d)", m);
  }
  endR(vm);
  return setStrResultN(vm, name, uint32_t(strnlen(name, kModuleNameSize)));
}

// fstack(n, field): a field of the IP-stack entry n below the top of the calling machine.
int fstackCmd(ScriptObject* vm) {
  int32_t n, field;
  if (argInt(vm, &n) != 0 || argInt(vm, &field) != 0) return -1;
  if (n < 0 || n > vm->ipDepth || vm->ipDepth - n >= kIpStackSize) return fail(vm, "err:fstack:range(%d)", n);
  const IpFrame& f = vm->ipStack[vm->ipDepth - n];
  int32_t value;
  switch (uint32_t(field)) {
    case ObjKeyModule: value = f.module; break;
    case ObjKeyPIndex: value = f.pc; break;
    case ObjKeyType: value = f.kind; break;
    default: return unknownKey(vm, "err:fstack:[%s]", uint32_t(field));
  }
  endR(vm);
  setIntResult(vm, value);
  return 0;
}
constexpr int32_t kDefaultObjectLimit = kObjectSlots;

// One text argument, the module command, "#i" with its answer.
int moduleByName(ScriptObject* vm, int32_t (*command)(const char*)) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) return -1;
  endR(vm);
  setIntResult(vm, command(name));
  return 0;
}

int moduleByIndex(ScriptObject* vm, int (*command)(int32_t)) {
  int32_t index;
  if (argInt(vm, &index) != 0) return -1;
  endR(vm);
  setIntResult(vm, command(index));
  return 0;
}

// Reads the remaining arguments (function literals as literals) and gives no value.
int acceptPending(ScriptObject* vm) {
  while (argFollows(vm)) {
    uint16_t w;
    if (atFuncLiteral(vm) && codeAt(vm, vm->pc + 3, &w) && (w == CodeComma || w == CodeEnd)) {
      FuncLiteral f;
      if (argFuncLiteral(vm, &f, FuncLiteralArgument) != 0) return -1;
    } else if (argSkip(vm) != 0) {
      return -1;
    }
  }
  endR(vm);
  setNoResult(vm);
  return 0;
}

// The block a lock command acts on: null when the variable holds no block; a block of another
// kind is refused (logged, *refused set).
void* lockBlock(ScriptObject* vm, const TaggedValue* cell, bool* refused) {
  *refused = false;
  if (!isBlockCellTag(cell->tag) || !cell->payload) return nullptr;
  if (cell->aux != BlockScriptLock) {
    logOut(kErrLockKind, vm, cell->aux);
    *refused = true;
    return nullptr;
  }
  return arenaPtr(cell->payload);
}

int lockCommand(ScriptObject* vm, uint32_t key) {
  int32_t ref;
  if (argInt(vm, &ref) != 0) return -1;
  endR(vm);
  const int32_t index = refIndex(ref);
  TaggedValue* cell = varCell(vm, index);
  if (!cell) return -1;
  if (key == ObjKeyIniCs) {
    void* block = createScriptLock();
    if (!block) {
      setIntResult(vm, -1);
      return 0;
    }
    setMemVar(vm, index, block, BlockScriptLock);  // the variable's old text or block goes first
    setIntResult(vm, 0);
    return 0;
  }
  bool refused;
  void* block = lockBlock(vm, cell, &refused);
  if (refused) return -1;
  switch (key) {
    case ObjKeyRelCs:
      if (!block) return 0;
      if (destroyScriptLock(block) != 0) {
        logOut(kErrLockBusy, vm, index);
        return 0;  // another thread holds it: the variable keeps it
      }
      clearVar(vm, index);
      return 0;
    case ObjKeyEntCs: {
      if (!block) {
        logOut(kErrEnterNull, vm, 0);
        return -1;
      }
      int r = enterScriptLock(block, vm);
      if (r == 1) return ResultExit;
      if (r != 0) {
        logOut(kErrEnterNull, vm, 0);
        return -1;
      }
      return 0;
    }
    case ObjKeyLevCs:
      if (!block) {
        logOut(kErrLeaveNull, vm, 0);
        return -1;
      }
      if (leaveScriptLock(block) != 0) {
        logOut(kErrLeaveNotHeld, vm, index);
        return -1;
      }
      return 0;
    default:
      return -1;
  }
}

// The block in the variable becomes the machine's current object; only a block that holds a
// machine image (a script thread's block) serves.
int selectBlockObject(ScriptObject* vm) {
  int32_t ref;
  if (argInt(vm, &ref) != 0) return -1;
  endR(vm);
  TaggedValue* cell = varCell(vm, refIndex(ref));
  if (!cell) return -1;
  const uint8_t* data;
  uint32_t size;
  if (!isBlockCellTag(cell->tag) || cell->aux != BlockScriptThread || !arenaSpan(cell->payload, &data, &size) ||
      size < sizeof(ScriptObject)) {
    setIntResult(vm, -1);
    return 0;
  }
  vm->currentObject = cell->payload;
  setIntResult(vm, 0);
  return 0;
}

}  // namespace

int objCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  switch (uint32_t(key)) {
    case ObjKeyModule: return curModuleCmd(vm);
    case ObjKeyPIndex: return curPcCmd(vm);
    case ObjKeyPfName: return moduleNameCmd(vm);
    case ObjKeyFStack: return fstackCmd(vm);
    case ObjKeySearch: return findObjCmd(vm);
    case ObjKeyAddMd:
      return moduleByName(vm, addModule);
    case ObjKeySchMd:
      return moduleByName(vm, moduleNo);
    case ObjKeyEraMd:
      return moduleByIndex(vm, deleteModule);
    case ObjKeyRelMd:
      return moduleByIndex(vm, unloadModule);
    case ObjKeyLodMd:
      return moduleByIndex(vm, loadModuleFile);
    case ObjKeyIni: {
      int32_t limit = kDefaultObjectLimit;
      if (argFollows(vm) && argInt(vm, &limit) != 0) return -1;
      endR(vm);
      setIntResult(vm, iniObj(limit));
      return 0;
    }
    case ObjKeyEnd:
      endR(vm);
      setIntResult(vm, clearObjects());
      return 0;
    case ObjKeyIniCs:
    case ObjKeyRelCs:
    case ObjKeyEntCs:
    case ObjKeyLevCs:
      return lockCommand(vm, uint32_t(key));
    case ObjKeyTarget:
      return selectBlockObject(vm);
    default:
      break;
  }
  for (uint32_t pending : kPendingKeys) {
    if (uint32_t(key) == pending) return acceptPending(vm);
  }
  return unknownKey(vm, kErrObjCtrl, uint32_t(key));
}
