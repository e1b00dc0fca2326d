// Blocks that scripts allocate with memAlloc: recorded until memFree releases them, and freed
// with the run's tables when the run ends.
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/arena.h"
#include "vm/script_engine.h"

namespace {

std::mutex scriptBlocksLock;
std::vector<uint32_t> scriptBlocks;

}  // namespace

bool keepScriptBlock(void* block) {
  std::lock_guard<std::mutex> hold(scriptBlocksLock);
  try {
    scriptBlocks.push_back(arenaAddr(block));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool freeScriptBlock(uint32_t addr) {
  std::lock_guard<std::mutex> hold(scriptBlocksLock);
  auto it = std::find(scriptBlocks.begin(), scriptBlocks.end(), addr);
  if (it == scriptBlocks.end()) return false;
  scriptBlocks.erase(it);
  arenaFree(arenaPtr(addr));
  return true;
}

size_t scriptBlockCount() {
  std::lock_guard<std::mutex> hold(scriptBlocksLock);
  return scriptBlocks.size();
}

void freeScriptBlocks() {
  std::lock_guard<std::mutex> hold(scriptBlocksLock);
  for (uint32_t addr : scriptBlocks) arenaFree(arenaPtr(addr));
  scriptBlocks.clear();
  scriptBlocks.shrink_to_fit();
}
