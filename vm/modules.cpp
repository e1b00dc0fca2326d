// The module table: the project file's entries, module files loaded on demand and checked
// before use, linking machines to them, and the table edits of the module commands.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "ground/archive.h"
#include "ground/file_util.h"
#include "ground/log.h"
#include "shell_exports.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrNotReady = "\x96\xA2\x8F\x89\x8A\xFA\x89\xBB"; // "未初期化"
constexpr const char* kErrModuleRange = "loadMF/script\xC3\xB0\xCC\xDE\xD9\x94\xCD\x88\xCD\x8AO(%d"; // "loadMF/scriptﾃｰﾌﾞﾙ範囲外(%d"
constexpr const char* kErrLoad = "err:load[%s]";
constexpr const char* kErrLoadResult = "re:%d";
constexpr const char* kErrUnlockModule = "unlock,moduleNo(%d";
constexpr const char* kErrUnlockScript = "unlock,script(%d";
constexpr const char* kErrModuleMissing = "\xD3\xBC\xDE\xAD\xB0\xD9\x96\xB3[%s]"; // "ﾓｼﾞｭｰﾙ無[%s]"

constexpr size_t kModuleFileNameSize = 64;

uint16_t wordAt(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t intAt(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

bool terminated(const char* name, size_t size) { return std::memchr(name, 0, size) != nullptr; }

ModuleEntry* entryAt(ProjectInfo* p, int32_t i) { return &p->modules[i]; }

// Blocks of unloaded or deleted modules and outgrown module tables. Machines linked to such a
// module keep running its code until they link again, so a block is kept until the end of the
// engine run; the entry itself loads a fresh copy on its next use.
std::mutex retiredLock;
std::vector<uint32_t> retiredBlocks;

void retireBlock(uint32_t addr) {
  std::lock_guard<std::mutex> hold(retiredLock);
  retiredBlocks.push_back(addr);
}

void retireModuleCode(ModuleEntry* e) {
  if (!e->code) return;
  retireBlock(e->code);
  e->code = 0;
}

}  // namespace

// ---- Checks ------------------------------------------------------------------------------

bool checkProjectFile(const uint8_t* data, uint32_t size) {
  if (!data || size < kProjectHeaderSize) return false;
  int32_t globals = intAt(data + 4);
  int32_t locals = intAt(data + 8);
  int32_t count = intAt(data + 12);
  if (globals < 0 || locals < 0 || count < 0) return false;
  if (uint64_t(kProjectHeaderSize) + uint64_t(count) * sizeof(ModuleEntry) > size) return false;
  if (!terminated(reinterpret_cast<const char*>(data + 16), kModuleNameSize)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kProjectHeaderSize + size_t(i) * sizeof(ModuleEntry);
    if (!terminated(reinterpret_cast<const char*>(e), kModuleNameSize)) return false;
  }
  return true;
}

bool checkModuleFile(const uint8_t* data, uint32_t size) {
  if (!data || size < 2) return false;
  uint32_t table = 2 + 2 * uint32_t(wordAt(data));  // byte offset of the message table
  if (uint64_t(table) + 2 > size) return false;
  uint32_t n = wordAt(data + table);
  // Table words 0 .. n-1 (the count, then the offsets of texts 1 .. n-1).
  if (uint64_t(table) + 2 * uint64_t(n > 0 ? n : 1) > size) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t start = uint64_t(table) + 2 * (uint64_t(n) + (i > 0 ? wordAt(data + table + 2 * i) : 0));
    // Each text lies inside the file and ends with its NUL there.
    if (start >= size || !std::memchr(data + start, 0, size - start)) return false;
  }
  return true;
}

// ---- Loading and linking -----------------------------------------------------------------

int loadModuleFile(int32_t i) {
  ProjectInfo* p = currentProject();
  if (!p) {
    logOut(kErrNotReady, nullptr, 0);
    return -1;
  }
  if (i < 0) return 0;
  if (i >= p->moduleCount) {
    logOut(kErrModuleRange, nullptr, i);
    return -1;
  }
  ModuleEntry* e = entryAt(p, i);
  if (e->code) return i;
  char fileName[kModuleFileNameSize];
  std::snprintf(fileName, sizeof fileName, "./%s.p", e->name);
  uint8_t* block = nullptr;
  int r = loadFile(packModeField(kPackModeScripts), fileName, &block);
  if (r > 0 && !checkModuleFile(block, uint32_t(r))) {
    // Read, but not a module file the machine can run.
    arenaFree(block);
    block = nullptr;
  }
  if (r <= 0 || !block) {
    if (r > 0 && block) arenaFree(block);
    e->code = 0;
    logOut(kErrLoad, nullptr, reinterpret_cast<intptr_t>(fileName));
    logOut(kErrLoadResult, nullptr, r);
    return -1;
  }
  e->code = arenaAddr(block);
  return r;
}

