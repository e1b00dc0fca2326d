// Item files of the sys statement: the input is read as an item file by a read statement with
// every item kind (texts, cells, numbers, a seek), into the globals and cells of a small
// engine. Releasing the variables and cells afterwards must give back every arena block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "pcode.h"
#include "platform/arena.h"
#include "platform/path.h"
#include "project.h"
#include "render2d/cells.h"
#include "script_object.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/sys_command.h"
#include "vm/values.h"

namespace {

// kGlobals sets the project's global count, sizes the globals array and bounds the release loop,
// so all three stay in step.
constexpr int32_t kGlobals = 16;

// Runs once per process: it moves into a fresh temp folder so the "f.dat" written for each input
// lands there, and it initializes the arena before any arenaAlloc. The folder name mixes rand()
// with low bits of a static's address.
void enterPrivateFolder() {
  static bool done = false;
  if (done) return;
  auto dir = std::filesystem::temp_directory_path() /
             ("qm_fuzz_items_" + std::to_string(std::rand()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(&done) & 0xFFFFF));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  arenaInit();
  done = true;
}

// A long operand is CodeLong followed by the low and then the high 16 bits; for example 0x00010002
// becomes CodeLong, 2, 1.
void putLong(std::vector<uint16_t>& c, uint32_t v) {
  c.push_back(CodeLong);
  c.push_back(uint16_t(v));
  c.push_back(uint16_t(v >> 16));
}
void putInt(std::vector<uint16_t>& c, int16_t v) {
  c.push_back(CodeInt);
  c.push_back(uint16_t(v));
}

// SY read, "f.dat", STRING 0 x4, CELL 0 x3, SEEK 2, NUMBER 4 x4, STRING 8 x2 :
uint32_t readStatement() {
  std::vector<uint16_t> c;
  putLong(c, SysKeyRead);
  c.push_back(CodeComma);
  c.push_back(CodeMsg);
  c.push_back(0);
  // Each row is {index into keys, first operand, second operand or -1 for none}, so the seek row
  // {2, 2, -1} gets one operand and the others get two.
  const int16_t items[][3] = {{0, 0, 4}, {1, 0, 3}, {2, 2, -1}, {3, 4, 4}, {0, 8, 2}};
  const uint32_t keys[] = {ItemKeyString, ItemKeyCell, ItemKeySeek, ItemKeyNumber};
  for (const auto& it : items) {
    c.push_back(CodeComma);
    putLong(c, keys[it[0]]);
    c.push_back(CodeComma);
    putInt(c, it[1]);
    if (it[2] >= 0) {
      c.push_back(CodeComma);
      putInt(c, it[2]);
    }
  }
  c.push_back(CodeEnd);
  c.push_back(CodeEnd);
  const char text[] = "f.dat";
  // Block layout: u16 word count, the code words, a u16 message count of 1, then "f.dat" with its
  // NUL and one spare zero byte.
  std::vector<uint8_t> file(2 + 2 * c.size() + 2 + sizeof text + 1);
  uint16_t n = uint16_t(c.size());
  std::memcpy(file.data(), &n, 2);
  std::memcpy(file.data() + 2, c.data(), 2 * c.size());
  uint16_t one = 1;
  std::memcpy(file.data() + 2 + 2 * c.size(), &one, 2);
  std::memcpy(file.data() + 4 + 2 * c.size(), text, sizeof text);
  // The block is returned as an arena address, which is why the teardown frees it through
  // arenaPtr.
  return newBlock(file.data(), uint32_t(file.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterPrivateFolder();
  int out = fileOpen("f.dat", FileOpenMode::WriteTruncate);
  if (out < 0) std::abort();
  fileWrite(out, data, uint32_t(size));
  fileClose(out);

  // The count is taken before any allocation, so the closing comparison covers the table, project,
  // globals, module block and whatever the read statement creates.
  size_t before = arenaLiveBlocks();
  auto* table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  auto* project = static_cast<ProjectInfo*>(arenaAlloc(kProjectHeaderSize + sizeof(ModuleEntry)));
  project->globalCount = kGlobals;
  project->localCount = 4;
  project->moduleCount = 1;
  std::strcpy(project->modules[0].name, "m");
  project->modules[0].code = readStatement();
  table->moduleTable = arenaAddr(project);
  auto* globals = static_cast<TaggedValue*>(arenaAlloc(sizeof(TaggedValue) * kGlobals));
  table->globalTable = arenaAddr(globals);
  objectTable = table;
  clearCellTable();

  ScriptObject* vm = &table->slots[0];
  unlock(0, vm);
  vm->module = 0;
  vm->pc = 0;
  vm->id = kSystemMachineId;
  // Module 0 at pc 0 starts at the SysKeyRead long, so this runs just the one read statement.
  sysCommand(vm);

  // The globals' cells are released first, then the cell table, and only then the blocks that held
  // them.
  for (int i = 0; i < kGlobals; ++i) releaseCell(&globals[i]);
  freeAllCells();
  arenaFree(globals);
  arenaFree(arenaPtr(project->modules[0].code));
  arenaFree(project);
  arenaFree(table);
  objectTable = nullptr;
  if (arenaLiveBlocks() != before) std::abort();
  return 0;
}
