// Window-event machines: the close and size handlers run on the window thread on machines of
// their own. They start only inside a run whose object table is installed, and the end of the
// run ends them and waits for them before its tables go, as it does for script threads.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/arena.h"
#include "script_object.h"
#include "vm/script_engine.h"
#include "vm/values.h"

// A quick-call slot is read and written as one word.
static_assert(alignof(QuickCall) >= std::atomic_ref<QuickCall>::required_alignment);
static_assert(std::atomic_ref<QuickCall>::is_always_lock_free);

namespace {

std::mutex eventLock;
std::condition_variable eventEnded;
ScriptObject* eventMachines[kEventHandlerSlots] = {};  // the slot's running machine, or null
bool eventsStopped = false;                           // the run is ending: no handler starts

bool anyEventMachine() {
  for (ScriptObject* vm : eventMachines)
    if (vm) return true;
  return false;
}

}  // namespace

QuickCall loadQuickCall(const ObjectTable* table, int slot) {
  return std::atomic_ref<QuickCall>(const_cast<QuickCall&>(table->quickCalls[slot])).load(std::memory_order_relaxed);
}

void storeQuickCall(ObjectTable* table, int slot, QuickCall call) {
  std::atomic_ref<QuickCall>(table->quickCalls[slot]).store(call, std::memory_order_relaxed);
}

bool runEventHandler(int slot, uint32_t argument, int32_t* answer) {
  if (slot < 0 || slot >= kEventHandlerSlots) return false;
  ScriptObject* vm;
  QuickCall q;
  {
    std::lock_guard<std::mutex> hold(eventLock);
    if (eventsStopped || !objectTable || eventMachines[slot]) return false;
    q = loadQuickCall(objectTable, slot);
    if (q.module == 0 && q.pc == 0) return false;
    vm = static_cast<ScriptObject*>(arenaAlloc(kEventMachineSize));
    if (!vm) return false;
    std::atomic_ref<int32_t>(vm->id).store(kThreadMachineId);
    eventMachines[slot] = vm;
  }
  int32_t args[1] = {int32_t(argument)};
  // The handler's machine holds no slot: the run leaves the live count as it was.
  runScript(nullptr, vm, q.module, q.pc, 1, args);
  if (answer) *answer = vm->params[0];
  clearValue(vm);
  arenaFree(vm);
  {
    std::lock_guard<std::mutex> hold(eventLock);
    eventMachines[slot] = nullptr;
  }
  eventEnded.notify_all();
  return true;
}

void stopEventMachines() {
  std::unique_lock<std::mutex> hold(eventLock);
  eventsStopped = true;
  // Each machine's next statement ends its script, as for a script thread at the end of a run.
  for (ScriptObject* vm : eventMachines)
    if (vm) std::atomic_ref<int32_t>(vm->id).store(-1);
  eventEnded.wait(hold, [] { return !anyEventMachine(); });
}

void installObjectTable(ObjectTable* table) {
  std::lock_guard<std::mutex> hold(eventLock);
  objectTable = table;
  eventsStopped = false;
}
