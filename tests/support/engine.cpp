/*
 * Implements the shared test fixture. HostLog points the funcDebugger word at captureLog and
 * collects formatted log lines under one mutex that the callback shares. MemoryEngine allocates
 * the project, object table and globals as arena blocks, links them through the table's module and
 * global addresses, and makes the table the engine's objectTable. beginEngineRun and endEngineRun
 * reset and release the other subsystems around a run. The scenario driver calls beginEngineRun,
 * loads a MemoryEngine, runs the script, and frees the engine before endEngineRun.
 */
#include "support/engine.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "ground/file_util.h"
#include "ground/log_format.h"
#include "ground/process_state.h"
#include "ground/random.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "render2d/cell_queue.h"
#include "render2d/cells.h"
#include "render2d/work_area.h"
#include "shell/pacing.h"
#include "shell_exports.h"
#include "text/text_renderer.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/values.h"

// ---- HostLog ------------------------------------------------------------------------------

namespace {

// The capture installed last; the host callback is a plain function.
std::mutex logLock;
// captureLog reads this under logLock, so install and remove change it only while holding the same
// lock.
HostLog* capture = nullptr;

// Only calls with a equal to 1 and a non-zero b are recorded; every call returns 0.
intptr_t captureLog(intptr_t a, intptr_t b, intptr_t c) {
  // The host receives the line and its one argument; format them as a host would.
  if (a == 1 && b) {
    // The line is formatted before the lock is taken, so the lock covers only the append.
    std::string line = hostLogText(reinterpret_cast<const char*>(b), c);
    std::lock_guard<std::mutex> hold(logLock);
    if (capture) capture->lines.emplace_back(line);
  }
  return 0;
}

// memcpy is skipped for an empty vector, whose data() may be null; the block is then whatever
// arenaAlloc returns for size 0.
void* copyIntoArena(const std::vector<uint8_t>& bytes) {
  void* block = arenaAlloc(bytes.size());
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace

void HostLog::install() {
  std::lock_guard<std::mutex> hold(logLock);
  lines.clear();
  // Only the first install saves the debugger word and the previous capture. A repeated install
  // keeps them, so remove still restores the state from before the first install.
  if (!installed) {
    saved = funcDebugger.load();
    previous = capture;
  }
  installed = true;
  capture = this;
  funcDebugger.store(reinterpret_cast<intptr_t>(&captureLog));
}

void HostLog::remove() {
  std::lock_guard<std::mutex> hold(logLock);
  if (!installed) return;
  funcDebugger.store(saved);
  installed = false;
  // The previous capture comes back only if this one is still current; a capture installed later
  // on top stays current.
  if (capture == this) capture = previous;
}

void HostLog::clear() {
  std::lock_guard<std::mutex> hold(logLock);
  lines.clear();
}

bool HostLog::has(const std::string& text) const {
  std::lock_guard<std::mutex> hold(logLock);
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string HostLog::text() const {
  std::lock_guard<std::mutex> hold(logLock);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// ---- MemoryEngine -------------------------------------------------------------------------

bool MemoryEngine::build(int32_t globalCount, int32_t localCount, int32_t moduleCount) {
  // free() drops any earlier tables first, so build can be called again on the same object.
  if (!arenaInit()) return false;
  free();
  // The header is followed by one ModuleEntry per module; for example, 3 modules take
  // kProjectHeaderSize + 3 * sizeof(ModuleEntry).
  project = static_cast<ProjectInfo*>(arenaAlloc(kProjectHeaderSize + sizeof(ModuleEntry) * size_t(moduleCount)));
  if (!project) return false;
  project->globalCount = globalCount;
  project->localCount = localCount;
  project->moduleCount = moduleCount;
  for (int32_t i = 0; i < moduleCount; ++i) std::snprintf(project->modules[i].name, kModuleNameSize, "mod%d", i);
  table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(globalCount)));
  // Blocks already allocated stay in the members, and free() or the destructor releases them.
  if (!table || !globals) return false;
  // The table holds arena addresses rather than pointers.
  table->moduleTable = arenaAddr(project);
  table->globalTable = arenaAddr(globals);
  objectTable = table;
  return true;
}

bool MemoryEngine::load(const std::vector<uint8_t>& projectFile,
                        const std::vector<std::vector<uint8_t>>& moduleFiles) {
  if (!arenaInit()) return false;
  free();
  if (projectFile.size() < kProjectHeaderSize) return false;
  project = static_cast<ProjectInfo*>(copyIntoArena(projectFile));
  // Module files beyond moduleCount are ignored; fewer files than moduleCount fail the load.
  if (!project || project->moduleCount < 0 || size_t(project->moduleCount) > moduleFiles.size()) return false;
  table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(project->globalCount)));
  if (!table || !globals) return false;
  table->moduleTable = arenaAddr(project);
  table->globalTable = arenaAddr(globals);
  objectTable = table;
  for (int32_t i = 0; i < project->moduleCount; ++i) {
    // The copied project file may hold any value in code, and setModule frees a non-zero code, so
    // it is zeroed first.
    project->modules[i].code = 0;
    if (!setModule(i, moduleFiles[size_t(i)])) return false;
  }
  return true;
}

