// fileCtrl through assembled scripts in a fresh game folder: writing, reading back, seeking,
// searching, copying, moving and deleting inside the folder; refused paths and bad handles;
// the find-data block and fcrc32.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "find_data.h"
#include "ground/crc32.h"
#include "support/game_folder.h"
#include "support/script_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds nothing to GameFolder; the bare relative names given to std::filesystem below rely on the
// working directory being the game folder.
class FileCommands : public GameFolder {};

// One file goes through its whole life: names match whatever their case ("save/A.txt",
// "SAVE/a.TXT"), FPUTS writes its text with no line ending of its own, so the file is "one\r\ntwo"
// plus "\nend", 3+2+3+1+3 = 12 bytes; that gives FSEEK 12 at END, 12-4 = 8, 8+2 = 10, and FREAD of
// 4 bytes from 0 yields 'o','n','e','\r', read back little-endian as 0x0D656E6F.
TEST_F(FileCommands, WritesReadsBackAndSeeks) {
  ScriptRun run = runScript(
      "    r = fileCtrl('MKDIR, \"Save\")\n"
      "    check(r == 1, 1)\n"
      "    r = fileCtrl('FOPEN, \"save/A.txt\", chars\"w\")\n"
      "    check(r != -1, 2)\n"
      "    r3 = fileCtrl('FPUTS, r, \"one\\r\\ntwo\")\n"
      "    check(r3 == 1, 3)\n"
      "    r3 = fileCtrl('FPUTS, r, \"\")\n"
      "    check(r3 == 0, 4)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    check(r3 == 1, 5)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    check(r3 == 0, 6)\n"
      "    r = fileCtrl('FOPEN, \"SAVE/a.TXT\", chars\"a\")\n"
      "    r3 = fileCtrl('FPUTS, r, \"\\nend\")\n"
      "    check(r3 == 1, 7)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    r = fileCtrl('FOPEN, \"save/a.txt\", chars\"r\")\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 3 && streq(s, \"one\"), 8)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 3 && streq(s, \"two\"), 9)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 3 && streq(s, \"end\"), 10)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == -1 && streq(s, \"\"), 11)\n"
      "    r3 = fileCtrl('FSEEK, r, 0, 'END)\n"
      "    check(r3 == 12, 12)\n"
      "    r3 = fileCtrl('FSEEK, r, -4, 'END)\n"
      "    check(r3 == 8, 13)\n"
      "    r3 = fileCtrl('FSEEK, r, 2, 'CUR)\n"
      "    check(r3 == 10, 14)\n"
      "    r3 = fileCtrl('FSEEK, r, 5, 'BEGIN)\n"
      "    check(r3 == 5, 15)\n"
      "    r3 = fileCtrl('FSEEK, r, -1, 'BEGIN)\n"
      "    check(r3 == -1, 16)\n"
      "    r3 = fileCtrl('FSEEK, r, 0, 7)\n"
      "    check(r3 == -1, 17)\n"
      "    r2 = strCtrl('MALLOC, 4)\n"
      "    r3 = fileCtrl('FSEEK, r, 0, 'BEGIN)\n"
      "    r3 = fileCtrl('FREAD, r2, 4, r)\n"
      "    check(r3 == 4, 18)\n"
      "    r3 = strCtrl('PEEKD, r2)\n"
      "    check(r3 == 0x0D656E6F, 19)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    r = fileCtrl('FOPEN, \"bin\", chars\"w\")\n"
      "    r3 = fileCtrl('FWRITE, r2, 4, r)\n"
      "    check(r3 == 4, 20)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    r3 = strCtrl('MFREE, r2)\n"
      "    r3 = fileCtrl('FSIZE, \"save/a.txt\")\n"
      "    check(r3 == 12, 21)\n"
      "    r3 = fileCtrl('FSIZE, \"none\")\n"
      "    check(r3 == -1, 22)\n"
      "    r3 = fileCtrl('FEXIST, \"save/*.TXT\")\n"
      "    check(r3 == 1, 23)\n"
      "    r3 = fileCtrl('FEXIST, \"save/*.dat\")\n"
      "    check(r3 == 0, 24)\n"
      "    r = fileCtrl('PFLOAD, \"bin\", &b)\n"
      "    check(r == 4, 25)\n");
  EXPECT_SCRIPT_OK(run);
  // The folder and file keep the spelling they were created with, and the append added its bytes
  // after the first write.
  EXPECT_EQ(readFile("Save/A.txt"), bytes("one\r\ntwo\nend"));
  EXPECT_EQ(readFile("bin"), bytes("one\r"));
  // PFLOAD stored the four bytes of "bin" as the block in global b.
  EXPECT_EQ(run.blocks[kGlobalB], bytes("one\r"));
}

