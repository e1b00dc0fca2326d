// The engine fixture shared by the unit tests, the scenarios, the benchmarks and the fuzz
// harnesses (no test framework needed):
// - HostLog: the engine's log lines as the host receives them through funcDebugger;
// - MemoryEngine: the script engine's tables built in arena blocks, as initScriptEngine and
//   findModule leave them, from counts or from a project file and module files; it is the
//   engine's objectTable until it is freed;
// - beginEngineRun/endEngineRun: the other subsystems' state around one engine run, set up
//   and torn down as the engine thread does, on the headless platform and the virtual clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "project.h"
#include "script_object.h"
#include "tagged_value.h"

struct HostLog {
  // Sends the log to this capture (formatted as a host would) until remove(), which puts the
  // previous debugger word and capture back, so captures nest. Lines may come from any thread;
  // read `lines` directly only while no script thread runs.
  void install();
  void remove();
  void clear();
  bool has(const std::string& text) const;  // some line holds the text
  std::string text() const;                 // every line, each ending in a line feed

  std::vector<std::string> lines;
  intptr_t saved = 0;
  HostLog* previous = nullptr;
  bool installed = false;

  HostLog() = default;
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;
  ~HostLog() { remove(); }
};

struct MemoryEngine {
  ObjectTable* table = nullptr;
  ProjectInfo* project = nullptr;
  TaggedValue* globals = nullptr;

  MemoryEngine() = default;
  MemoryEngine(const MemoryEngine&) = delete;
  MemoryEngine& operator=(const MemoryEngine&) = delete;
  ~MemoryEngine() { free(); }

  // A project of moduleCount entries named mod0, mod1, ... with no code yet.
  bool build(int32_t globalCount, int32_t localCount, int32_t moduleCount);
  // A project file and the module file of each of its entries, in entry order.
  bool load(const std::vector<uint8_t>& projectFile, const std::vector<std::vector<uint8_t>>& moduleFiles);
  // Module i's block becomes a copy of the file (the old block is freed).
  bool setModule(int32_t i, const std::vector<uint8_t>& file);
  // The entry the project names as its initial module, -1 when none does.
  int32_t initialModule() const;
  // The machine in a slot: its id, no module yet and a local array of the project's size.
  ScriptObject* machine(int slot, int32_t id);
  // Script threads stop; every slot's value and local array, the globals' cells, the modules,
  // the project and the table are released, and objectTable is cleared.
  void free();
};

// Points a machine at a module position as a script run does: a bottom frame of kind 0 holding
// the idle position, then the entry with the block flag set. 0 on success.
int enterScript(ScriptObject* vm, int32_t module, int32_t pc);

// The set-up of one engine run: the headless platform reset, the virtual clock at 0, random
// generators, text renderer, cells, draw queue, pacing, sine table and the work area cleared or
// made, the run's flags cleared. False when the work area cannot be made.
bool beginEngineRun();
// Its teardown, once the script engine's tables are gone (freeScriptEngine or
// MemoryEngine::free): the cells, fonts and work area are freed and the real clock comes back.
void endEngineRun();