int unlock(int32_t i, ScriptObject* vm) {
  if (i < 0) {
    logOut(kErrUnlockModule, vm, i);
    return -1;
  }
  ProjectInfo* p = currentProject();
  if (!p) {
    logOut(kErrNotReady, vm, 0);
    return -1;
  }
  if (i >= p->moduleCount) {
    logOut(kErrModuleRange, vm, i);
    return -1;
  }
  uint32_t addr = entryAt(p, i)->code;
  if (!addr) {
    logOut(kErrUnlockScript, vm, i);
    return -1;
  }
  // The block was checked when it was loaded: its code words and message table lie inside it.
  uint16_t n = wordAt(static_cast<const uint8_t*>(arenaPtr(addr)));
  vm->code = addr + 2;
  vm->messages = addr + 2 + 2 * uint32_t(n);
  return 0;
}

// ---- Names -------------------------------------------------------------------------------

int32_t moduleNo(const char* name) {
  ProjectInfo* p = currentProject();
  // An empty name marks a free entry; it names no module.
  if (!p || !name || !name[0]) return -1;
  for (int32_t i = 0; i < p->moduleCount; ++i) {
    if (std::strcmp(entryAt(p, i)->name, name) == 0) return i;
  }
  return -1;
}

int32_t findModule(const char* name, const ScriptObject* vm) {
  ProjectInfo* p = currentProject();
  if (!p) {
    logOut(kErrNotReady, vm, 0);
    return -1;
  }
  if (!name || (objectTable->flags & kRestartRequest) || funcDebugger.load() == kDebuggerEnding) return -1;
  int32_t i = moduleNo(name);
  if (i < 0) {
    logOut(kErrModuleMissing, vm, reinterpret_cast<intptr_t>(name));
    return -1;
  }
  return loadModuleFile(i) < 0 ? -1 : i;
}

int32_t addModule(const char* name) {
  ProjectInfo* p = currentProject();
  if (!p || !name) return -1;
  size_t length = strnlen(name, kModuleNameSize);
  // A name must fit its entry with the terminator; an empty name would mark the entry free.
  if (length == 0 || length >= kModuleNameSize) return -1;
  for (int32_t i = 0; i < p->moduleCount; ++i) {
    ModuleEntry* e = entryAt(p, i);
    if (e->name[0] == 0) {
      std::memset(e->name, 0, kModuleNameSize);
      std::memcpy(e->name, name, length);
      // A free entry may still hold code (a project file can list an entry without a name).
      retireModuleCode(e);
      return i;
    }
  }
  int32_t count = p->moduleCount;
  size_t oldSize = kProjectHeaderSize + sizeof(ModuleEntry) * size_t(count);
  auto* grown = static_cast<ProjectInfo*>(arenaAlloc(oldSize + sizeof(ModuleEntry)));
  if (!grown) return -1;
  std::memcpy(grown, p, oldSize);
  ModuleEntry* e = entryAt(grown, count);
  std::memcpy(e->name, name, length);
  e->code = 0;
  grown->moduleCount = count + 1;
  objectTable->moduleTable = arenaAddr(grown);
  // Other machines (script threads, window-event handlers) may be reading the old table: it
  // goes with the run's retired modules.
  retireBlock(arenaAddr(p));
  return count;
}

int deleteModule(int32_t i) {
  ProjectInfo* p = currentProject();
  if (!p || i < 0 || i >= p->moduleCount) return -1;
  ModuleEntry* e = entryAt(p, i);
  retireModuleCode(e);
  std::memset(e->name, 0, kModuleNameSize);
  return 0;
}

int unloadModule(int32_t i) {
  ProjectInfo* p = currentProject();
  if (!p || i < 0 || i >= p->moduleCount) return -1;
  retireModuleCode(entryAt(p, i));
  return 0;
}

void freeRetiredModules() {
  std::lock_guard<std::mutex> hold(retiredLock);
  for (uint32_t addr : retiredBlocks) arenaFree(arenaPtr(addr));
  retiredBlocks.clear();
  retiredBlocks.shrink_to_fit();
}
