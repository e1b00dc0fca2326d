// The sys statement: status-word, time, label, option and status-area sub-commands, item
// files of variables and cells, file times, and the save and load status words.
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "commands/data_commands.h"
#include "ground/file_util.h"
#include "ground/process_state.h"
#include "platform/clock.h"
#include "render2d/cells.h"
#include "render2d/frame_meter.h"
#include "support/vm_test.h"
#include "vm/snapshot.h"
#include "vm/sys_command.h"

namespace {

class SysCommandTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    char pattern[] = "/tmp/qm_sys_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    packModeFlags.store(0);
    clearCellTable();
  }
  void TearDown() override {
    freeAllCells();
    freeUserMem();
    packModeFlags.store(0);
    clockSetVirtual(false);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    VmTest::TearDown();
  }

  // Runs one sys statement: the selector key, then the arguments, ended by ": ".
  int sys(uint32_t key, const Code& args = {}, const std::vector<std::string>& texts = {}) {
    Code c = Long(int32_t(key));
    if (args.size()) c += Comma() + args;
    c += End();
    setModule(0, c + End(), texts);
    vm->module = -1;
    vm->code = 0;
    if (linkModule(vm, 0) != 0) return -100;
    vm->module = 0;
    vm->pc = 0;
    int r = sysCommand(vm);
    statementEnd = vm->pc;
    codeSize = int32_t(c.size());
    return r;
  }

  int32_t g(int i) const { return int32_t(globals[i].payload); }
  std::string gText(int i) const { return textOf(globals[i]); }

  std::filesystem::path folder, previous;
  int32_t statementEnd = 0;
  int32_t codeSize = 0;
};

// ---- Status words and plain queries --------------------------------------------------------

TEST_F(SysCommandTest, StatusWordSubCommands) {
  struct Case {
    uint32_t key;
    int32_t status;
  };
  const Case cases[] = {
      {SysKeySettp, 0}, {SysKeyEndtp, 0}, {SysKeyIsicon, 0},
      {SysKeyScrmod, 1},      {SysKeyActive, 0},       {0x12345678, 0},  // an unknown key
  };
  for (const Case& c : cases) {
    vm->params[0] = 77;
    EXPECT_EQ(sys(c.key), 0) << std::hex << c.key;
    EXPECT_EQ(vm->params[0], c.status) << std::hex << c.key;
    EXPECT_EQ(statementEnd, codeSize - 1) << "the statement ends on its \": \"";
  }
  EXPECT_TRUE(logged("err:system@[")) << allLog();
}

TEST_F(SysCommandTest, UnknownKeyPassesOverItsArgumentsWithoutFailing) {
  vm->params[0] = 5;
  EXPECT_EQ(sys(0x0BADBEEF, Int(1) + Comma() + Int(2)), 0);
  EXPECT_EQ(vm->params[0], 0);
  EXPECT_EQ(statementEnd, codeSize - 1);
}

TEST_F(SysCommandTest, TimeOnTheVirtualClockAndTheFrameRate) {
  clockSetVirtual(true, 123456);
  EXPECT_EQ(sys(SysKeyGettim, Int(4) + End()), 0);
  EXPECT_EQ(g(4), 123456);
  EXPECT_EQ(globals[4].tag, TagVarInt);
  frameMeter.rate = 598;
  EXPECT_EQ(sys(SysKeyGetfps, Int(5) + End()), 0);
  EXPECT_EQ(g(5), 598);
  resetFrameMeter();
}

TEST_F(SysCommandTest, DateAndTimeIntoThreeSixOrSevenVariables) {
  LocalTime before = clockLocalTime();
  Code args = Int(10) + Comma() + Int(11) + Comma() + Int(12) + Comma() + Int(13) + Comma() + Int(14) + Comma() +
              Int(15) + Comma() + Int(16);
  ASSERT_EQ(sys(SysKeyGtdate, args), 0);
  LocalTime after = clockLocalTime();
  EXPECT_EQ(vm->params[0], 0);
  EXPECT_TRUE(g(13) == before.year || g(13) == after.year);
  EXPECT_TRUE(g(14) == before.month || g(14) == after.month);
  EXPECT_TRUE(g(15) == before.day || g(15) == after.day);
  EXPECT_TRUE(g(16) == before.weekday || g(16) == after.weekday);
  EXPECT_TRUE(g(10) == before.hour || g(10) == after.hour);
  EXPECT_GE(g(11), 0);
  EXPECT_LT(g(11), 60);
  EXPECT_GE(g(12), 0);
  EXPECT_LT(g(12), 61);

  // Three variables only: the date variables stay as they were.
  setGlobalInt(13, -1);
  ASSERT_EQ(sys(SysKeyGtdate, Int(10) + Comma() + Int(11) + Comma() + Int(12)), 0);
  EXPECT_EQ(g(13), -1);

  // An argument that fails ends the statement with the message.
  vm->params[0] = 9;
  EXPECT_EQ(sys(SysKeyGtdate, Int(10) + Comma() + VarI(30000) + Comma() + Int(12)), -1);
  EXPECT_TRUE(logged("err:sys'gtdate'")) << allLog();
}

