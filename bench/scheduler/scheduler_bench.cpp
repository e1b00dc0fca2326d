// One frame of the object scheduler with 767 live objects, each running a short script
// ("counter += 1" then a one-frame wait) and yielding, against the same work as 767 Lua 5.4
// coroutines resumed once each, in one run.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstring>
#include <vector>

#include "pcode.h"
#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "support/engine.h"
#include "support/pcode_builder.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/values.h"

namespace {

// Slot 0 is taken by the system machine set up below, so each remaining slot gets one object.
constexpr int kObjects = kObjectSlots - 1;
// Put into objectCode where the wait call goes; the frame count follows it as an int argument.
constexpr uint16_t kWaitFramesToken = 0x70FF;

// FN 0; while (1) { counter += 1; waitFrames(1) } exit.
std::vector<uint16_t> objectCode() {
  // The 0 after CodeWhile is patched to the body's offset; here c.size() is 7, the offset of
  // CodeBlockOpen, right after the condition CodeInt 1 CodeEnd.
  std::vector<uint16_t> c = {CodeFrame, 0, CodeWhile, 0, CodeInt, 1, CodeEnd};
  c[3] = uint16_t(c.size());
  size_t open = c.size();
  c.insert(c.end(), {CodeBlockOpen, 0, CodeVarInt, 0, OpAddAssign, CodeInt, 1, CodeEnd, kWaitFramesToken, CodeInt, 1,
                     CodeEnd, CodeEndLoop, CodeEnd});
  // The word after CodeBlockOpen gets the offset of its CodeBlockClose: open is 7 and fourteen
  // words follow, so it is 21.
  c[open + 1] = uint16_t(c.size());
  c.insert(c.end(), {CodeBlockClose, 0, CodeExit});
  return c;
}

void BM_SchedulerFrame(benchmark::State& state) {
  MemoryEngine engine;
  if (!engine.build(4, 16, 1) || !engine.setModule(0, moduleFile(objectCode()))) {
    state.SkipWithError("no engine");
    return;
  }
  TaggedValue* globals = engine.globals;
  ObjectTable* table = engine.table;
  table->slots[0].id = kSystemMachineId;
  table->slots[0].module = -1;
  // Global 0 is the counter that each object's code adds 1 to; it starts at 0, and the timed loop
  // checks how much it grows.
  globals[0] = {TagVarInt, 0, 0};

  if (iniObj(kObjectSlots) != 0) state.SkipWithError("no object table");
  ObjectSpec spec;
  for (int i = 0; i < kObjects; ++i) {
    if (mkObj(0, 0, spec, nullptr) < 0) state.SkipWithError("an object could not be made");
  }
  // This first run activates the new objects outside timing, so each timed frame is one steady
  // round of increment and wait.
  runObjects(0);  // activation and the first round
  for (auto _ : state) {
    uint32_t before = globals[0].payload;
    // Each frame must report kObjects objects run and raise the counter by exactly kObjects;
    // unsigned subtraction keeps the difference right even if the payload wraps.
    if (runObjects(0) != kObjects || globals[0].payload - before != uint32_t(kObjects))
      state.SkipWithError("not every object ran once");
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SchedulerFrame)->Unit(benchmark::kMicrosecond);

void BM_LuaCoroutineFrame(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L,
                "counter = 0\n"
                "local function object() while true do counter = counter + 1 coroutine.yield() end end\n"
                "objects = {}\n"
                "for i = 1, 767 do objects[i] = coroutine.create(object) end\n"
                "function frame() local resume = coroutine.resume\n"
                "  for i = 1, 767 do resume(objects[i]) end end");
  lua_getglobal(L, "frame");
  for (auto _ : state) {
    // lua_call pops the function it calls, so a copy is pushed each frame and the original stays
    // on the stack for the next one.
    lua_pushvalue(L, -1);
    lua_call(L, 0, 0);
  }
  lua_getglobal(L, "counter");
  // Each frame resumes every coroutine once, and each resume adds 1 to counter, so after N frames
  // counter must be N times kObjects.
  if (lua_tointeger(L, -1) != int64_t(state.iterations()) * kObjects) state.SkipWithError("not every coroutine ran");
  state.SetItemsProcessed(state.iterations() * kObjects);
  lua_close(L);
}
BENCHMARK(BM_LuaCoroutineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