bool MemoryEngine::setModule(int32_t i, const std::vector<uint8_t>& file) {
  void* block = copyIntoArena(file);
  if (!block) return false;
  ModuleEntry& e = project->modules[i];
  // The old block is freed only after the new copy succeeds, so a failed copy leaves the module
  // unchanged.
  if (e.code) arenaFree(arenaPtr(e.code));
  e.code = arenaAddr(block);
  return true;
}

int32_t MemoryEngine::initialModule() const {
  for (int32_t i = 0; i < project->moduleCount; ++i)
    if (std::strncmp(project->modules[i].name, project->initialModule, kModuleNameSize) == 0) return i;
  return -1;
}

ScriptObject* MemoryEngine::machine(int slot, int32_t id) {
  ScriptObject* vm = &table->slots[slot];
  vm->module = -1;
  vm->id = id;
  // Locals are stored as an arena address; free() releases them through freeLocals.
  vm->locals = arenaAddr(arenaAlloc(sizeof(TaggedValue) * size_t(project->localCount)));
  return vm;
}

void MemoryEngine::free() {
  // No script thread may run on the tables about to go.
  stopScriptThreads();
  if (table) {
    for (ScriptObject& slot : table->slots) {
      clearValue(&slot);
      freeLocals(&slot);
    }
  }
  if (globals && project) {
    // Each global's cell is released before the array block itself is freed.
    for (int32_t i = 0; i < project->globalCount; ++i) releaseCell(&globals[i]);
    arenaFree(globals);
  }
  if (project) {
    for (int32_t i = 0; i < project->moduleCount; ++i)
      if (project->modules[i].code) arenaFree(arenaPtr(project->modules[i].code));
    arenaFree(project);
  }
  if (table) {
    // objectTable is cleared only while it still points at this engine's table, so another
    // engine's table is left alone.
    if (objectTable == table) objectTable = nullptr;
    arenaFree(table);
  }
  table = nullptr;
  project = nullptr;
  globals = nullptr;
}

int enterScript(ScriptObject* vm, int32_t module, int32_t pc) {
  // A non-zero result from pushIp is returned without setting the entry.
  int r = pushIp(vm, 0);
  return r != 0 ? r : setEntry(vm, module, pc, 1, 0);
}

// ---- An engine run ------------------------------------------------------------------------

bool beginEngineRun() {
  if (!arenaInit()) return false;
  headlessReset();
  clockSetVirtual(true, 0);
  std::memset(randomGenerators, 0, sizeof randomGenerators);
  packModeFlags.store(0);
  engineErrorText[0] = 0;
  fEnd.store(0);
  clearTextRenderer();
  clearCellTable();
  initCellQueue();
  clearPacing();
  makeSinTable();
  // Every earlier step has already run when the work area's result decides the return value.
  return initWorkArea() == 0;
}

void endEngineRun() {
  freeAllCells();
  freeTextFont();
  freeUserFonts();
  freeWorkArea();
  clockSetVirtual(false);
}