TEST_F(SysCommandTest, LabelAddressIsThePositionOfTheSkippedExpression) {
  // SY key, 7, <expression not evaluated> :
  Code args = Int(7) + Comma() + VarI(9) + Op(OpAssign) + Int(1);
  setGlobalInt(9, 0);
  ASSERT_EQ(sys(SysKeyPcdidx, args), 0);
  const int32_t exprPos = 3 + 1 + 2 + 1;  // #l key, ",", #i 7, ","
  EXPECT_EQ(g(7), (exprPos << 16) | 0);
  EXPECT_EQ(g(9), 0) << "the expression after the variable is not evaluated";
  EXPECT_EQ(statementEnd, codeSize - 1);
}

TEST_F(SysCommandTest, OptionBitsSetOneFieldOrTheWholeWord) {
  struct Case {
    uint32_t field;
    int32_t value;
    uint32_t before, after;
  };
  const Case cases[] = {
      {key("CODE"), 1, 0x80, 0x40},              // bits 6-7: bit 6 set, bit 7 cleared
      {key("CODE"), 5, 0x0, 0x40},               // only the low two bits are stored
      {key("SYSTEM"), 3, 0xFFFFFFF0, 0xFFFFFFF3},  // bits 0-1
      {key("EXT3"), 2, 0, 2u << 16},             // bits 16-17
      {key("CELL"), 1, 0, 1u << 2},              // bits 2-3
      {0x11111111, 0x1234, 0xFFFF, 0x1234},     // any other key: the whole word
  };
  for (const Case& c : cases) {
    packModeFlags.store(c.before);
    ASSERT_EQ(sys(SysKeySetarc, Long(int32_t(c.field)) + Comma() + Int(int16_t(c.value))), 0);
    EXPECT_EQ(packModeFlags.load(), c.after) << std::hex << c.field;
  }
}

TEST_F(SysCommandTest, StatusWordsGoToAndComeFromTheExchangeArea) {
  for (int i = 0; i < 16; ++i) vm->params[i] = 100 + i;
  ASSERT_EQ(sys(SysKeyStorP), 0);
  for (int i = 0; i < 16; ++i) vm->params[i] = 0;
  ASSERT_EQ(sys(SysKeyLoadP), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vm->params[i], 100 + i);
  std::memset(statusExchange, 0, sizeof statusExchange);
}

TEST_F(SysCommandTest, CommandLineIntoATextVariable) {
  const char* saved = commandLine;
  commandLine = "-w game";
  ASSERT_EQ(sys(SysKeyCmdlin, Int(3)), 0);
  EXPECT_EQ(gText(3), "-w game");
  commandLine = saved;
}

// ---- Item files ------------------------------------------------------------------------------

TEST_F(SysCommandTest, WriteThenReadRoundTripsNumbersTextsAndCells) {
  setGlobalInt(10, 7);
  setGlobalReal(11, 2.5f);
  globals[12] = {TagVarText, 0, newText("abc", 3)};
  globals[20] = {TagVarText, 0, newText("hello", 5)};
  globals[21] = {TagVarText, 0, newText("", 0)};  // an empty text
  ASSERT_EQ(newEffectCell(3, std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}.data()), 0);

  // write "items.dat", NUMBER 10 x3, STRING 20 x2, CELL 3 x1
  Code items = Msg(0) + Comma() + Long(int32_t(ItemKeyNumber)) + Comma() + Int(10) + Comma() + Int(3) + Comma() +
               Long(int32_t(ItemKeyString)) + Comma() + Int(20) + Comma() + Int(2) + Comma() + Long(int32_t(ItemKeyCell)) +
               Comma() + Int(3) + Comma() + Int(1);
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyWrite, items, {"items.dat"}), 0) << allLog();
  EXPECT_EQ(vm->params[0], 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "items.dat"), 12u + 2 + 5 + 2 + 12 + 32);

  for (int i : {10, 11, 12, 20, 21}) releaseCell(&globals[i]), globals[i] = {};
  freeCellChecked(3);
  // read into the same variables and the cell 4.
  Code back = Msg(0) + Comma() + Long(int32_t(ItemKeyNumber)) + Comma() + Int(10) + Comma() + Int(3) + Comma() +
              Long(int32_t(ItemKeyString)) + Comma() + Int(20) + Comma() + Int(2) + Comma() + Long(int32_t(ItemKeyCell)) +
              Comma() + Int(4) + Comma() + Int(1);
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyRead, back, {"items.dat"}), 0) << allLog();
  EXPECT_EQ(vm->params[0], 0);
  EXPECT_EQ(g(10), 7);
  EXPECT_EQ(globals[10].tag, TagVarInt);
  EXPECT_EQ(globals[11].tag, TagVarInt) << "every number comes back as an integer";
  EXPECT_EQ(realOf(globals[11].payload), 2.5f);
  EXPECT_EQ(globals[12].tag, TagVarInt) << "a text's payload is written as a number";
  EXPECT_EQ(gText(20), "hello");
  EXPECT_EQ(globals[21].tag, TagVarText);
  EXPECT_EQ(gText(21), "");
  ASSERT_EQ(cellTable.cell[4].slotType, cellEffectRecord);
  EXPECT_EQ(reinterpret_cast<const EffectRecord*>(cellBlock(4))->word[7], 8);
}

