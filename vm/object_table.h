// The object table and its scheduler: creating objects in the 767 object slots, giving them
// ids and groups, running every live object once per frame until it yields, ending and
// freeing them, and restarting an object's script.
#pragma once
#include <cstdint>

#include "script_object.h"
#include "tagged_value.h"

inline constexpr const char* kErrIniObjOver = "iniObj/ov(%d";
inline constexpr const char* kErrMkObjOver = "mkObj/ov(%d";
inline constexpr const char* kErrMkObjInternal = "mkObj/\x93\xE0\x95\x94\xB4\xD7\xB0(%d"; // "mkObj/内部ｴﾗｰ(%d"
inline constexpr const char* kErrMkObjModule = "mkObj/moduleNo\xB4\xD7\xB0(%d"; // "mkObj/moduleNoｴﾗｰ(%d"
inline constexpr const char* kErrMkObjNoCode = "mkObj/no-code(%d";

// Ids: a requested id of 0 or below names the object by its slot; bit 30 asks for the next
// number of a group (bits 12-27); any other id is used as given.
constexpr uint32_t kIdGroupRequest = 0x40000000u;
constexpr uint32_t kIdGroupMask = 0x0FFFF000u;
constexpr uint32_t kIdNumberMask = 0x00000FFFu;
constexpr uint32_t kIdSlotBase = 0x10000000u;
constexpr uint32_t kIdResultMask = 0x1FFFFFFFu;  // bits of the id mkObj hands back

// Most arguments a new object's script receives.
constexpr int kMaxObjectArgs = 64;

// What mkObj needs beyond the entry: the creating machine's choices.
struct ObjectSpec {
  int32_t cell = -1;       // below 0: the parent's cellNo
  float x = 0, y = 0, z = 0;
  int32_t level = 0;
  int32_t attribute = 0;   // -1: the parent's attribute word
  int32_t requestedId = 0;
  int32_t argc = 0;        // TaggedValue arguments passed into the script's locals
  TaggedValue* args = nullptr;
};

// The slot's index in the object table, or -1 for a machine outside it.
int32_t slotIndex(const ScriptObject* vm);
// The machine a currentObject word names, or null (0, or not a machine in the arena).
ScriptObject* objectAt(ArenaAddr addr);
// The first slot 1-767 whose id word is neither 0 nor -1 and equals id with bit 31 masked off.
ScriptObject* findObjectById(int32_t id);

// Object limit above 768: "iniObj/ov(%d", -2. Else clearObjects, live count 1, the limit set
// and a local array for slots 1 .. limit-1 (-1 when one cannot be had); 0.
int iniObj(int32_t limit);
// Resets every slot that ever ran; live count 1, pending counts 0.
int clearObjects();
// A new object running (module, pc) with the parent's drawing state (parent may be null).
// Its id (bits 0-28), or -1 (logged). The arguments are taken over and released.
int32_t mkObj(int32_t module, int32_t pc, const ObjectSpec& spec, ScriptObject* parent);
// One scheduler call: activation, running every live object not matched by mask, freeing.
// Returns the number of objects that ran.
int runObjects(uint32_t mask);
// Ends every object whose id matches; returns how many.
int killObjects(int32_t id);
// Clears the value register and locals, IP depth 0; a live object becomes dying, one not yet
// activated becomes free.
void resetObjectVm(ScriptObject* vm);
// Restarts the object's script at its entry with n integers in its params words.
int rerunObject(ScriptObject* vm, int32_t n, const int32_t* values);
// Restarts it at its entry with n TaggedValue arguments in its locals (taken over and released).
int restartVm(ScriptObject* vm, int32_t n, TaggedValue* args);
// Gives the object with that id a new script (module, pc) with value in params word 0.
// 0, or -1 when no object has the id or the module cannot be linked.
int setObjectScript(int32_t id, int32_t module, int32_t pc, int32_t value);
