// objCtrl, the object-control family: the module commands, the object table's set-up and
// clearing, script locks and the block object. The family's other sub-commands (object search,
// positions, IP-stack fields, collisions) read their arguments and succeed without effect until
// they are built.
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
    key("SEARCH"),  // findObj
    key("MODULE"),  // curModule
    key("PINDEX"),  // curPc
    key("PFNAME"),  // moduleName
    key("FSTACK"),  // fstack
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
