#include "vm/script_lock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/arena.h"
#include "script_object.h"
#include "shell_exports.h"

namespace {

struct LockEntry {
  std::recursive_mutex mutex;
  std::atomic<std::thread::id> holder{};
  int32_t depth = 0;            // holds of the holder; touched only by the holder
  bool used = false;            // guarded by tableMutex
  bool orphaned = false;        // its block is gone; destroyed when the holder lets go
  std::atomic<uint32_t> generation{0};
  uint32_t ownerBlock = 0;      // arena address of the block that owns the lock
};

LockEntry lockTable[kMaxScriptLocks];
std::mutex tableMutex;

// Waiting: a few turns of the processor, then short sleeps, testing between them whether the
// waiting machine was ended.
constexpr int kWaitSpins = 64;
constexpr auto kWaitSleep = std::chrono::microseconds(200);

// The entry the block names, or null.
LockEntry* entryOf(const void* block, uint32_t* generation) {
  if (!block || !arenaContains(block, sizeof(ScriptLockBlock))) return nullptr;
  ScriptLockBlock b;
  std::memcpy(&b, block, sizeof b);
  if (b.magic != kScriptLockMagic || b.entry >= uint32_t(kMaxScriptLocks)) return nullptr;
  LockEntry* e = &lockTable[b.entry];
  if (e->generation.load() != b.generation) return nullptr;
  *generation = b.generation;
  return e;
}

// Frees an entry nobody holds (tableMutex held).
void retire(LockEntry* e) {
  e->used = false;
  e->orphaned = false;
  e->ownerBlock = 0;
  e->generation.fetch_add(1);
}

bool machineEnded(const ScriptObject* vm) {
  if (fEnd.load()) return true;
  if (!vm) return false;
  int32_t id = std::atomic_ref<int32_t>(const_cast<ScriptObject*>(vm)->id).load(std::memory_order_relaxed);
  return id == 0 || id == -1;
}

// Gives up every hold of the calling thread (it holds the entry).
void releaseAllHolds(LockEntry* e) {
  int32_t n = e->depth;
  e->depth = 0;
  e->holder.store(std::thread::id{});
  for (int32_t i = 0; i < n; ++i) e->mutex.unlock();
}

}  // namespace

void* createScriptLock() {
  auto* block = static_cast<ScriptLockBlock*>(arenaAlloc(sizeof(ScriptLockBlock)));
  if (!block) return nullptr;
  std::lock_guard<std::mutex> g(tableMutex);
  for (int i = 0; i < kMaxScriptLocks; ++i) {
    LockEntry& e = lockTable[i];
    if (e.used) continue;
    e.used = true;
    e.orphaned = false;
    e.depth = 0;
    e.ownerBlock = arenaAddr(block);
    block->magic = kScriptLockMagic;
    block->entry = uint32_t(i);
    block->generation = e.generation.load();
    return block;
  }
  arenaFree(block);
  return nullptr;
}

int enterScriptLock(void* block, const ScriptObject* vm) {
  uint32_t generation;
  LockEntry* e = entryOf(block, &generation);
  if (!e) return -1;
  const std::thread::id self = std::this_thread::get_id();
  if (e->holder.load() == self) {
    e->mutex.lock();
    ++e->depth;
    return 0;
  }
  // A machine ended meanwhile (the end of a run) stops waiting.
  for (int spins = 0; !e->mutex.try_lock(); ++spins) {
    if (spins < kWaitSpins) {
      std::this_thread::yield();
      continue;
    }
    if (machineEnded(vm)) return 1;
    if (e->generation.load() != generation) return -1;
    std::this_thread::sleep_for(kWaitSleep);
  }
  if (e->generation.load() != generation) {  // destroyed while this thread waited
    e->mutex.unlock();
    return -1;
  }
  e->holder.store(self);
  e->depth = 1;
  return 0;
}

int leaveScriptLock(void* block) {
  uint32_t generation;
  LockEntry* e = entryOf(block, &generation);
  if (!e || e->holder.load() != std::this_thread::get_id()) return -1;
  // depth belongs to the holder: read only while holding.
  const bool released = --e->depth == 0;
  if (released) e->holder.store(std::thread::id{});
  e->mutex.unlock();
  if (released) {
    std::lock_guard<std::mutex> g(tableMutex);
    if (e->orphaned && e->generation.load() == generation) retire(e);
  }
  return 0;
}

int destroyScriptLock(void* block) {
  uint32_t generation;
  LockEntry* e = entryOf(block, &generation);
  if (!e) return 0;
  std::lock_guard<std::mutex> g(tableMutex);
  if (!e->used || e->ownerBlock != arenaAddr(block)) return 0;
  if (e->holder.load() == std::this_thread::get_id()) {
    releaseAllHolds(e);
  } else if (!e->mutex.try_lock()) {
    return -1;
  } else {
    e->mutex.unlock();
  }
  retire(e);
  return 0;
}

void releaseLockBlock(void* block) {
  if (destroyScriptLock(block) == 0) return;
  uint32_t generation;
  LockEntry* e = entryOf(block, &generation);
  if (!e) return;
  std::lock_guard<std::mutex> g(tableMutex);
  if (e->used && e->ownerBlock == arenaAddr(block)) {
    e->orphaned = true;
    e->ownerBlock = 0;
  }
}

int scriptLocksInUse() {
  std::lock_guard<std::mutex> g(tableMutex);
  int n = 0;
  for (const LockEntry& e : lockTable) n += e.used ? 1 : 0;
  return n;
}
