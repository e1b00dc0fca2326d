/*
 * Exercises the file layer that engine scripts reach. It covers one-letter open modes, and the
 * translation of script paths into host paths inside the game folder, including backslashes, any
 * letter case and Shift-JIS names. It also covers wildcard existence checks, in-place file-name
 * edits, arena-backed memory appends, file times, the packed pack-mode flags and the main-archive
 * alias. The fixture tests run on a GameFolder, writing and reading files by relative names.
 */
#include "ground/file_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "support/game_folder.h"
#include "platform/arena.h"
#include "platform/path.h"

namespace {

class FileUtil : public GameFolder {
 protected:
  static std::string readText(const std::string& path) {
    auto v = readFile(path);
    return std::string(v.begin(), v.end());
  }
};

}  // namespace

TEST_F(FileUtil, OpenByModeLetter) {
  writeText("save.dat", "old contents");
  int f = openFileByMode("save.dat", 'w');
  ASSERT_GE(f, 0);
  fileClose(f);
  EXPECT_EQ(readText("save.dat"), "") << "'w' empties an existing file";

  f = openFileByMode("log.txt", 'a');
  ASSERT_GE(f, 0) << "'a' creates a missing file";
  EXPECT_EQ(writeString("one", f), 1);
  fileClose(f);
  f = openFileByMode("log.txt", 'a');
  EXPECT_EQ(writeString("two", f), 1);
  // An empty string writes nothing and returns 0, where a non-empty one returned 1.
  EXPECT_EQ(writeString("", f), 0);
  fileClose(f);
  EXPECT_EQ(readText("log.txt"), "onetwo") << "'a' writes at the end";

  EXPECT_EQ(openFileByMode("missing", 'r'), -1);
  EXPECT_EQ(openFileByMode("log.txt", 'x'), -1);
  std::filesystem::create_directory("folder");
  // 'r' refuses a folder, while 'd' below is the mode that opens one.
  EXPECT_EQ(openFileByMode("folder", 'r'), -1);
  f = openFileByMode("folder", 'd');
  EXPECT_GE(f, 0) << "'d' opens folders";
  fileClose(f);

  f = openFileByMode("log.txt", 'r');
  ASSERT_GE(f, 0);
  // seekFile takes origin, offset and handle. Origin 2 counts from the end, so -3 in the six-byte
  // "onetwo" lands on 3, and the call returns that position.
  EXPECT_EQ(seekFile(2, -3, f), 3);
  char c[4] = {};
  EXPECT_EQ(fileRead(f, c, 3), 3);
  EXPECT_STREQ(c, "two");
  // After the three-byte read the position is 6. Origin 1 is relative, so 6 - 5 = 1, while origin
  // 0 with -1 would land before the start and yields -1.
  EXPECT_EQ(seekFile(1, -5, f), 1);
  EXPECT_EQ(seekFile(0, -1, f), -1);
  EXPECT_EQ(writeString("x", f), -1) << "a read-only handle refuses writes";
  fileClose(f);
}

