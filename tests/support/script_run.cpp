/*
 * Builds one script from a fixed prelude of globals, the caller's statements and an epilogue
 * holding check(), assembles it with qmasm, loads it into an in-memory engine and runs it on the
 * system machine from the initial module. Every global is copied out, including the bytes of texts
 * and blocks, while the arena still holds them. Teardown order matters: engine, then cells, then
 * script blocks are counted and freed, and only then is the arena compared with the count taken
 * after arenaInit.
 */
#include "support/script_run.h"

#include <cstring>

#include "commands/data_commands.h"
#include "platform/arena.h"
#include "render2d/cells.h"
#include "support/engine.h"
#include "tools/qmasm/assembler.h"
#include "vm/interpreter.h"
#include "vm/values.h"

namespace {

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

// Closes start() with done = 1, so reachedEnd is true only when execution passed every statement.
constexpr const char* kEpilogue =
    "    done = 1\n"
    "}\n"
    "func check(int cond, int id) {\n"
    "    if (!cond) {\n"
    "        failed += 1\n"
    "        lastFailed = id\n"
    "    }\n"
    "}\n";

}  // namespace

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

ScriptRun runScript(const std::string& statements, const std::string& extra) {
  ScriptRun run;
  QmasmOutput out;
  std::vector<std::string> errors;
  // The prelude leaves start() open, so the statements become its body and extra lands after
  // check().
  run.assembled = qmasmAssemble({{"t.qm", std::string(kPrelude) + statements + "\n" + kEpilogue + extra}}, out, errors);
  for (const auto& e : errors) run.errors += e + "\n";
  // On an assembly error nothing is run and arenaUnchanged stays false.
  if (!run.assembled) return run;

  arenaInit();
  size_t blocksBefore = arenaLiveBlocks();
  HostLog hostLog;
  hostLog.install();

  std::vector<std::vector<uint8_t>> modules;
  for (const QmasmModule& m : out.modules) modules.push_back(m.file);
  MemoryEngine engine;
  if (engine.load(out.projectInfo, modules)) {
    ScriptObject* vm = engine.machine(0, kSystemMachineId);
    // If entering fails, result stays 0, but the globals are still read below.
    if (enterScript(vm, engine.initialModule(), 0) == 0) run.result = runVm(vm);

    TaggedValue* globals = engine.globals;
    run.reachedEnd = int32_t(globals[kGlobalDone].payload) == 1;
    run.failedChecks = int32_t(globals[kGlobalFailed].payload);
    run.lastFailed = int32_t(globals[kGlobalLastFailed].payload);
    for (int32_t i = 0; i < engine.project->globalCount; ++i) {
      TaggedValue& g = globals[i];
      std::string text;
      std::vector<uint8_t> block;
      const uint8_t* data;
      uint32_t size;
      // Copied now because the payloads point into cells released by freeAllCells below.
      if (isOwningCellTag(g.tag) && arenaSpan(g.payload, &data, &size)) {
        if (isTextCellTag(g.tag))
          text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
        else
          block.assign(data, data + size);
      }
      // All three vectors grow for every global, so they stay indexed like the globals.
      run.globals.push_back(g);
      run.texts.push_back(text);
      run.blocks.push_back(block);
    }
  }
  engine.free();
  freeAllCells();
  // Leaked script blocks are counted first and then released, so they don't also spoil the arena
  // comparison.
  run.scriptBlocksLeft = scriptBlockCount();
  freeScriptBlocks();
  run.arenaUnchanged = arenaLiveBlocks() == blocksBefore;
  run.log = hostLog.lines;
  hostLog.remove();
  return run;
}
