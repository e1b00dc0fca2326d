// A counting loop of 10 million iterations: "while (i < 10000000) { i += 1 }" as p-code on
// one script machine, and the same loop in Lua 5.4, in one run.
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
#include "vm/interpreter.h"
#include "vm/values.h"

namespace {

constexpr int32_t kIterations = 10000000;

// The loop's code: i = 0; while (i < 10000000) { i += 1; } exit.
std::vector<uint16_t> loopCode() {
  std::vector<uint16_t> c = {CodeVarInt, 0, OpAssign, CodeInt, 0, CodeEnd, CodeWhile, 0};
  // The limit goes in as two words, low then high: 10000000 & 0xFFFF is 38528 and 10000000 >> 16
  // is 152, and 152 * 65536 + 38528 is 10000000.
  c.insert(c.end(), {CodeVarInt, 0, OpLt, CodeLong, uint16_t(kIterations & 0xFFFF), uint16_t(kIterations >> 16),
                     CodeEnd});
  c[7] = uint16_t(c.size());  // the body
  size_t open = c.size();
  c.insert(c.end(), {CodeBlockOpen, 0, CodeVarInt, 0, OpAddAssign, CodeInt, 1, CodeEnd, CodeEndLoop, CodeEnd});
  // The word after CodeBlockOpen gets the offset of its CodeBlockClose: open is 15 and ten words
  // follow, so it is 25.
  c[open + 1] = uint16_t(c.size());
  c.insert(c.end(), {CodeBlockClose, 0, CodeExit});
  return c;
}

void BM_PcodeLoop(benchmark::State& state) {
  MemoryEngine engine;
  if (!engine.build(4, 16, 1) || !engine.setModule(0, moduleFile(loopCode()))) {
    state.SkipWithError("no engine");
    return;
  }
  TaggedValue* globals = engine.globals;
  ScriptObject* vm = engine.machine(1, kThreadMachineId);
  for (auto _ : state) {
    // Each iteration resets the call depth and module that the previous run left, then enters
    // module 0 at offset 0.
    vm->ipDepth = 0;
    vm->module = -1;
    enterScript(vm, 0, 0);
    int r = runVm(vm);
    // The code first sets i to 0, so every run must end in ResultExit with global 0 at exactly
    // kIterations.
    if (r != ResultExit || int32_t(globals[0].payload) != kIterations) state.SkipWithError("the loop did not count");
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_PcodeLoop)->Unit(benchmark::kMillisecond);

void BM_LuaLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, "local i = 0 while i < 10000000 do i = i + 1 end return i");
  for (auto _ : state) {
    // The loaded chunk stays on the stack; a copy is called, and its one result is checked and
    // popped, so the stack keeps one value.
    lua_pushvalue(L, -1);
    lua_call(L, 0, 1);
    if (lua_tointeger(L, -1) != kIterations) state.SkipWithError("the loop did not count");
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
  lua_close(L);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