TEST_F(FileUtil, ScriptPathsAreTranslated) {
  // Folder names with a two-byte character whose trail byte is '\' (0x5C): "表" is 95 5C.
  const std::string hyo = "\x95\x5C";
  std::filesystem::create_directories("Data/Sub");
  std::filesystem::create_directories("表");
  writeText("Data/Sub/File.TXT", "deep");
  writeText("表/x.txt", "kanji");
  struct Case {
    std::string script;
    const char* host;  // null: refused
  } cases[] = {
      {"data\\sub\\file.txt", "Data/Sub/File.TXT"},
      {"DATA/SUB/FILE.TXT", "Data/Sub/File.TXT"},
      {"data\\\\sub\\.\\file.txt", "Data/Sub/File.TXT"},
      {"data\\nothere\\..\\sub\\file.txt", "Data/Sub/File.TXT"},
      {hyo + "\\x.txt", "表/x.txt"},
      {"data\\new.txt", "Data/new.txt"},
      {".", "."},
      {"data\\..", "."},
      {"..\\outside.txt", nullptr},
      {"data\\..\\..\\outside.txt", nullptr},
      {"\\etc\\passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\game\\x", nullptr},
      {"", nullptr},
  };
  // Names match existing entries in any case, and both slash kinds separate. Repeated separators
  // and '.' drop out, and '..' is resolved on the text even through a folder that does not exist.
  // A last name with no match keeps its own spelling. Anything absolute, with a drive, empty or
  // climbing above the game folder is refused.
  for (const auto& c : cases) {
    std::string host;
    bool ok = translatePath(c.script.c_str(), &host);
    EXPECT_EQ(ok, c.host != nullptr) << c.script;
    // The host path is compared only when translation succeeded, since a refused case has no
    // expected text.
    if (ok && c.host) {
      EXPECT_EQ(host, c.host) << c.script;
    }
  }
  // Opening goes through the same translation, so the Shift-JIS name with upper-case letters
  // reaches the file created under its host name.
  int f = openFileByMode((hyo + "\\X.TXT").c_str(), 'r');
  ASSERT_GE(f, 0);
  char buf[8] = {};
  EXPECT_EQ(fileRead(f, buf, 5), 5);
  EXPECT_STREQ(buf, "kanji");
  fileClose(f);
  // A refused path fails before any file is created, which the next line checks one level above
  // the game folder.
  EXPECT_EQ(openFileByMode("..\\escape.txt", 'w'), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape.txt"));
}

TEST_F(FileUtil, PathExistsWithWildcards) {
  std::filesystem::create_directories("cg");
  writeText("cg/Title01.grp", "x");
  struct Case {
    const char* path;
    int result;
  } cases[] = {
      {"cg\\title01.grp", 1}, {"cg", 1},          {"cg\\*.grp", 1},   {"CG\\TITLE??.GRP", 1},
      {"cg\\t*1.*", 1},       {"cg\\*.bmp", 0},   {"cg\\title0?", 0}, {"nothing", 0},
      {"..\\*", 0},
  };
  // Matching ignores case, '*' takes any run and '?' exactly one character, and the pattern must
  // cover the whole name. So "title0?" fails on "Title01.grp" because the extension is left over.
  // A pattern that climbs out with '..' reports 0.
  for (const auto& c : cases) EXPECT_EQ(pathExists(c.path), c.result) << c.path;
}

TEST(FileName, SetExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* result;
  } cases[] = {
      {"game.exe", "a", "game.a"},
      {"dir.x2\\name", "ini", "dir.ini"},  // the search does not stop at folders
      {"noext", "ini", "noext.ini"},
      {"a.b.c", nullptr, "a.b"},
      {"noext", nullptr, "noext"},
      {"trail.", "p", "trail.p"},
  };
  // setExtension replaces from the last dot in the whole string and appends when there is none.
  // With a null extension it cuts the text at that dot.
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    EXPECT_EQ(setExtension(buf, sizeof buf, c.ext), 0) << c.path;
    EXPECT_STREQ(buf, c.result) << c.path;
  }
  char small[8] = "abc.d";
  // "abc.long" needs nine bytes with its terminator, one more than the eight-byte buffer, so the
  // call fails and leaves the text as it was; "abc.xy" needs seven and fits.
  EXPECT_EQ(setExtension(small, sizeof small, "long"), -1);
  EXPECT_STREQ(small, "abc.d");
  EXPECT_EQ(setExtension(small, sizeof small, "xy"), 0);
  EXPECT_STREQ(small, "abc.xy");
}

TEST(FileName, GetFileNameIsShiftJisAware) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\games\\demo\\game.exe", "game.exe"},
      {"game.exe", "game.exe"},
      {"dir/sub/file", "dir/sub/file"},        // '/' is not a separator here
      {"dir\\", ""},
      {"dir\\\x95\x5C", "\x95\x5C"},          // trail byte 0x5C stays in the name
      {"\x95\x5C\\x", "x"},
      {"dir\\\xA0\x5Cz", "\xA0\x5Cz"},         // 0xA0 counts as a lead byte here
      {"a\\\x95", "\x95"},                     // lead byte before the terminator
  };
  // getFileName returns a pointer into the same buffer just past the last backslash that is not
  // the trail byte of a two-byte character, or the whole string when there is none. The second
  // check keeps that pointer within the string, even when a lead byte sits just before the
  // terminator.
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    char* name = getFileName(buf);
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_TRUE(name >= buf && name <= buf + std::strlen(buf));
  }
}

TEST(FileUtilMemory, AppendMemGrowsArenaBlocks) {
  ASSERT_TRUE(arenaInit());
  auto* block = static_cast<uint8_t*>(arenaAlloc(3));
  std::memcpy(block, "abc", 3);
  // appendMem takes the old size, the added size, the block pointer and the data, and returns the
  // new size. It may replace the block, which must stay an arena block holding the old bytes
  // followed by the new ones.
  EXPECT_EQ(appendMem(3, 4, &block, "defg"), 7);
  EXPECT_TRUE(arenaIsBlock(block));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 7), "abcdefg");
  uint8_t* before = block;
  EXPECT_EQ(appendMem(100, 1, &block, "x"), -1) << "old size larger than the block";
  EXPECT_EQ(block, before);
  // Both refusals, an old size beyond the block and a pointer not from the arena, return -1 and
  // leave the caller's pointer unchanged.
  uint8_t local[4] = {};
  uint8_t* foreign = local;
  EXPECT_EQ(appendMem(0, 1, &foreign, "x"), -1);
  EXPECT_EQ(foreign, local);
  arenaFree(block);
}

