// The assembler is compiled into this test program directly, as its own tests do.
#include "tools/qmasm/assembler.cpp"

#include "data_script.h"

#include <cstring>

#include "commands/data_commands.h"
#include "platform/arena.h"
#include "platform/text_codec.h"
#include "project.h"
#include "render2d/cells.h"
#include "script_object.h"
#include "ground/log_format.h"
#include "shell_exports.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

// Opens the one module with its globals, 64 locals and the start function; a test's statements are
// pasted right after it, so they run inside start() and can use these globals by name.
constexpr const char* kPrelude =
    "initial main\n"
    "global int failed, lastFailed, done\n"
    "global int r, r2, r3\n"
    "global float f, f2\n"
    "global text s, t\n"
    "global block b\n"
    "global int a[16]\n"
    "global float fa[8]\n"
    "locals 64\n"
    "module main\n"
    "func start() {\n";

// Closes start() by setting done to 1, so done reads 1 only when every pasted statement ran;
// check() adds 1 to failed for each false condition and leaves the id of the latest in lastFailed.
constexpr const char* kEpilogue =
    "    done = 1\n"
    "}\n"
    "func check(int cond, int id) {\n"
    "    if (!cond) {\n"
    "        failed += 1\n"
    "        lastFailed = id\n"
    "    }\n"
    "}\n";

// Points at the running script's log only while runScript runs and is null otherwise, so host
// lines that arrive outside a run are dropped.
std::vector<std::string>* capture = nullptr;

// Installed as funcDebugger for the run: only kind-1 calls with a non-null text are formatted with
// their value and kept, and every call returns 0.
intptr_t hostCallback(intptr_t a, intptr_t b, intptr_t c) {
  if (a == 1 && b && capture) {
    std::string line = hostLogText(reinterpret_cast<const char*>(b), c);
    capture->emplace_back(line);
  }
  return 0;
}

// A null block from the arena is returned as it is; an empty vector still asks for a zero-byte
// block and copies nothing.
void* copyIntoArena(const std::vector<uint8_t>& bytes) {
  void* block = arenaAlloc(bytes.size());
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace

// Reads the low 32 bits of the payload as a float's bit pattern, for example 0x3FC00000 gives
// 1.5f; at() throws for an index past the globals.
float ScriptRun::realAt(int g) const {
  float x;
  uint32_t bits = globals.at(size_t(g)).payload;
  std::memcpy(&x, &bits, 4);
  return x;
}

bool ScriptRun::logHas(const std::string& text) const {
  for (const auto& l : log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string ScriptRun::logText() const {
  std::string all;
  for (const auto& l : log) all += l + "\n";
  return all;
}

// Assembles prelude, statements, epilogue and extra as one file; on errors it returns at once with
// the messages and assembled false, and the VM is never set up.
ScriptRun runScript(const std::string& statements, const std::string& extra) {
  ScriptRun run;
  QmasmOutput out;
  std::vector<std::string> errors;
  run.assembled = qmasmAssemble({{"t.qm", std::string(kPrelude) + statements + "\n" + kEpilogue + extra}}, out, errors);
  for (const auto& e : errors) run.errors += e + "\n";
  if (!run.assembled) return run;

  arenaInit();
  // Taken after arenaInit so that arenaUnchanged compares only what this run allocated and left
  // behind.
  size_t blocksBefore = arenaLiveBlocks();
  capture = &run.log;
  intptr_t savedDebugger = funcDebugger.load();
  funcDebugger.store(reinterpret_cast<intptr_t>(&hostCallback));

  auto* project = static_cast<ProjectInfo*>(copyIntoArena(out.projectInfo));
  auto* table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  auto* globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(project->globalCount)));
  table->moduleTable = arenaAddr(project);
  table->globalTable = arenaAddr(globals);
  objectTable = table;
  int32_t initial = 0;
  // Each module's code is copied into the arena; when no name matches initialModule the run starts
  // at module 0.
  for (int32_t i = 0; i < project->moduleCount; ++i) {
    ModuleEntry& e = project->modules[i];
    e.code = arenaAddr(copyIntoArena(out.modules[size_t(i)].file));
    if (std::strcmp(e.name, project->initialModule) == 0) initial = i;
  }
  ScriptObject* vm = &table->slots[0];
  vm->module = -1;
  vm->id = kSystemMachineId;
  auto* locals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(project->localCount)));
  vm->locals = arenaAddr(locals);
  if (pushIp(vm, 0) == 0 && setEntry(vm, initial, 0, 1, 0) == 0) run.result = runVm(vm);
  // Script threads the script started end before the tables go.
  stopScriptThreads();

  // Read before teardown, since the globals live in arena memory that is freed below.
  run.reachedEnd = int32_t(globals[kGlobalDone].payload) == 1;
  run.failedChecks = int32_t(globals[kGlobalFailed].payload);
  run.lastFailed = int32_t(globals[kGlobalLastFailed].payload);
  // Copies each global in index order; owning text cells keep their bytes up to the first zero
  // inside the span, other owning cells keep every byte, and the rest get an empty text and block,
  // so texts and blocks stay indexed like globals.
  for (int32_t i = 0; i < project->globalCount; ++i) {
    TaggedValue& g = globals[i];
    std::string text;
    std::vector<uint8_t> block;
    const uint8_t* data;
    uint32_t size;
    if (isOwningCellTag(g.tag) && arenaSpan(g.payload, &data, &size)) {
      if (isTextCellTag(g.tag)) text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
      else block.assign(data, data + size);
    }
    run.globals.push_back(g);
    run.texts.push_back(text);
    run.blocks.push_back(block);
  }

  clearValue(vm);
  for (int32_t i = 0; i < project->localCount; ++i) releaseCell(&locals[i]);
  for (int32_t i = 0; i < project->globalCount; ++i) releaseCell(&globals[i]);
  arenaFree(locals);
  arenaFree(globals);
  for (int32_t i = 0; i < project->moduleCount; ++i) arenaFree(arenaPtr(project->modules[i].code));
  arenaFree(project);
  arenaFree(table);
  objectTable = nullptr;
  freeAllCells();
  // Counted after all cells are freed but before freeScriptBlocks, so it shows the blocks the
  // script allocated and never freed.
  run.scriptBlocksLeft = scriptBlockCount();
  freeScriptBlocks();
  run.arenaUnchanged = arenaLiveBlocks() == blocksBefore;
  funcDebugger.store(savedDebugger);
  capture = nullptr;
  return run;
}