// FGETS hands back at most 1023 characters per call: the 2000 x's come as 1023 and then 2000 -
// 1023 = 977, then "last" without a newline, then -1 at the end.
TEST_F(FileCommands, ReadsLongLinesInPieces) {
  writeText("long.txt", std::string(2000, 'x') + "\nlast");
  ScriptRun run = runScript(
      "    r = fileCtrl('FOPEN, \"long.txt\", chars\"r\")\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 1023, 1)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 977, 2)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == 4 && streq(s, \"last\"), 3)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == -1, 4)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    r3 = fileCtrl('FOPEN, \"missing.txt\", chars\"r\")\n"
      "    check(r3 == -1, 5)\n");
  EXPECT_SCRIPT_OK(run);
}

// Opening with "w" cuts the old 15 bytes away, so only the 3 new ones remain.
TEST_F(FileCommands, WritingOverAnExistingFileEmptiesIt) {
  writeText("old.txt", "a long old text");
  ScriptRun run = runScript(
      "    r = fileCtrl('FOPEN, \"old.txt\", chars\"w\")\n"
      "    r3 = fileCtrl('FPUTS, r, \"new\")\n"
      "    r3 = fileCtrl('FCLOSE, r)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(readFile("old.txt"), bytes("new"));
}

// COPY and MOVE return 0 on success; copying a.dat onto A.DAT is refused as the same file, MOVE
// refuses an existing target and the 'REBOOT form, and MKDIR returns 0 both for a folder that
// exists and for a missing parent, unlike the 1 it gave for a new folder in the first test.
TEST_F(FileCommands, CopiesMovesAndDeletes) {
  writeText("a.dat", "AAAA");
  writeText("b.dat", "bb");
  std::filesystem::create_directory("sub");
  ScriptRun run = runScript(
      "    r3 = fileCtrl('COPY, \"a.dat\", \"b.dat\")\n"
      "    check(r3 == 0, 1)\n"       // replaces b.dat
      "    r3 = fileCtrl('COPY, \"a.dat\", \"A.DAT\")\n"
      "    check(r3 == -1, 2)\n"      // onto itself
      "    r3 = fileCtrl('COPY, \"none\", \"c.dat\")\n"
      "    check(r3 == -1, 3)\n"
      "    r3 = fileCtrl('MOVE, \"a.dat\", \"b.dat\")\n"
      "    check(r3 == -1, 4)\n"      // never replaces
      "    r3 = fileCtrl('MOVE, \"a.dat\", \"sub/m.dat\")\n"
      "    check(r3 == 0, 5)\n"
      "    r3 = fileCtrl('MOVE, \"sub/m.dat\", \"r.dat\", 'REBOOT)\n"
      "    check(r3 == -1, 6)\n"
      "    r3 = fileCtrl('DELETE, \"b.dat\")\n"
      "    check(r3 == 0, 7)\n"
      "    r3 = fileCtrl('DELETE, \"b.dat\")\n"
      "    check(r3 == -1, 8)\n"
      "    r3 = fileCtrl('DELETE, \"sub\")\n"
      "    check(r3 == -1, 9)\n"                 // folders are not files
      "    r3 = fileCtrl('RMDIR, \"sub\")\n"
      "    check(r3 == -1, 10)\n"                 // not empty
      "    r3 = fileCtrl('MKDIR, \"sub\")\n"
      "    check(r3 == 0, 11)\n"                  // exists already
      "    r3 = fileCtrl('MKDIR, \"x/y\")\n"
      "    check(r3 == 0, 12)\n"                  // no parent
      "    r3 = fileCtrl('DELETE, \"sub/M.DAT\")\n"
      "    check(r3 == 0, 13)\n"
      "    r3 = fileCtrl('RMDIR, \"SUB\")\n"
      "    check(r3 == 0, 14)\n");
  EXPECT_SCRIPT_OK(run);
  // a.dat became sub/m.dat and went with sub, x/y was never made, and the refused reboot move made
  // no r.dat.
  EXPECT_FALSE(std::filesystem::exists("a.dat"));
  EXPECT_FALSE(std::filesystem::exists("b.dat"));
  EXPECT_FALSE(std::filesystem::exists("sub"));
  EXPECT_FALSE(std::filesystem::exists("x"));
  EXPECT_FALSE(std::filesystem::exists("r.dat"));
  EXPECT_TRUE(run.logHas("err:move:reboot"));
}

// Three entries match *.sav, one of them a folder and one in capitals; notes.txt and noext must
// not. In the loop the GETMEM result in r2 is overwritten at once by FIND/N, so only FIND/N ends
// the walk, and a further FIND/N after the end still gives -1.
TEST_F(FileCommands, SearchesFillFindDataBlocks) {
  writeText("data/b.sav", "12345");
  writeText("data/A.SAV", "1");
  writeText("data/notes.txt", "x");
  writeText("data/noext", "x");
  std::filesystem::create_directory("data/folder.sav");
  // The script walks the search and keeps each name; the last block stays in b.
  ScriptRun run = runScript(
      "    r = fileCtrl('FIND/F, \"data/*.sav\", &b)\n"
      "    check(r != -1, 1)\n"
      "    r3 = 0\n"
      "    r2 = 0\n"
      "    while (r2 == 0) {\n"
      "        r2 = strCtrl('GETMEM, &b, chars\"long\", &a[r3], 1)\n"  // the attributes word of each entry
      "        r3 = r3 + 1\n"
      "        r2 = fileCtrl('FIND/N, r, &b)\n"
      "    }\n"
      "    check(r3 == 3, 2)\n"
      "    r3 = fileCtrl('FIND/N, r, &b)\n"
      "    check(r3 == -1, 3)\n"
      "    r3 = fileCtrl('FIND/F, \"data/*.*\", &t)\n"
      "    check(r3 != -1, 4)\n"
      "    r = fileCtrl('FIND/F, \"data/*.zip\", &b)\n"
      "    check(r == -1, 5)\n");
  EXPECT_SCRIPT_OK(run);
  // Sorted by name: A.SAV, b.sav, folder.sav.
  EXPECT_EQ(run.intAt(kGlobalA + 0) & 0x30, 0x20);
  EXPECT_EQ(run.intAt(kGlobalA + 1) & 0x30, 0x20);
  EXPECT_EQ(run.intAt(kGlobalA + 2) & 0x30, 0x10);
  // Nothing matched: the block is still stored, empty, with its sub-tag.
  ASSERT_EQ(run.blocks[kGlobalB].size(), kFindDataSize);
  EXPECT_EQ(run.globals[kGlobalB].aux, 0x4666);
  EXPECT_EQ(run.blocks[kGlobalB][offsetof(FindData, name)], 0);
}

TEST_F(FileCommands, FindDataFieldsAndShiftJisNames) {
  // "表" is 0x95 0x5C: its trail byte is a backslash, which stays part of the name.
  writeText("\xE8\xA1\xA8/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin", "123456789");
  ScriptRun run = runScript(
      "    r = fileCtrl('FIND/F, \"表\\\\*.bin\", &b)\n"
      "    check(r != -1, 1)\n"
      "    r3 = fileCtrl('FEXIST, \"表\\\\データ.bin\")\n"
      "    check(r3 == 1, 2)\n"
      "    r3 = fileCtrl('FSIZE, \"表\\\\データ.bin\")\n"
      "    check(r3 == 9, 3)\n");
  EXPECT_SCRIPT_OK(run);
  const Bytes& block = run.blocks[kGlobalB];
  ASSERT_EQ(block.size(), kFindDataSize);
  FindData d;
  // Copies the block into a FindData to read its fields by name; the size check just above keeps
  // the copy inside the block.
  std::memcpy(&d, block.data(), sizeof d);
  EXPECT_EQ(d.attributes, 0x20u);
  EXPECT_EQ(d.sizeLow, 9u);
  EXPECT_EQ(d.sizeHigh, 0u);
  EXPECT_NE(d.writeHigh, 0u);  // a time after 1601
  EXPECT_STREQ(d.name, "\x83\x66\x81\x5B\x83\x5E.bin");  // "データ.bin" in Shift-JIS
}

// For each refused name the lambda appends eight statements, each with its own check id, so
// lastFailed names the exact name and command: 9 names x 8 = 72 ids, well below the 900-902 used
// for the folder itself. FEXIST and MKDIR show refusal as 0, the others as -1.
TEST_F(FileCommands, RefusesPathsOutsideTheGameFolder) {
  writeText("inside.txt", "keep");
  // A file beside the game folder that no script may reach.
  std::filesystem::path outside = folder_.parent_path() / (folder_.filename().string() + "_outside.txt");
  writeText(outside.string(), "outside");
  std::string escape = "../" + folder_.filename().string() + "_outside.txt";
  const char* refused[] = {"/etc/passwd", "\\\\etc\\\\passwd", "C:/windows/win.ini", "c:inside.txt",
                           "sub/../../x.txt", "..", "../x", "inside.txt:stream"};
  std::string script;
  int id = 1;
  auto refuse = [&](const std::string& name) {
    script += "    r3 = fileCtrl('FOPEN, \"" + name + "\", chars\"r\")\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('FOPEN, \"" + name + "\", chars\"w\")\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('DELETE, \"" + name + "\")\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('FEXIST, \"" + name + "\")\n"
      "    check(r3 == 0, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('COPY, \"inside.txt\", \"" + name + "\")\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('MOVE, \"inside.txt\", \"" + name + "\")\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('MKDIR, \"" + name + "\")\n"
      "    check(r3 == 0, " + std::to_string(id++) + ")\n";
    script += "    r3 = fileCtrl('FIND/F, \"" + name + "\", &b)\n"
      "    check(r3 == -1, " + std::to_string(id++) + ")\n";
  };
  for (const char* name : refused) refuse(name);
  refuse(escape);
  // The game folder itself is not a file or folder scripts may remove.
  script += "    r3 = fileCtrl('RMDIR, \".\")\n"
      "    check(r3 == -1, 900)\n";
  script += "    r3 = fileCtrl('DELETE, \".\")\n"
      "    check(r3 == -1, 901)\n";
  script += "    r3 = fileCtrl('MOVE, \".\", \"moved\")\n"
      "    check(r3 == -1, 902)\n";
  ScriptRun run = runScript(script);
  EXPECT_SCRIPT_OK(run);
  // Both files unchanged shows that no refused write, delete, copy or move touched them.
  EXPECT_EQ(readFile(outside.string()), bytes("outside"));
  EXPECT_EQ(readFile("inside.txt"), bytes("keep"));
  // Removed here because it lies outside the game folder.
  std::filesystem::remove(outside);
}

// Handles 0, 1, -1, 12345, 3 and 2 were never returned by FOPEN here, so each command gives -1,
// except FCLOSE, which gives 0. The block from MALLOC is 2 bytes: 3 bytes from its start, 2 bytes
// from one past its start, address 0 and a count of -1 all fail, while 2 bytes from its start read
// 2.
TEST_F(FileCommands, BadHandlesBuffersAndKeys) {
  writeText("f.txt", "abc");
  ScriptRun run = runScript(
      "    r2 = strCtrl('MALLOC, 2)\n"
      "    r = fileCtrl('FOPEN, \"f.txt\", chars\"r\")\n"
      // Handles scripts never got, a host descriptor number among them.
      "    r3 = fileCtrl('FGETS, 0, &s)\n"
      "    check(r3 == -1, 1)\n"
      "    r3 = fileCtrl('FGETS, 1, &s)\n"
      "    check(r3 == -1, 2)\n"
      "    r3 = fileCtrl('FPUTS, -1, \"x\")\n"
      "    check(r3 == -1, 3)\n"
      "    r3 = fileCtrl('FREAD, r2, 2, 12345)\n"
      "    check(r3 == -1, 4)\n"
      "    r3 = fileCtrl('FSEEK, 3, 0, 'BEGIN)\n"
      "    check(r3 == -1, 5)\n"
      "    r3 = fileCtrl('FCLOSE, 2)\n"
      "    check(r3 == 0, 6)\n"
      // Reads bounded by the block: 3 bytes do not fit a block of 2, nor does an address past it.
      "    r3 = fileCtrl('FREAD, r2, 3, r)\n"
      "    check(r3 == -1, 7)\n"
      "    r3 = fileCtrl('FREAD, r2 + 1, 2, r)\n"
      "    check(r3 == -1, 8)\n"
      "    r3 = fileCtrl('FREAD, 0, 1, r)\n"
      "    check(r3 == -1, 9)\n"
      "    r3 = fileCtrl('FREAD, r2, -1, r)\n"
      "    check(r3 == -1, 10)\n"
      "    r3 = fileCtrl('FREAD, r2, 2, r)\n"
      "    check(r3 == 2, 11)\n"
      // A read-only handle refuses writes.
      "    r3 = fileCtrl('FWRITE, r2, 2, r)\n"
      "    check(r3 == -1, 12)\n"
      "    r3 = fileCtrl('FPUTS, r, \"x\")\n"
      "    check(r3 == -1, 13)\n"
      "    r3 = fileCtrl('FCLOSE, r)\n"
      "    r3 = fileCtrl('FGETS, r, &s)\n"
      "    check(r3 == -1, 14)\n"
      "    r3 = strCtrl('MFREE, r2)\n"
      "    r3 = fileCtrl('GET/DT, chars\"C\")\n"
      "    check(r3 == 3, 16)\n"
      "    r3 = fileCtrl('GET/DT, chars\"D\")\n"
      "    check(r3 == 1, 17)\n"
      "    r3 = fileCtrl('GET/VL, chars\"C\", &s)\n"
      "    check(r3 == 0 && streq(s, \"\"), 18)\n"
      "    r3 = fileCtrl('GET/VL, chars\"Q\", &s)\n"
      "    check(r3 == -1, 19)\n");
  EXPECT_SCRIPT_OK(run);
  // The refused buffer reads leave an "err:fileCtrl:buf:" line, and f.txt still holds its 3 bytes
  // after the refused writes.
  EXPECT_TRUE(run.logHas("err:fileCtrl:buf:")) << run.logText();
  EXPECT_EQ(readFile("f.txt"), bytes("abc"));
}

// Commands that fail: each logs its line and the script ends at that statement.
TEST_F(FileCommands, FailuresLogAndEndTheStatement) {
  // Each statement is followed by r2 = 7, so r2 not being 7 shows the failure ended the script
  // there, and arenaUnchanged shows the failure left no arena block behind.
  struct Case {
    const char* statement;
    const char* logLine;
  };
  const Case cases[] = {
      {"r = fileCtrl('FOPEN, \"f.txt\", chars\"x\")", "err:<fopen>[x]"},
      {"r = fileCtrl('NOSUCH)", "err:fileCtrl[NOSUCH]"},
      {"r = fileCtrl('FIND/N, 99, &a)", "err:pFd*"},  // a holds no find-data block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ScriptRun run = runScript(std::string("    ") + c.statement + "\n    r2 = 7\n");
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_TRUE(run.logHas(c.logLine)) << run.logText();
    EXPECT_NE(run.intAt(kGlobalR2), 7);
    EXPECT_TRUE(run.arenaUnchanged);
  }
}

TEST_F(FileCommands, Crc32OfFiles) {
  Bytes data(100000);
  // A fixed byte pattern, so the expected value is the same on every run; crc32 is the same
  // function the command is compared against.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
  writeFile("c.bin", data);
  writeFile("empty.bin", {});
  uint32_t expected = crc32(data.data(), data.size());
  ScriptRun run = runScript(
      "    r = fileCtrl('FCRC32, \"c.bin\")\n"
      "    r2 = fileCtrl('FCRC32, \"empty.bin\")\n"
      "    r3 = fileCtrl('FCRC32, \"none.bin\")\n");
  EXPECT_SCRIPT_OK(run);
  // Cast because intAt is signed and a CRC may have its top bit set.
  EXPECT_EQ(uint32_t(run.intAt(kGlobalR)), expected);
  // An empty file and a missing one both give 1, not a CRC, and the script goes on; only the empty
  // file is named in the log.
  EXPECT_EQ(run.intAt(kGlobalR2), 1);
  EXPECT_EQ(run.intAt(kGlobalR3), 1);
  EXPECT_TRUE(run.logHas("err:fcrc32:f:empty.bin"));
}

}  // namespace
