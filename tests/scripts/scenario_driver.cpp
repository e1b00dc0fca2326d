// Runs each assembled scenario: the project file and module files are loaded into arena
// blocks, linked into an object table built in memory, and the initial module's first
// function runs on the system machine until the script ends. A scenario reports through its
// first three globals: failed (count), lastFailed (the failing check's number), done (1 at the end).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "render2d/cells.h"
#include "render2d/work_area.h"
#include "ground/log_format.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "project.h"
#include "script_object.h"
#include "shell_exports.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

std::vector<std::string> scenarioNames() {
  std::vector<std::string> names;
  std::stringstream list(QM_SCENARIOS);
  std::string name;
  while (std::getline(list, name, ',')) names.push_back(name);
  return names;
}

void* loadIntoArena(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  void* block = arenaAlloc(bytes.size());
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

std::vector<std::string> logLines;

intptr_t hostCallback(intptr_t a, intptr_t b, intptr_t c) {
  // The host receives the line and its one argument; format them as a host would.
  if (a == 1 && b) {
    std::string line = hostLogText(reinterpret_cast<const char*>(b), c);
    logLines.emplace_back(line);
  }
  return 0;
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, RunsToItsEndWithoutFailedChecks) {
  ASSERT_TRUE(arenaInit());
  size_t blocksBefore = arenaLiveBlocks();
  // The cells and work pages of an engine run.
  clearCellTable();
  ASSERT_EQ(initWorkArea(), 0);
  logLines.clear();
  intptr_t savedDebugger = funcDebugger.load();
  funcDebugger.store(reinterpret_cast<intptr_t>(&hostCallback));
  // Frame waits run on the virtual clock, which starts at 0 for every scenario.
  clockSetVirtual(true, 0);
  const std::string dir = std::string(QM_SCENARIO_DIR) + "/" + GetParam() + "/";

  auto* project = static_cast<ProjectInfo*>(loadIntoArena(dir + "projectInfo"));
  ASSERT_NE(project, nullptr);
  ASSERT_GE(project->globalCount, 3);
  auto* table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  auto* globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(project->globalCount)));
  table->moduleTable = arenaAddr(project);
  table->globalTable = arenaAddr(globals);
  objectTable = table;
  int32_t initial = -1;
  for (int32_t i = 0; i < project->moduleCount; ++i) {
    ModuleEntry& e = project->modules[i];
    void* module = loadIntoArena(dir + e.name + ".p");
    ASSERT_NE(module, nullptr) << e.name;
    e.code = arenaAddr(module);
    if (std::strcmp(e.name, project->initialModule) == 0) initial = i;
  }
  ASSERT_GE(initial, 0);

  ScriptObject* vm = &table->slots[0];
  vm->module = -1;
  vm->id = kSystemMachineId;
  auto* locals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * size_t(project->localCount)));
  vm->locals = arenaAddr(locals);
  ASSERT_EQ(pushIp(vm, 0), 0);
  ASSERT_EQ(setEntry(vm, initial, 0, 1, 0), 0);
  int r = runVm(vm);
  // Script threads the scenario started end before the tables go.
  stopScriptThreads();

  std::string log;
  for (const auto& l : logLines) log += l + "\n";
  EXPECT_TRUE(r == ResultExit || r == ResultReturn) << "result " << r << "\n" << log;
  EXPECT_EQ(int32_t(globals[0].payload), 0) << "checks failed, the last was " << int32_t(globals[1].payload);
  EXPECT_EQ(int32_t(globals[2].payload), 1) << "the scenario did not reach its end\n" << log;
  EXPECT_EQ(vm->frameDepth, 0);

  clearValue(vm);
  // Objects the scenario made keep their values and local arrays until the table goes.
  for (int i = 1; i < kObjectSlots; ++i) {
    clearValue(&table->slots[i]);
    freeLocals(&table->slots[i]);
  }
  clockSetVirtual(false);
  for (int32_t i = 0; i < project->localCount; ++i) releaseCell(&locals[i]);
  for (int32_t i = 0; i < project->globalCount; ++i) releaseCell(&globals[i]);
  arenaFree(locals);
  arenaFree(globals);
  for (int32_t i = 0; i < project->moduleCount; ++i) arenaFree(arenaPtr(project->modules[i].code));
  arenaFree(project);
  arenaFree(table);
  objectTable = nullptr;
  freeAllCells();
  freeWorkArea();
  funcDebugger.store(savedDebugger);
  EXPECT_EQ(arenaLiveBlocks(), blocksBefore) << "arena blocks leaked or freed twice";
}

INSTANTIATE_TEST_SUITE_P(Scripts, Scenario, ::testing::ValuesIn(scenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
