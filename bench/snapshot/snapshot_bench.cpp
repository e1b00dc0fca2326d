// Snapshot save and load of a full table: 767 live objects, each with 16 locals of which two
// hold texts, against plain stdio writing and reading a file of the same size. Both sides go
// through a file in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/one_module_engine.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/snapshot.h"
#include "vm/values.h"

namespace {

// Each object gets 16 locals: two texts and fourteen ints.
constexpr int kLocalsPerObject = 16;

// Fills every slot with a live object running module 0, with texts in its locals.
void fillTable(ObjectTable* t) {
  // Both counts are set to every slot, so the snapshot covers a full table.
  t->objectLimit = kObjectSlots;
  t->liveCount = kObjectSlots;
  for (int i = 0; i < kObjectSlots; ++i) {
    ScriptObject* o = &t->slots[i];
    allocLocals(o);
    // Slot 0 gets the system machine id, and every other slot gets 0x10000000 plus its index, so
    // all ids differ.
    o->id = i == 0 ? kSystemMachineId : int32_t(0x10000000 + i);
    o->module = 0;
    o->pc = 1;
    unlock(0, o);
    auto* l = static_cast<TaggedValue*>(arenaPtr(o->locals));
    std::string name = "object " + std::to_string(i);
    // Local 0 holds a name for each object, such as "object 5" (8 characters); local 1 holds the
    // same 38-character text in every object.
    l[0] = {TagLocalText, 0, newText(name.c_str(), uint32_t(name.size()))};
    l[1] = {TagLocalText, 0, newText("a somewhat longer text held by a local", 38)};
    // The rest hold k times i, so local 5 of object 3 is 15 and every int local of object 0 is 0.
    for (int k = 2; k < kLocalsPerObject; ++k) l[k] = {TagVarInt, 0, uint32_t(k * i)};
  }
}

// Releases each slot's values and locals; it must run while the engine's arena blocks still exist.
void clearTable(ObjectTable* t) {
  for (ScriptObject& o : t->slots) {
    clearValue(&o);
    freeLocals(&o);
  }
}

// The destructor body runs before the members are destroyed, so the table is cleared before engine
// frees its arena blocks, and the working directory is restored before the temporary folder is
// removed.
struct Fixture {
  OneModuleEngine engine{std::vector<uint16_t>(8, 0x203A)};
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "qm_bench_snapshot";
  std::filesystem::path previous = std::filesystem::current_path();
  Fixture() {
    std::filesystem::create_directories(folder);
    // Moving into the folder makes the relative name "bench.sav" below resolve inside it.
    std::filesystem::current_path(folder);
    fillTable(engine.table);
  }
  ~Fixture() {
    clearTable(engine.table);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
};

void BM_SnapshotSave(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (saveObjects("bench.sav", 0) != 0) state.SkipWithError("save failed");
  }
  // The size is read after the loop, while the fixture still holds the folder as the working
  // directory.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size("bench.sav")));
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMillisecond);

void BM_SnapshotLoad(benchmark::State& state) {
  Fixture f;
  // One file is saved before timing, and each iteration then loads that same file.
  saveObjects("bench.sav", 0);
  int32_t random = 0;
  for (auto _ : state) {
    if (loadObjects("bench.sav", &random) != 0) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size("bench.sav")));
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond);

// The peer: the same number of bytes written and read back with stdio.
size_t snapshotBytes() {
  // A whole fixture is built only to encode the table once and count its bytes, so the stdio peers
  // move the same amount.
  Fixture f;
  std::vector<uint8_t> bytes;
  encodeSnapshot(&bytes, 0);
  return bytes.size();
}

void BM_StdioWrite(benchmark::State& state) {
  const std::vector<uint8_t> data(snapshotBytes(), 0x5A);
  const std::string path = (std::filesystem::temp_directory_path() / "qm_bench_stdio.bin").string();
  for (auto _ : state) {
    // Opening with "wb" truncates the file, so each iteration writes the whole file anew.
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond);

void BM_StdioRead(benchmark::State& state) {
  std::vector<uint8_t> data(snapshotBytes(), 0x5A);
  const std::string path = (std::filesystem::temp_directory_path() / "qm_bench_stdio.bin").string();
  // The file is written once before timing, and each iteration reads it back into the same buffer.
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "rb");
    size_t n = std::fread(data.data(), 1, data.size(), in);
    std::fclose(in);
    benchmark::DoNotOptimize(n);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
