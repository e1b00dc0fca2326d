// Script threads: a machine inside a block that a script variable holds, running one entry
// on a thread of its own. Every thread started in a run is recorded, so that the end of the
// run can stop and join the ones still running before their tables go, and so that a block
// released by its variable while its thread runs stays alive until the thread ends.
#include <climits>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/arena.h"
#include "platform/thread.h"
#include "script_object.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

struct ThreadRecord {
  std::thread thread;
  uint8_t* block = nullptr;
  uint32_t handle = 0;
  bool running = true;    // until the thread has left its machine
  bool orphaned = false;  // its variable let the block go: the thread frees it
};

// What the starter hands to the thread; it lives on the starter's stack until the handshake.
struct ThreadStart {
  int32_t module;
  int32_t pc;
  int32_t count;
  int32_t priority;
  TaggedValue* args;
  std::atomic<int32_t> handshake{0};  // -1 arguments taken, kHandshakeNotTaken the run failed before
  ThreadRecord* record;
};

std::mutex threadsLock;
std::list<ThreadRecord> threads;  // stable addresses: each thread keeps a pointer to its record
uint32_t lastHandle = 0;

void setHandleWord(uint8_t* block, uint32_t handle) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + kScriptThreadHandleOffset)).store(handle);
}

// Threads that have ended are joined and forgotten.
void reapEnded() {
  std::list<ThreadRecord> ended;
  {
    std::lock_guard<std::mutex> hold(threadsLock);
    for (auto it = threads.begin(); it != threads.end();) {
      auto next = std::next(it);
      if (!it->running) ended.splice(ended.end(), threads, it);
      it = next;
    }
  }
  for (ThreadRecord& r : ended) {
    if (r.thread.joinable()) r.thread.join();
  }
}

void scriptThreadProc(ThreadStart* start) {
  // Everything needed from the starter is copied before the handshake lets it go.
  ThreadRecord* record = start->record;
  int32_t module = start->module, pc = start->pc, count = start->count;
  TaggedValue* args = start->args;
  threadSetPriority(start->priority);
  uint8_t* block = record->block;
  auto* vm = reinterpret_cast<ScriptObject*>(block);
  ObjectTable* table = objectTable;
  std::atomic_ref<int32_t>(table->runningThreads).fetch_add(1);
  std::atomic_ref<int32_t>(vm->id).store(kThreadMachineId);
  vm->module = -1;

  // runScript ends the starter's wait (arguments taken, or not taken and released by the
  // starter); the starter's record is gone from then on, whatever the run's result.
  runScript(&start->handshake, vm, module, pc, -count, args);

  clearValue(vm);
  bool freeBlock;
  {
    std::lock_guard<std::mutex> hold(threadsLock);
    setHandleWord(block, 0);
    record->running = false;
    freeBlock = record->orphaned;
  }
  if (freeBlock) arenaFree(block);
  std::atomic_ref<int32_t>(table->runningThreads).fetch_sub(1);
}

}  // namespace

uint32_t startScriptThread(int32_t module, int32_t pc, int32_t count, void* block, int32_t priority,
                           TaggedValue* args) {
  reapEnded();
  if (!objectTable || !block) return 0;
  ThreadStart start{module, pc, count, priority, args, {0}, nullptr};
  uint32_t handle;
  {
    std::lock_guard<std::mutex> hold(threadsLock);
    if (++lastHandle == 0) ++lastHandle;
    handle = lastHandle;
    threads.emplace_back();
    start.record = &threads.back();
    start.record->block = static_cast<uint8_t*>(block);
    start.record->handle = handle;
    // The handle is in the block before the thread can clear it.
    setHandleWord(start.record->block, handle);
    try {
      start.record->thread = std::thread(scriptThreadProc, &start);
    } catch (...) {
      setHandleWord(start.record->block, 0);
      threads.pop_back();
      for (int32_t j = 0; j < count; ++j) releaseOperand(&args[j]);
      return 0;
    }
  }
  while (start.handshake.load() == 0) std::this_thread::yield();
  if (start.handshake.load() == kHandshakeNotTaken) {
    for (int32_t j = 0; j < count; ++j) releaseOperand(&args[j]);
  }
  return handle;
}

int stopScriptThreads() {
  std::list<ThreadRecord> all;
  int stopped = 0;
  {
    std::lock_guard<std::mutex> hold(threadsLock);
    for (ThreadRecord& r : threads) {
      if (!r.running) continue;
      // The machine's next statement ends its script, as for a close.
      std::atomic_ref<int32_t>(reinterpret_cast<ScriptObject*>(r.block)->id).store(-1);
      ++stopped;
    }
    all.splice(all.end(), threads);
  }
  for (ThreadRecord& r : all) {
    if (r.thread.joinable()) r.thread.join();
  }
  return stopped;
}

bool releaseThreadBlock(void* block) {
  std::lock_guard<std::mutex> hold(threadsLock);
  for (ThreadRecord& r : threads) {
    if (r.block == block && r.running) {
      r.orphaned = true;
      return true;
    }
  }
  return false;
}
