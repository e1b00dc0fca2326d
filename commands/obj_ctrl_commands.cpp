// objCtrl, the object-control family: the module commands and the object table's set-up and
// clearing. The family's other sub-commands (object search, positions, IP-stack fields,
// collisions, locks) read their arguments and succeed without effect until they are built.
#include "include/key.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "pcode.h"
#include "script_object.h"
#include "vm/code.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

// objCtrl keys.
enum : uint32_t {
  ObjKeyIni = key("INI"),
  ObjKeyEnd = key("END"),
  ObjKeyAddMd = key("ADD/MD"),
  ObjKeySchMd = key("SCH/MD"),
  ObjKeyEraMd = key("ERA/MD"),
  ObjKeyRelMd = key("REL/MD"),
  ObjKeyLodMd = key("LOD/MD"),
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
    key("TARGET"),  // selectBlockObject
    key("INI/CS"),  // createLock
    key("REL/CS"),  // deleteLock
    key("ENT/CS"),  // enterLock
    key("LEV/CS"),  // leaveLock
};

constexpr const char* kErrObjCtrl = "err:objCtrl:[%s]";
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
    default:
      break;
  }
  for (uint32_t pending : kPendingKeys) {
    if (uint32_t(key) == pending) return acceptPending(vm);
  }
  return unknownKey(vm, kErrObjCtrl, uint32_t(key));
}