TEST_F(SysCommandTest, SeekMovesTheFilePointer) {
  setGlobalInt(10, 0x11223344);
  Code w = Msg(0) + Comma() + Long(int32_t(ItemKeySeek)) + Comma() + Int(8) + Comma() + Long(int32_t(ItemKeyNumber)) +
           Comma() + Int(10) + Comma() + Int(1);
  ASSERT_EQ(sys(SysKeyWrite, w, {"seek.dat"}), 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "seek.dat"), 12u);
  setGlobalInt(10, 0);
  ASSERT_EQ(sys(SysKeyRead, w, {"seek.dat"}), 0);
  EXPECT_EQ(g(10), 0x11223344);
}

void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST_F(SysCommandTest, ReadRefusesShortAndHostileItems) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t item;
  };
  const Case cases[] = {
      {"short number", {1, 2, 3}, ItemKeyNumber},
      {"text longer than the file", {10, 0, 'a', 'b'}, ItemKeyString},
      {"text length above 0x7FFF", {0x00, 0x80, 'a'}, ItemKeyString},
      {"cell header cut", {2, 0, 0, 0, 2, 0, 0}, ItemKeyCell},
      {"texture cell", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, ItemKeyCell},
      {"effect record of the wrong size", {3, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, ItemKeyCell},
      {"cell size beyond the file", {6, 0, 0, 0, 6, 0, 0, 0, 0xFF, 0, 0, 0, 1}, ItemKeyCell},
      {"data cell whose size word disagrees", {6, 0, 0, 0, 6, 0, 0, 0, 10, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       ItemKeyCell},
      {"image that is no image", {1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, ItemKeyCell},
  };
  for (const Case& c : cases) {
    writeBytes(folder / "bad.dat", c.file);
    setGlobalInt(10, 99);
    vm->params[0] = 5;
    Code r = Msg(0) + Comma() + Long(int32_t(c.item)) + Comma() + Int(10) + Comma() + Int(1);
    ASSERT_EQ(sys(SysKeyRead, r, {"bad.dat"}), 0) << c.what;
    EXPECT_EQ(vm->params[0], -1) << c.what;
    EXPECT_EQ(statementEnd, codeSize - 1) << c.what;
    EXPECT_EQ(cellTable.cell[10].slotType, cellEmpty) << c.what;
  }
}

TEST_F(SysCommandTest, MissingFilesAndTextureCellsGiveMinusOne) {
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyRead, Msg(0) + Comma() + Long(int32_t(ItemKeyNumber)) + Comma() + Int(1) + Comma() + Int(1),
                {"none.dat"}),
            0);
  EXPECT_EQ(vm->params[0], -1);

  // A texture record belongs to this process's device: writing it is refused.
  auto* rec = static_cast<uint8_t*>(arenaAlloc(16));
  cellTable.cell[5] = {cellTexture, arenaAddr(rec)};
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyWrite, Msg(0) + Comma() + Long(int32_t(ItemKeyCell)) + Comma() + Int(5) + Comma() + Int(1),
                {"tex.dat"}),
            0);
  EXPECT_EQ(vm->params[0], -1);
  EXPECT_TRUE(logged("err:sys'write'texture(5")) << allLog();
  arenaFree(rec);
  cellTable.cell[5] = {};

  // A name outside the game folder fails to open like a missing file.
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyWrite, Msg(0), {"..\\..\\escape.dat"}), 0);
  EXPECT_EQ(vm->params[0], -1);
  EXPECT_TRUE(logged("err:sys'write'[")) << allLog();
}

// ---- File times --------------------------------------------------------------------------------

