// Script locks: re-entrant locks that scripts keep in block variables (sub-tag 0x4373) to
// share data between script threads and the engine thread. The variable's block is a small
// record naming an entry of the engine's lock table; the block that created the lock owns it,
// and releasing that block destroys the lock.
#pragma once
#include <cstdint>

struct ScriptObject;

struct ScriptLockBlock {
  uint32_t magic;       // kScriptLockMagic
  uint32_t entry;       // index in the lock table
  uint32_t generation;  // the entry's generation when the lock was made
  uint32_t reserved[3];
};
static_assert(sizeof(ScriptLockBlock) == 24);

constexpr uint32_t kScriptLockMagic = 0x6B636F4C;  // "Lock"
constexpr int kMaxScriptLocks = 1024;

// A new lock in a new arena block, or null when no block or no table entry is left.
void* createScriptLock();
// Waits until the calling thread holds the lock (re-entrant). 0; -1 when the block names no
// live lock; 1 when the machine was ended while it waited.
int enterScriptLock(void* block, const ScriptObject* vm);
// Gives up one hold of the calling thread. 0; -1 when the block names no live lock or the
// calling thread does not hold it.
int leaveScriptLock(void* block);
// Destroys the lock the block owns (a hold of the calling thread is given up first). 0, or -1
// when another thread holds it (nothing destroyed). A copy of the block owns nothing: 0.
int destroyScriptLock(void* block);
// Called when a variable releases a lock block: the lock goes with its owning block; one that
// another thread still holds is destroyed when that thread gives it up.
void releaseLockBlock(void* block);
// Number of lock table entries in use (tests).
int scriptLocksInUse();
