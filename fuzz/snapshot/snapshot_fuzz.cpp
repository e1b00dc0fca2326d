// Snapshot files: the input is loaded over a small running engine (two modules, eight object
// slots with locals, globals holding texts and blocks, a user memory area). Whether it is
// accepted or refused, releasing the engine's state afterwards must give back every arena
// block, so a load can neither leak nor free twice.
//
// QM_SNAPSHOT_SEED=<file> makes the harness write the engine's own snapshot there (seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "vm/script_engine.h"
#include "vm/snapshot.h"
#include "vm/values.h"

namespace {

constexpr int32_t kGlobals = 16, kLocals = 16, kModules = 2, kSlots = 8;

struct Engine {
  ObjectTable* table;
  ProjectInfo* project;
};

// Module i: "FN 0", then ": " words.
uint32_t moduleBlock() {
  constexpr uint16_t words = 32;
  auto* b = static_cast<uint16_t*>(arenaAlloc(2 + 2 * words + 4));
  b[0] = words;
  for (int i = 1; i <= words; ++i) b[i] = 0x203A;
  b[words + 1] = 1;  // message table: one text, empty
  return arenaAddr(b);
}

Engine start() {
  Engine e{};
  e.table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  e.project = static_cast<ProjectInfo*>(arenaAlloc(kProjectHeaderSize + sizeof(ModuleEntry) * kModules));
  e.project->globalCount = kGlobals;
  e.project->localCount = kLocals;
  e.project->moduleCount = kModules;
  for (int i = 0; i < kModules; ++i) {
    std::snprintf(e.project->modules[i].name, kModuleNameSize, "m%d", i);
    e.project->modules[i].code = moduleBlock();
  }
  e.table->moduleTable = arenaAddr(e.project);
  e.table->globalTable = arenaAddr(arenaAlloc(sizeof(TaggedValue) * kGlobals));
  objectTable = e.table;
  for (int i = 0; i < kSlots; ++i) allocLocals(&e.table->slots[i]);
  e.table->objectLimit = kSlots;
  e.table->liveCount = 3;
  ScriptObject* s0 = &e.table->slots[0];
  s0->id = kSystemMachineId;
  unlock(0, s0);
  s0->module = 0;
  s0->pc = 3;
  ScriptObject* s1 = &e.table->slots[1];
  s1->id = 0x10000001;
  unlock(1, s1);
  s1->module = 1;
  s1->value = {TagTempText, 0, newText("value", 5)};
  s1->currentObject = arenaAddr(s0 + 2);
  ScriptObject* s2 = &e.table->slots[2];
  s2->id = 0x10000002;
  s2->module = -1;
  auto* l = static_cast<TaggedValue*>(arenaPtr(s1->locals));
  l[0] = {TagLocalText, 0, newText("local", 5)};
  l[1] = {TagLocalBlock, BlockMessageWindow, newBlock("window", 6)};
  auto* g = static_cast<TaggedValue*>(arenaPtr(e.table->globalTable));
  g[0] = {TagVarText, 0, newText("global", 6)};
  g[1] = {TagVarBlock, 0, newBlock("\1\2\3\4", 4)};
  g[2] = {TagVarInt, 0, 7};
  e.table->quickCalls[3] = {1, 4};
  userMemory = newBlock("user", 4);
  return e;
}

void stop(Engine& e) {
  for (ScriptObject& s : e.table->slots) {
    clearValue(&s);
    freeLocals(&s);
  }
  auto* g = static_cast<TaggedValue*>(arenaPtr(e.table->globalTable));
  for (int i = 0; i < kGlobals; ++i) releaseCell(&g[i]);
  arenaFree(g);
  for (int i = 0; i < kModules; ++i) arenaFree(arenaPtr(e.project->modules[i].code));
  arenaFree(e.project);
  arenaFree(e.table);
  objectTable = nullptr;
  freeUserMem();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = arenaInit();
  if (!ready) std::abort();
  size_t before = arenaLiveBlocks();
  Engine e = start();
  if (const char* seed = std::getenv("QM_SNAPSHOT_SEED")) {
    std::vector<uint8_t> bytes;
    encodeSnapshot(&bytes, 77);
    if (FILE* f = std::fopen(seed, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  int32_t random = 0;
  if (decodeSnapshot(data, size, &random) == 0) {
    // The state an accepted file made is one whose own snapshot is accepted too.
    std::vector<uint8_t> again;
    encodeSnapshot(&again, random);
    if (decodeSnapshot(again.data(), again.size(), &random) != 0) std::abort();
  }
  stop(e);
  if (arenaLiveBlocks() != before) std::abort();
  return 0;
}
