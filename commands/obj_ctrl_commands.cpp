// objCtrl, the object-control family: the module commands and the object table's set-up and
// clearing. The family's other sub-commands (object search, positions, IP-stack fields,
// collisions, locks) read their arguments and succeed without effect until they are built.
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "pcode.h"
#include "script_object.h"
#include "vm/code.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

enum : uint32_t {
  KeyIniObj = 0x8DCE,
  KeyClearObj = 0x6E8A,
  KeyAddModule = 0x6BBB86F6,
  KeyModuleNo = 0x6BBB9FE0,
  KeyDeleteModule = 0x6BBB766A,
  KeyUnloadModule = 0x6BBBB92F,
  KeyLoadModule = 0x6BBB88B9,
};

// Sub-commands of the family that are not built yet.
constexpr uint32_t kPendingKeys[] = {
    0x82BC2070,  // findObj
    0x71CF32BA,  // curModule
    0xE4A4E64D,  // curPc
    0x71E2F7D5,  // moduleName
    0x94FB7F53,  // fstack
    0xEDAF7260,  // objScreenPos
    0xEDA58923,  // objViewPos
    0x6B36EAB0,  // collide
    0xCC3DEC11,  // selectBlockObject
    0xC5C287CE,  // createLock
    0xC5C2992F,  // deleteLock
    0xC5C2CC8A,  // enterLock
    0xC5C2D7A9,  // leaveLock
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
    case KeyAddModule:
      return moduleByName(vm, addModule);
    case KeyModuleNo:
      return moduleByName(vm, moduleNo);
    case KeyDeleteModule:
      return moduleByIndex(vm, deleteModule);
    case KeyUnloadModule:
      return moduleByIndex(vm, unloadModule);
    case KeyLoadModule:
      return moduleByIndex(vm, loadModuleFile);
    case KeyIniObj: {
      int32_t limit = kDefaultObjectLimit;
      if (argFollows(vm) && argInt(vm, &limit) != 0) return -1;
      endR(vm);
      setIntResult(vm, iniObj(limit));
      return 0;
    }
    case KeyClearObj:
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
