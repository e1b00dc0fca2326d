/*
 * Tests the shell's diagnostic helpers: the radix-forty code-to-name conversion, the p-code dumps
 * that log the words around a machine's pc, the debug settings read from an ini file, the BMP
 * snapshots of the work area and the sine table. For the p-code tests, PcodeTest::SetUp installs
 * recordCallback as funcDebugger, so each dumped line lands in the shared logged vector, and
 * TearDown sets the debugger back to silent. The snapshot tests create and free the work area
 * around each case and delete the temporary file before and after it, so a file left by an earlier
 * case cannot satisfy a later check.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "project.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "ground/debug_settings.h"
#include "include/key.h"
#include "ground/process_state.h"
#include "shell/diagnostics.h"
#include "vm/pcode_dump.h"
#include "ground/log.h"
#include "ground/log_format.h"
#include "shell_exports.h"
#include "support/engine.h"

namespace {

// Lines captured by recordCallback. PcodeTest::SetUp clears it, so each test sees only its own
// lines.
std::vector<std::string> logged;
// Installed as funcDebugger. Only kind 1 with a non-null line counts as a log entry: it is
// formatted by formatLogLine and stored with its first eight characters cut off. Every other kind
// is ignored, and the answer is always 0.
intptr_t recordCallback(intptr_t kind, intptr_t line, intptr_t value) {
  if (kind == 1 && line) {
    char out[2048];
    formatLogLine(out, sizeof out, reinterpret_cast<const char*>(line), value);
    logged.push_back(std::string(out).substr(8));  // without BEL and time
  }
  return 0;
}

TEST(CodeToName, RadixFortyDigitsLeastSignificantFirst) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  // Worked case: 0x6666 is 26214 = 14 + 15*40 + 16*1600, so its digits, least significant first,
  // are 14, 15 and 16, which read as "ABC". Code 0 has no digits and gives an empty name.
  const Case cases[] = {
      {0, ""},
      {0x190920, "CELL"},
      {0x6666, "ABC"},
      {0xFBDF, "Z9./"},
      {0x214, "?@"},
      {4096000000u, "......"},  // 40^6: six zero digits, the seventh digit is lost
  };
  // The failure message prints the code in hex, so a failing case can be found in the table.
  for (const Case& c : cases) EXPECT_STREQ(codeToName(c.code), c.name) << std::hex << c.code;
  // The buffer is shared: a later call overwrites it.
  const char* first = codeToName(0x6666);
  codeToName(0x190920);
  // first still points into the shared buffer, so it now holds the name from the second call.
  EXPECT_STREQ(first, "CELL");
}

// Each test gets a 16-word arena block holding 0x4100..0x410F, so a logged word's low byte gives
// its index. It also gets a fresh ScriptObject whose code field is that block's arena address.
class PcodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    code = static_cast<uint16_t*>(arenaAlloc(16 * 2));
    ASSERT_NE(code, nullptr);
    for (int i = 0; i < 16; ++i) code[i] = uint16_t(0x4100 + i);
    vm = ScriptObject{};
    // vm.code holds an arena address, not a host pointer; the dump checks it against arena blocks,
    // as the 0x10 case below shows.
    vm.code = arenaAddr(code);
    logged.clear();
    funcDebugger.store(reinterpret_cast<intptr_t>(&recordCallback));
  }
  void TearDown() override {
    // The silent debugger is put back so that logging in later tests does not reach the capture
    // vector.
    funcDebugger.store(kDebuggerSilent);
    arenaFree(code);
  }
  uint16_t* code = nullptr;
  ScriptObject vm{};
};

TEST_F(PcodeTest, DumpAroundStepsBackOntoAStatementEnd) {
  // The word just before pc (index 5 = 6 - 1) is a statement end, so the dump moves pc back onto
  // it and logs nothing.
  code[5] = kStatementEnd;
  vm.pc = 6;
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  EXPECT_EQ(vm.pc, 5);
  EXPECT_TRUE(logged.empty());
  // On the statement end itself: nothing changes, nothing is logged.
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  EXPECT_EQ(vm.pc, 5);
  EXPECT_TRUE(logged.empty());
}

TEST_F(PcodeTest, DumpAroundLogsNineWordsElsewhere) {
  vm.pc = 8;
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  EXPECT_EQ(vm.pc, 8);
  // pc 8 has no statement end at it or just before it, so four words on each side are logged. The
  // labels are offsets from pc, so " 0[4108]" is code[8].
  const std::vector<std::string> expected = {"-4[4104]", "-3[4105]", "-2[4106]", "-1[4107]", " 0[4108]",
                                             " 1[4109]", " 2[410A]", " 3[410B]", " 4[410C]"};
  EXPECT_EQ(logged, expected);
}

TEST_F(PcodeTest, DumpAroundNeverReadsOutsideTheCode) {
  vm.pc = 1;  // three words before the block and none after it are left out
  dumpPcodeAround(&vm);
  // At pc 1 the offsets run from -1 to 4, which is six lines.
  ASSERT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged.front(), "-1[4100]");
  logged.clear();
  vm.pc = 15;
  dumpPcodeAround(&vm);
  // pc 15 is the last word, so the offsets run from -4 to 0, which is five lines.
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_EQ(logged.back(), " 0[410F]");
  logged.clear();
  vm.code = 0;  // no module
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  vm.code = 0x10;  // not an arena block
  vm.pc = 0;
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  // Neither the zero address nor the non-block address logs anything.
  EXPECT_TRUE(logged.empty());
}

// A machine linked to its loaded module: its code words, the words of the module block past
// them (the message table) and nothing past the block.
TEST_F(PcodeTest, DumpAroundALinkedModule) {
  // N = 4, four code words, three table words.
  const uint16_t words[8] = {4, 0x4200, 0x4201, kStatementEnd, 0x4203, 0x4300, 0x4301, 0x4302};
  MemoryEngine engine;
  ASSERT_TRUE(engine.build(0, 0, 1));
  ASSERT_TRUE(engine.setModule(0, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words),
                                                        reinterpret_cast<const uint8_t*>(words) + sizeof words)));
  // The module's arena block starts with the count word N, followed by the code words and then the
  // table words.
  auto* block = static_cast<uint16_t*>(arenaPtr(engine.project->modules[0].code));
  vm.module = 0;
  // Adding two bytes skips the count word, so code[0] is 0x4200 and code[2] is kStatementEnd.
  vm.code = arenaAddr(block) + 2;

  vm.pc = 3;
  EXPECT_EQ(dumpPcodeAround(&vm), 0);
  EXPECT_EQ(vm.pc, 2) << "steps back onto the statement end";
  EXPECT_TRUE(logged.empty());
  vm.pc = 4;  // past the code, inside the block: no statement end here, the words are shown
  dumpPcodeAround(&vm);
  EXPECT_EQ(vm.pc, 4);
  // Offset -2 is the statement end word printed in hex. The dump reaches back to code[0] and
  // forward only as far as the block's last word, which gives seven lines.
  const std::vector<std::string> expected = {"-4[4200]", "-3[4201]", "-2[203A]", "-1[4203]",
                                             " 0[4300]", " 1[4301]", " 2[4302]"};
  std::vector<std::string> shown;  // the lines without the machine's prefix
  for (const std::string& line : logged) shown.push_back(line.substr(line.find('|') + 1));
  EXPECT_EQ(shown, expected);
}

TEST_F(PcodeTest, DumpShowsPositionAndWordsAsCharacters) {
  vm.module = 3;
  vm.pc = 10;
  code[10] = 0x4241;  // "AB"
  dumpPcode(&vm);
  ASSERT_EQ(logged.size(), 1u + 16u);  // words -10..5 exist; 6..9 lie past the block
  // The header gives the module and pc, with 3 and 10 showing as "   3:000A".
  EXPECT_EQ(logged[0], "   3:000A");
  // Index 11 is pc itself: the header and offsets -10..-1 come before it. The word's two bytes are
  // printed as characters after it.
  EXPECT_EQ(logged[11], "10+  0[4241] AB");
  EXPECT_EQ(logged[1].substr(0, 13), "10+-10[4100] ");  // low byte 0 ends the line
  EXPECT_EQ(logged[1].size(), 13u);
}

TEST(DebugSettingsFile, LeadingDigitsOfEachKey) {
  EXPECT_EQ(leadingDecimal("12x"), 12);
  EXPECT_EQ(leadingDecimal("x12"), 0);
  // A sign is not a digit, so "-3" reads as 0.
  EXPECT_EQ(leadingDecimal("-3"), 0);
  EXPECT_EQ(leadingDecimal(""), 0);

  std::string dir = ::testing::TempDir();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // loadDebugIni reads from the current directory, so the test moves into the temp directory and
  // moves back at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The settings file is found by the game's real name, not its Shift-JIS form.
  const std::string base = "qmdebug\xC3\xA9" + std::to_string(getpid());
  std::strcpy(mainArchiveName, "qmdebug?.a");
  std::strcpy(hostGameName, base.c_str());
  {
    std::ofstream ini(base + ".ini");
    // Only the [debug] section counts, so fps=9 under [other] is ignored. "page = 2x" still yields
    // its leading 2 despite the spaces, and snap=abc has no digits.
    ini << "[other]\nfps=9\n[debug]\nfps=1\npage = 2x\nsnap=abc\n";
  }
  // Non-zero start values show that every key is overwritten, even a missing one.
  debugSettings = {7, 7, 7, 7};
  loadDebugIni();
  EXPECT_EQ(debugSettings.fps, 1);
  EXPECT_EQ(debugSettings.page, 2);
  EXPECT_EQ(debugSettings.pause, 0);  // missing key
  EXPECT_EQ(debugSettings.snap, 0);   // no digits
  std::remove((base + ".ini").c_str());
  loadDebugIni();  // no file: all 0
  EXPECT_EQ(debugSettings.fps, 0);
  EXPECT_EQ(debugSettings.page, 0);
  ASSERT_EQ(chdir(cwd), 0);
}

// Little-endian reads of the BMP header fields.
uint32_t u32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Reads the whole file as bytes. A file that is not there leaves the string empty, so the size
// checks fail.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(initWorkArea(), 0);
    // The process id in the name keeps parallel test processes apart.
    path = ::testing::TempDir() + "qm_snapshot_" + std::to_string(getpid()) + ".bmp";
    std::remove(path.c_str());
  }
  void TearDown() override {
    freeWorkArea();
    std::remove(path.c_str());
  }
  std::string path;
};

TEST_F(SnapshotTest, HeaderOfEachMode) {
  struct Case {
    int32_t mode;
    uint32_t width, height;
  };
  // The unknown mode -4 produces the same 800x600 file as SnapshotShown. SnapshotWorkArea writes
  // the whole 1024x1992 work area.
  const Case cases[] = {{SnapshotShown, 800, 600}, {-4, 800, 600}, {SnapshotAlpha, 800, 600}, {SnapshotWorkArea, 1024, 1992}};
  for (const Case& c : cases) {
    std::remove(path.c_str());
    saveSnapshot(path.c_str(), c.mode);
    std::string b = readFile(path);
    // Rows are not padded: 800*3 = 2400 and 1024*3 = 3072 are already multiples of four. Each file
    // is a 14-byte file header plus a 40-byte info header, then width*height*3 bytes, e.g. 54 +
    // 1440000 for 800x600.
    const uint32_t image = c.width * c.height * 3;
    ASSERT_EQ(b.size(), 54u + image) << c.mode;
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(b, 2), 54 + image);
    EXPECT_EQ(u32(b, 6), 0u);
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(u32(b, 18), c.width);
    EXPECT_EQ(u32(b, 22), c.height);
    // One plane, 24 bits per pixel and compression 0.
    EXPECT_EQ(u16(b, 26), 1u);
    EXPECT_EQ(u16(b, 28), 24u);
    EXPECT_EQ(u32(b, 30), 0u);
    EXPECT_EQ(u32(b, 34), image);
    // The resolution and palette fields are all zero.
    for (size_t at = 38; at < 54; ++at) EXPECT_EQ(b[at], 0) << at;
  }
}

TEST_F(SnapshotTest, RowsBottomUpFromTheShownPage) {
  shownPage = 1;
  uint32_t* window = workPageWindow(1);
  window[0] = 0x80102030;                             // top-left: B 0x30, G 0x20, R 0x10, A 0x80
  window[size_t(599) * kWorkWidth + 799] = 0x01AABBCC;  // bottom-right
  saveSnapshot(path.c_str(), SnapshotShown);
  std::string b = readFile(path);
  ASSERT_EQ(b.size(), 54u + 1440000u);
  // The file's first row is the page's bottom row.
  EXPECT_EQ(b.substr(54 + 799 * 3, 3), "\xCC\xBB\xAA");
  // The top-left pixel starts the file's last row, row 599.
  EXPECT_EQ(b.substr(54 + size_t(599) * 800 * 3, 3), "\x30\x20\x10");

  saveSnapshot(path.c_str(), SnapshotAlpha);  // green, alpha, 0
  b = readFile(path);
  // Top-left 0x80102030 gives green 0x20, alpha 0x80 and then 0.
  EXPECT_EQ(b.substr(54 + size_t(599) * 800 * 3, 3), std::string("\x20\x80\x00", 3));
}

// For opaque white 0x80FFFFFF, the alpha view writes green 255, alpha 128 and 0 for every pixel.
TEST_F(SnapshotTest, AlphaViewOfOpaqueWhite) {
  shownPage = 0;
  uint32_t* window = workPageWindow(0);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) window[size_t(y) * kWorkWidth + size_t(x)] = 0x80FFFFFF;
  saveSnapshot(path.c_str(), SnapshotAlpha);
  std::string b = readFile(path);
  ASSERT_EQ(b.size(), 54u + 1440000u);
  for (size_t i = 54; i < b.size(); i += 3) {
    ASSERT_EQ(uint8_t(b[i]), 255);
    ASSERT_EQ(uint8_t(b[i + 1]), 128);
    ASSERT_EQ(uint8_t(b[i + 2]), 0);
  }
}

// Mode 3 writes no file. Once the work area is freed, even SnapshotShown writes none.
TEST_F(SnapshotTest, OtherModesAndNoWorkAreaWriteNothing) {
  saveSnapshot(path.c_str(), 3);
  EXPECT_FALSE(std::ifstream(path).good());
  freeWorkArea();
  saveSnapshot(path.c_str(), SnapshotShown);
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST(SineTable, TruncatedWithTheEnginesConstant) {
  makeSinTable();
  EXPECT_EQ(SinTable[0], 0);
  EXPECT_EQ(SinTable[256], 16383);  // sin of 3.1415/2 is just below 1
  EXPECT_EQ(SinTable[512], int16_t(std::trunc(16384.0 * std::sin(512 * 2 * 3.1415 / 1024))));
  EXPECT_GT(SinTable[512], 0);  // 3.1415 is below pi, so the half turn is still positive
  EXPECT_EQ(SinTable[768], -16383);
  // Every entry is 16384*sin(k*2*3.1415/1024) truncated toward zero: 1024 steps per turn, with
  // scale 16384.
  for (int k = 0; k < kSinTableSize; ++k)
    ASSERT_EQ(SinTable[k], int16_t(std::trunc(16384.0 * std::sin(double(k) * 2 * 3.1415 / 1024)))) << k;
}

}  // namespace