TEST_F(FileUtil, DiskAndTimes) {
  char label[128] = "junk";
  // Drive C reports success and overwrites the buffer with an empty label, while Q returns -1.
  EXPECT_EQ(getDiskInfo('C', label), 0);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(getDiskInfo('Q', label), -1);

  writeText("t.txt", "x");
  uint64_t created = 1, accessed = 1, written = 1;
  EXPECT_EQ(getFileTimes("t.txt", &created, &accessed, &written), 0);
  // 100-ns units since 1601; the file was just written.
  std::tm local{};
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &local);
  // The expected stamp is the current time moved to local time by tm_gmtoff, shifted by the
  // seconds between 1601 and 1970, and scaled to 100-ns units. The write time must fall within ten
  // minutes of it.
  uint64_t nowLocal = (uint64_t(now + local.tm_gmtoff) + 11644473600ull) * 10000000ull;
  EXPECT_LT(written > nowLocal ? written - nowLocal : nowLocal - written, 600ull * 10000000ull);
  EXPECT_GT(created, 0u);
  // A missing file still returns 0 but zeroes the times it is asked for; the null pointer skips
  // the access time.
  EXPECT_EQ(getFileTimes("missing", &created, nullptr, &written), 0);
  EXPECT_EQ(created, 0u);
  EXPECT_EQ(written, 0u);
}

TEST(PackMode, FieldsAreTwoBitsEach) {
  // packModeFlags is shared global state, so the test clears it at the start and at the end.
  packModeFlags = 0;
  setPackModeField(kPackModeScripts, 1);
  setPackModeField(kPackModeStreams, 7);  // only the low two bits count
  // The expected value places the scripts field at bit 6 and the streams field at bit 10, with the
  // 7 stored as 3.
  EXPECT_EQ(packModeFlags.load(), (1u << 6) | (3u << 10));
  EXPECT_EQ(packModeField(kPackModeScripts), 1);
  EXPECT_EQ(packModeField(kPackModeStreams), 3);
  EXPECT_EQ(packModeField(kPackModeCells), 0);
  // Clearing one field leaves the other two-bit fields untouched.
  setPackModeField(kPackModeScripts, 0);
  EXPECT_EQ(packModeField(kPackModeScripts), 0);
  EXPECT_EQ(packModeField(kPackModeStreams), 3);
  packModeFlags = 0;
}

// The main archive's engine name stands for its real name, whatever bytes that has: a name
// Shift-JIS cannot hold ("café" becomes "caf?") and one cut to the engine's buffer.
TEST_F(FileUtil, MainArchiveNameOpensTheRealFile) {
  struct Case {
    const char* engineName;
    std::string hostName;
  };
  const Case cases[] = {
      {"caf?.a", "caf\xC3\xA9.a"},
      {"caf?.a", "caf\xE9.a"},  // a Latin-1 byte, not UTF-8 at all
      {"nnnnnnnnnn.a", std::string(120, 'n') + ".a"},
  };
  for (const Case& c : cases) {
    writeText(c.hostName, "archive bytes");
    // Before the alias is set the engine name finds nothing, since no host file has that exact
    // name.
    EXPECT_EQ(openFileByMode(c.engineName, 'r'), -1) << c.hostName;
    pathSetMainArchive(c.engineName, c.hostName.c_str());
    // Both the bare name and the "./" form resolve to the host file, for opening, existence checks
    // and file times.
    for (const std::string& name : {std::string(c.engineName), "./" + std::string(c.engineName)}) {
      int f = openFileByMode(name.c_str(), 'r');
      ASSERT_GE(f, 0) << name;
      char text[14] = {};
      EXPECT_EQ(fileRead(f, text, 13), 13);
      EXPECT_STREQ(text, "archive bytes");
      fileClose(f);
      EXPECT_TRUE(pathExists(name.c_str())) << name;
      uint64_t written = 0;
      getFileTimes(name.c_str(), nullptr, nullptr, &written);
      EXPECT_NE(written, 0u) << name;
    }
    // Only the whole name is the archive; the same text inside a folder is a file of its own.
    EXPECT_FALSE(pathExists((std::string("sub\\") + c.engineName).c_str()));
    // Empty names remove the alias, so the engine name fails again and the next case starts clean.
    pathSetMainArchive("", "");
    EXPECT_EQ(openFileByMode(c.engineName, 'r'), -1) << c.hostName;
    std::remove(c.hostName.c_str());
  }
}
