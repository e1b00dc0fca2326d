// Built-ins of the object group that create, select, restart, kill and schedule objects, and
// the wait and draw-all built-ins of the motion code.
#include "include/key.h"
#include "vm/args.h"
#include "platform/arena.h"
#include "vm/builtin_bodies.h"
#include "vm/motion.h"
#include "vm/object_table.h"
#include "vm/values.h"
#include "ground/log.h"

namespace {

// Used for a failing PARAM value. The %d receives the index of the argument that could not be
// read.
constexpr const char* kErrArgument = "err:\x88\xF8\x90\x94(%d"; // "err:引数(%d"

// makeObject's keywords.
enum : uint32_t {
  // Read as three reals and then an int, always in that order. A failure in any of the four reads
  // makes makeObject return -1.
  MakeObjectKeyXyzLv = key("XYZLV"),  // x, y, z (reals) and level
  MakeObjectKeyCell = key("CELL"),
  MakeObjectKeyAttr = key("ATTR"),    // attribute word
  MakeObjectKeyObjId = key("OBJID"),  // requested id
  // Everything after this keyword is taken as script arguments. readObjectSpec therefore returns
  // right after it, so PARAM has to be the last keyword.
  MakeObjectKeyParam = key("PARAM"),  // the script's arguments, to the end of the list
};

// The machine's own id words that select the machine itself.
bool selectsSelf(int32_t id) { return id == 0 || id == -1 || id == kSystemMachineId; }

// A function argument: a "CF" literal taken as it stands, or a label ((pc << 16) | module).
int readFunction(ScriptObject* vm, int32_t* module, int32_t* pc) {
  if (atFuncLiteral(vm)) {
    FuncLiteral f;
    if (argFuncLiteral(vm, &f, FuncLiteralArgument) != 0) return -1;
    *module = f.module;
    *pc = f.entry;
    return 0;
  }
  int32_t label;
  // The label packs the module in the low 16 bits and the pc in the high 16 bits. For example,
  // 0x00050003 gives module 3 and pc 5. The unsigned shift means a negative label yields a pc up
  // to 65535, never a negative one.
  if (argInt(vm, &label) != 0) return -1;
  *module = int32_t(uint32_t(label) & 0xFFFF);
  *pc = int32_t(uint32_t(label) >> 16);
  return 0;
}

// The keyword arguments of makeObject; an unknown keyword ends the list.
int readObjectSpec(ScriptObject* vm, ObjectSpec* spec, TaggedValue* args) {
  // Keywords may come in any order, and a repeated keyword overwrites the earlier value. An
  // unrecognised keyword has already been read when it ends the list.
  while (argFollows(vm)) {
    int32_t key;
    if (argInt(vm, &key) != 0) return -1;
    switch (uint32_t(key)) {
      case MakeObjectKeyXyzLv:
        if (argReal(vm, &spec->x) != 0 || argReal(vm, &spec->y) != 0 || argReal(vm, &spec->z) != 0 ||
            argInt(vm, &spec->level) != 0)
          return -1;
        break;
      case MakeObjectKeyCell:
        if (argInt(vm, &spec->cell) != 0) return -1;
        break;
      case MakeObjectKeyAttr:
        if (argInt(vm, &spec->attribute) != 0) return -1;
        break;
      case MakeObjectKeyObjId:
        if (argInt(vm, &spec->requestedId) != 0) return -1;
        break;
      case MakeObjectKeyParam:
        while (argFollows(vm) && spec->argc < kMaxObjectArgs) {
          // spec->argc counts only values that were read successfully. makeObject releases exactly
          // those if a later read fails.
          if (argValue(vm, &args[spec->argc]) != 0) {
            logOut(kErrArgument, vm, spec->argc);
            return -1;
          }
          spec->argc++;
        }
        return 0;
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace

int setFocusObject(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  endR(vm);
  if (objectTable) {
    ScriptObject* target = id == 0 ? nullptr : findObjectById(id);
    // Id 0 clears the focus to slot 0. A known id stores that object's slot index. An id that
    // names no object stores -1.
    objectTable->focusSlot = id == 0 ? 0 : target ? slotIndex(target) : -1;
  }
  return 0;
}

int selectObject(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  endR(vm);
  // Ids 0, -1 and the system machine id select the caller itself. The stored arena address is
  // resolved later through objectAt.
  ScriptObject* target = selectsSelf(id) ? vm : findObjectById(id);
  if (!target) {
    setIntResult(vm, -1);
    return 0;
  }
  vm->currentObject = arenaAddr(target);
  setIntResult(vm, 0);
  return 0;
}

int makeObject(ScriptObject* vm) {
  int32_t module, pc;
  if (readFunction(vm, &module, &pc) != 0) return -1;
  ObjectSpec spec;
  // The argument values live in this local array. spec.args points into it for the duration of
  // mkObj.
  TaggedValue args[kMaxObjectArgs];
  spec.args = args;
  if (readObjectSpec(vm, &spec, args) != 0) {
    for (int32_t i = 0; i < spec.argc; ++i) releaseOperand(&args[i]);
    return -1;
  }
  endR(vm);
  // The parent handed to mkObj is the caller's current object, or null when currentObject resolves
  // to none. The result register holds mkObj's answer.
  int32_t id = mkObj(module, pc, spec, objectAt(vm->currentObject));
  setIntResult(vm, id);
  return 0;
}

int rerunObjectCmd(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  int32_t values[4];
  int32_t n = 0;
  // At most four ints are read after the id. n tells rerunObject how many of them are valid.
  while (n < 4 && argFollows(vm)) {
    if (argInt(vm, &values[n]) != 0) return -1;
    ++n;
  }
  endR(vm);
  setNoResult(vm);
  ScriptObject* target = findObjectById(id);
  // An id that matches no object is not an error: the call still succeeds with no value.
  return target ? rerunObject(target, n, values) : 0;
}

int setObjectScript(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  FuncLiteral f;
  if (argFuncLiteral(vm, &f, FuncLiteralArgument) != 0) return -1;
  int32_t value = 0;
  if (argFollows(vm) && argInt(vm, &value) != 0) return -1;
  endR(vm);
  setNoResult(vm);
  // As with rerun, an unknown id consumes its arguments and then succeeds without effect.
  if (!findObjectById(id)) return 0;
  return setObjectScript(id, f.module, f.entry, value);
}

int setUserWord(ScriptObject* vm) {
  int32_t n;
  if (argInt(vm, &n) != 0) return -1;
  endR(vm);
  if (objectTable) objectTable->userWord = n;
  setNoResult(vm);
  return 0;
}

int killObjectsCmd(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  endR(vm);
  setIntResult(vm, killObjects(id));
  return 0;
}

int runObjectsCmd(ScriptObject* vm) {
  int32_t mask = 0;
  // With no arguments the mask stays 0.
  if (!argListEmpty(vm) && argInt(vm, &mask) != 0) return -1;
  endR(vm);
  int ran = runObjects(uint32_t(mask));
  setIntResult(vm, ran);
  return 0;
}

int queueAllObjects(ScriptObject* vm) {
  setIntResult(vm, registQueAll());
  return 0;
}

int waitFrames(ScriptObject* vm) {
  int32_t n;
  if (argInt(vm, &n) != 0) return -1;
  endR(vm);
  // Only the current object waits. When currentObject names none, nothing waits and the call still
  // succeeds.
  if (ScriptObject* target = objectAt(vm->currentObject)) waitFrames(target, n);
  setNoResult(vm);
  return 0;
}
