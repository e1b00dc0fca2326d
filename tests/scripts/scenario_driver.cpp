// Runs each assembled scenario: the project file and module files are loaded into an engine
// built in memory, inside an engine run's set-up, and the initial module's first function runs
// on the system machine until the script ends. A scenario reports through its first three
// globals: failed (count), lastFailed (the failing check's number), done (1 at the end).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "support/engine.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"

namespace {

std::vector<std::string> scenarioNames() {
  std::vector<std::string> names;
  std::stringstream list(QM_SCENARIOS);
  std::string name;
  while (std::getline(list, name, ',')) names.push_back(name);
  return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, RunsToItsEndWithoutFailedChecks) {
  ASSERT_TRUE(arenaInit());
  size_t blocksBefore = arenaLiveBlocks();
  HostLog hostLog;
  hostLog.install();
  // Frame waits run on the virtual clock, which starts at 0 for every scenario.
  ASSERT_TRUE(beginEngineRun());

  const std::string dir = std::string(QM_SCENARIO_DIR) + "/" + GetParam() + "/";
  std::vector<uint8_t> project = readFile(dir + "projectInfo");
  ASSERT_GE(project.size(), kProjectHeaderSize);
  const auto* info = reinterpret_cast<const ProjectInfo*>(project.data());
  ASSERT_GE(info->globalCount, 3);
  std::vector<std::vector<uint8_t>> modules;
  for (int32_t i = 0; i < info->moduleCount; ++i) {
    modules.push_back(readFile(dir + info->modules[i].name + ".p"));
    ASSERT_FALSE(modules.back().empty()) << info->modules[i].name;
  }
  MemoryEngine engine;
  ASSERT_TRUE(engine.load(project, modules));
  int32_t initial = engine.initialModule();
  ASSERT_GE(initial, 0);

  ScriptObject* vm = engine.machine(0, kSystemMachineId);
  ASSERT_EQ(enterScript(vm, initial, 0), 0);
  int r = runVm(vm);
  // Script threads the scenario started end before the tables go.
  stopScriptThreads();

  TaggedValue* globals = engine.globals;
  EXPECT_TRUE(r == ResultExit || r == ResultReturn) << "result " << r << "\n" << hostLog.text();
  EXPECT_EQ(int32_t(globals[0].payload), 0) << "checks failed, the last was " << int32_t(globals[1].payload);
  EXPECT_EQ(int32_t(globals[2].payload), 1) << "the scenario did not reach its end\n" << hostLog.text();
  EXPECT_EQ(vm->frameDepth, 0);

  // Objects the scenario made keep their values and local arrays until the table goes.
  engine.free();
  endEngineRun();
  hostLog.remove();
  EXPECT_EQ(arenaLiveBlocks(), blocksBefore) << "arena blocks leaked or freed twice";
}

INSTANTIATE_TEST_SUITE_P(Scripts, Scenario, ::testing::ValuesIn(scenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
