// Project files and module files together, run as an engine run runs them. Input:
//   u16 P, then P bytes: the file "projectInfo";
//   then records u16 L, L bytes: the module file of module table entry 0, 1, ... in turn
//   (the last record may be cut short: it takes what is left).
// Both checks first see every file in a heap buffer of exactly its size. Then the files are
// written as loose files in a private folder and the engine starts: initScriptEngine reads and
// checks the project file, findModule loads and checks the initial module, and the initial
// script runs on the system machine until it ends or has run its statement budget (the host's
// step hook ends every machine once the budget is spent; sleeps run on the virtual clock). The
// run is torn down as the engine thread tears it down, and the arena must hold exactly the
// blocks it held before the input.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ground/file_util.h"
#include "ground/log_format.h"
#include "ground/process_state.h"
#include "pcode.h"
#include "platform/arena.h"
#include "platform/headless/headless.h"
#include "platform/path.h"
#include "project.h"
#include "shell_exports.h"
#include "support/engine.h"
#include "vm/script_engine.h"
#include "ground/process_state.h"
#include "fuzz/fuzz_target.h"

namespace {

// Statements (step hook calls) one input may run, over every machine and script thread.
constexpr int32_t kStepBudget = 4000;
// Variable counts above this are lowered for the run (the checks still see the file as it
// is): a table of hundreds of megabytes is legal, but one input must stay small.
constexpr int32_t kMaxCells = 1 << 16;

std::atomic<int32_t> stepsLeft{0};
// QM_FUZZ_VERBOSE set: each input's log lines, result and statements run go to stderr.
const bool verbose = std::getenv("QM_FUZZ_VERBOSE") != nullptr;
std::filesystem::path privateFolder;

intptr_t hostCallback(intptr_t a, intptr_t b, intptr_t c) {
  if (a == 1) {
    // A log line: format it as a host would, which reads its argument as the format says.
    if (b) {
      std::string line = hostLogText(reinterpret_cast<const char*>(b), c);
      if (verbose) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    return 0;
  }
  if (a == 3) return 0;  // a failed run or a trap
  // The step hook: a machine is about to run a statement.
  if (stepsLeft.fetch_sub(1, std::memory_order_relaxed) <= 0) return ResultExit;
  return 0;
}

void enterPrivateFolder() {
  static bool done = false;
  if (done) return;
  auto dir = std::filesystem::temp_directory_path() /
             ("qm_fuzz_scripts_" + std::to_string(std::rand()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(&done) & 0xFFFFF));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  privateFolder = std::filesystem::current_path();
  if (!arenaInit()) std::abort();
  headlessReset();
  std::strcpy(mainArchiveName, "no_archive.a");  // loose script files
  done = true;
}

// Empties the private folder (and nothing else) for the next input's files.
void clearFolder() {
  std::error_code ec;
  if (std::filesystem::current_path(ec) != privateFolder || privateFolder.empty()) std::abort();
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove_all(e.path(), ec);
}

void writeLoose(const char* name, const uint8_t* data, size_t size) {
  int out = fileOpen(name, FileOpenMode::WriteTruncate);
  if (out < 0) return;
  fileWrite(out, data, uint32_t(size));
  fileClose(out);
}

// Runs a check on a heap copy of exactly the file's size, so a read past its end is caught.
template <typename Check>
bool checkExact(Check check, const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  return check(size ? copy.get() : nullptr, uint32_t(size));
}

int32_t readInt(const std::vector<uint8_t>& p, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t(p[at + size_t(k)]) << (8 * k);
  return int32_t(v);
}

void lowerCount(std::vector<uint8_t>& p, size_t at) {
  int32_t v = readInt(p, at);
  if (v <= kMaxCells) return;
  v = v % kMaxCells;
  for (int k = 0; k < 4; ++k) p[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
}

// A module file may be written under its entry's name when that name is a plain file name.
bool plainName(const char* name) {
  if (std::strchr(name, '/')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterPrivateFolder();
  if (size < 2) return 0;
  size_t projectSize = data[0] | size_t(data[1]) << 8;
  size_t at = 2;
  if (projectSize > size - at) projectSize = size - at;
  std::vector<uint8_t> project(data + at, data + at + projectSize);
  at += projectSize;
  std::vector<std::vector<uint8_t>> modules;
  while (at + 2 <= size) {
    size_t length = data[at] | size_t(data[at + 1]) << 8;
    at += 2;
    if (length > size - at) length = size - at;
    modules.emplace_back(data + at, data + at + length);
    at += length;
  }

  bool projectOk = checkExact(checkProjectFile, project.data(), project.size());
  for (const auto& m : modules) checkExact(checkModuleFile, m.data(), m.size());

  clearFolder();
  if (projectOk) {
    lowerCount(project, 4);
    lowerCount(project, 8);
    // Entry i's module file under its own name (the check made sure every name ends).
    int32_t count = readInt(project, 12);
    for (int32_t i = 0; i < count && size_t(i) < modules.size(); ++i) {
      const char* name = reinterpret_cast<const char*>(project.data() + kProjectHeaderSize +
                                                       size_t(i) * sizeof(ModuleEntry));
      if (!plainName(name)) continue;
      std::string file = std::string(name) + ".p";
      writeLoose(file.c_str(), modules[size_t(i)].data(), modules[size_t(i)].size());
    }
  }
  writeLoose("projectInfo", project.data(), project.size());

  // The engine run's set-up.
  size_t blocksBefore = arenaLiveBlocks();
  funcDebugger.store(reinterpret_cast<intptr_t>(&hostCallback));
  stepsLeft.store(kStepBudget);
  if (!beginEngineRun()) std::abort();

  int r = startupScriptEngine(0, -1);
  if (verbose) std::fprintf(stderr, "result %08X, %d statements\n", unsigned(r), kStepBudget - stepsLeft.load());

  // Its teardown.
  stepsLeft.store(0);  // a thread still running ends at its next statement
  fEnd.store(2);
  stopScriptThreads();
  if (freeScriptEngine() != 0) std::abort();
  endEngineRun();
  funcDebugger.store(kDebuggerSilent);
  if (arenaLiveBlocks() != blocksBefore) {
    std::fprintf(stderr, "arena: %zu blocks before the input, %zu after\n", blocksBefore, arenaLiveBlocks());
    std::abort();
  }
  return 0;
}