TEST_F(SysCommandTest, FileTimeSecondsFormula) {
  const CalendarTime t{2009, 3, 5, 14, 30, 15};
  EXPECT_EQ(fileTimeSeconds(t), ((((9 * 12 + 2) * 31 + 4) * 24 + 14) * 60 + 30) * 60 + 15);
  // 2009-03-05 14:30:15 as 100-ns ticks since 1601-01-01.
  const uint64_t days = 134774 + 14308;  // 1601-01-01 .. 1970-01-01 .. 2009-03-05
  const uint64_t ticks = ((days * 86400) + 14 * 3600 + 30 * 60 + 15) * 10000000ull;
  const CalendarTime c = calendarOf(ticks);
  EXPECT_EQ(c.year, 2009);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 5);
  EXPECT_EQ(c.hour, 14);
  EXPECT_EQ(c.minute, 30);
  EXPECT_EQ(c.second, 15);
  const CalendarTime zero = calendarOf(0);
  EXPECT_EQ(zero.year, 1601);
  EXPECT_EQ(zero.month, 1);
  EXPECT_EQ(zero.day, 1);
}

TEST_F(SysCommandTest, FileTimesOfAFileWrittenAtAKnownTime) {
  writeBytes(folder / "Dated.txt", {1});
  std::tm local{};
  local.tm_year = 2009 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 30;
  local.tm_sec = 15;
  local.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  std::filesystem::last_write_time(folder / "Dated.txt", std::chrono::file_clock::from_sys(when));

  // The name is looked up by the game folder's rules (any letter case).
  Code args = Msg(0) + Comma() + Int(10) + Comma() + Int(11) + Comma() + Int(12) + Comma() + Int(13) + Comma() +
              Int(14) + Comma() + Int(15);
  ASSERT_EQ(sys(SysKeyGetutm, args, {"dated.TXT"}), 0);
  EXPECT_EQ(vm->params[0], ((((9 * 12 + 2) * 31 + 4) * 24 + 14) * 60 + 30) * 60 + 15);
  EXPECT_EQ(g(10), 14);
  EXPECT_EQ(g(11), 30);
  EXPECT_EQ(g(12), 15);
  EXPECT_EQ(g(13), 2009);
  EXPECT_EQ(g(14), 3);
  EXPECT_EQ(g(15), 5);

  // A missing file gives the zero time.
  ASSERT_EQ(sys(SysKeyGetatm, Msg(0), {"none.txt"}), 0);
  EXPECT_EQ(vm->params[0], fileTimeSeconds(calendarOf(0)));
}

// ---- Save, load and the user memory area ----------------------------------------------------

TEST_F(SysCommandTest, SaveAndLoadSetTheirStatusWordsOnlyOnSuccess) {
  table->objectLimit = 2;
  table->liveCount = 2;
  vm->params[0] = 5;
  ASSERT_EQ(sys(SysKeyLoad, Msg(0), {"missing.sav"}), 0);
  EXPECT_EQ(vm->params[0], 5) << "a load that changed nothing leaves the status word";
  ASSERT_EQ(sys(SysKeySave, Msg(0), {"..\\outside.sav"}), 0);
  EXPECT_EQ(vm->params[0], 5) << "a save that wrote nothing leaves the status word";

  ASSERT_EQ(sys(SysKeySave, Msg(0), {"state.sav"}), 0) << allLog();
  EXPECT_EQ(vm->params[0], int32_t(SysKeySave));
  setGlobalInt(3, 42);
  ASSERT_EQ(sys(SysKeyLoad, Msg(0), {"state.sav"}), 0) << allLog();
  EXPECT_EQ(vm->params[0], int32_t(SysKeyLoad));
  EXPECT_EQ(g(3), 0) << "the global came back";
}

TEST_F(SysCommandTest, UserMemoryAreaSavedAndLoadedOnItsOwn) {
  auto* mem = static_cast<uint8_t*>(arenaAlloc(5));
  std::memcpy(mem, "ABCDE", 5);
  userMemory = arenaAddr(mem);
  ASSERT_EQ(sys(SysKeySaveex, Msg(0), {"user.mem"}), 0);
  EXPECT_EQ(vm->params[0], 1);
  EXPECT_EQ(std::filesystem::file_size(folder / "user.mem"), 9u);
  freeUserMem();
  ASSERT_EQ(sys(SysKeyLoadex, Msg(0), {"user.mem"}), 0);
  EXPECT_EQ(vm->params[0], 1);
  ASSERT_NE(userMemory, 0u);
  EXPECT_EQ(std::memcmp(arenaPtr(userMemory), "ABCDE", 5), 0);

  // A size beyond the file is refused and the area kept.
  writeBytes(folder / "bad.mem", {100, 0, 0, 0, 1, 2});
  ASSERT_EQ(sys(SysKeyLoadex, Msg(0), {"bad.mem"}), 0);
  EXPECT_EQ(vm->params[0], -1);
  EXPECT_EQ(std::memcmp(arenaPtr(userMemory), "ABCDE", 5), 0);
  ASSERT_EQ(sys(SysKeyLoadex, Msg(0), {"none.mem"}), 0);
  EXPECT_EQ(vm->params[0], -1);
}

}  // namespace
