#include "vm/pcode_dump.h"

#include <cstdio>
#include <cstring>

#include "ground/log.h"
#include "platform/arena.h"
#include "project.h"
#include "script_object.h"

namespace {

// True when the machine is linked to the loaded block of its own module, whose code words were
// checked to lie inside the block when it was loaded.
bool linkedToItsModule(const ScriptObject* vm) {
  if (!objectTable || !objectTable->moduleTable) return false;
  const auto* p = static_cast<const ProjectInfo*>(arenaPtr(objectTable->moduleTable));
  if (vm->module < 0 || vm->module >= p->moduleCount) return false;
  uint32_t block = p->modules[vm->module].code;
  return block && uint64_t(block) + 2 == vm->code;
}

// The code word at distance d from the machine's position, when it lies inside the module's
// code block.
bool codeWordAt(const ScriptObject* vm, int64_t d, uint16_t* out) {
  if (!vm || vm->code == 0) return false;
  int64_t index = int64_t(vm->pc) + d;
  if (index < 0) return false;
  if (linkedToItsModule(vm)) {
    const auto* code = static_cast<const uint16_t*>(arenaPtr(vm->code));
    if (index < code[-1]) {
      *out = code[index];
      return true;
    }
  }
  uint64_t addr = uint64_t(vm->code) + uint64_t(index) * 2;
  if (addr + 2 > 0x100000000ull) return false;
  const void* p = arenaPtr(uint32_t(addr));
  if (!arenaContains(p, 2)) return false;
  std::memcpy(out, p, 2);
  return true;
}

}  // namespace

int dumpPcodeAround(ScriptObject* vm) {
  uint16_t word = 0;
  if (codeWordAt(vm, -1, &word) && word == kStatementEnd) {
    vm->pc -= 1;
    return 0;
  }
  if (codeWordAt(vm, 0, &word) && word == kStatementEnd) return 0;
  dumpCodeAround(vm);
  return 0;
}

void dumpCodeAround(const ScriptObject* vm) {
  static const char* const kLines[9] = {"-4[%4X]", "-3[%4X]", "-2[%4X]", "-1[%4X]", " 0[%4X]",
                                        " 1[%4X]", " 2[%4X]", " 3[%4X]", " 4[%4X]"};
  uint16_t word = 0;
  for (int d = -4; d <= 4; ++d)
    if (codeWordAt(vm, d, &word)) logOut(kLines[d + 4], vm, word);
}

void dumpPcode(const ScriptObject* vm) {
  if (!vm) return;
  char line[64];
  std::snprintf(line, sizeof line, "%4d:%04X", vm->module, unsigned(vm->pc));
  logText(line, vm);
  for (int i = -10; i <= 9; ++i) {
    uint16_t word = 0;
    if (!codeWordAt(vm, i, &word)) continue;
    // The two bytes are shown as characters (a zero byte ends the line there).
    std::snprintf(line, sizeof line, "%d+%3d[%4X] %c%c", vm->pc, i, word, word & 0xFF, word >> 8);
    logText(line, vm);
  }
}
