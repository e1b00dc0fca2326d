#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script_object.h"
#include "ground/log.h"
#include "ground/log_format.h"
#include "shell_exports.h"

namespace {

struct CallbackCall {
  intptr_t kind;
  bool hasLine;
  std::string line;
  intptr_t value;
};
std::vector<CallbackCall> calls;

intptr_t recordCallback(intptr_t kind, intptr_t line, intptr_t value) {
  calls.push_back({kind, line != 0, line ? reinterpret_cast<const char*>(line) : "", value});
  return 0;
}

// The part of a line after BEL and the "HHMMSS " time.
std::string afterTime(const std::string& line) {
  EXPECT_GE(line.size(), 8u);
  EXPECT_EQ(line[0], '\a');
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(line[size_t(i)] >= '0' && line[size_t(i)] <= '9') << line;
  EXPECT_EQ(line[7], ' ');
  return line.substr(8);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    closeDebugWindow();
    funcDebugger.store(kDebuggerSilent);
    objectTable = nullptr;
    logPath = ::testing::TempDir() + "qm_log_test_" + std::to_string(getpid()) + ".log";
    std::remove(logPath.c_str());
  }
  void TearDown() override {
    closeDebugWindow();
    funcDebugger.store(kDebuggerSilent);
    objectTable = nullptr;
    table.reset();
  }
  // An object table with a project loaded.
  void withProject() {
    table.reset(static_cast<ObjectTable*>(std::calloc(1, sizeof(ObjectTable))));
    table->moduleTable = 0x1000;
    table->scratch = 3;
    table->liveCount = 12;
    objectTable = table.get();
  }
  struct Free {
    void operator()(ObjectTable* t) const { std::free(t); }
  };
  std::unique_ptr<ObjectTable, Free> table;
  std::string logPath;
};

TEST_F(LogTest, SilentAndEndingDropEveryLine) {
  for (intptr_t dest : {kDebuggerSilent, kDebuggerEnding}) {
    funcDebugger.store(dest);
    logOut("value %d", nullptr, 5);
    logText("script text", nullptr);
    logOut(nullptr, nullptr, 0);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(consoleOpen());
  EXPECT_FALSE(std::ifstream(logPath).good());
}

TEST_F(LogTest, CallbackGetsThePrefixedLineUnformattedAndItsValue) {
  funcDebugger.store(reinterpret_cast<intptr_t>(&recordCallback));
  logOut("count:%d", nullptr, 42);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, 1);
  EXPECT_EQ(afterTime(calls[0].line), "count:%d");
  EXPECT_EQ(calls[0].value, 42);

  logOut(nullptr, nullptr, 7);  // the script log built-in without argument
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].hasLine);
}

TEST_F(LogTest, ScriptTextReachesTheCallbackAsALiteral) {
  funcDebugger.store(reinterpret_cast<intptr_t>(&recordCallback));
  logText("100% done %s %n", nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, 0);
  // Formatting the line as a host does gives the script's text back unchanged.
  char shown[kLogLineSize * 2];
  formatLogLine(shown, sizeof shown, calls[0].line.c_str(), calls[0].value);
  EXPECT_EQ(afterTime(shown), "100% done %s %n");
}

TEST_F(LogTest, PrefixShowsThePositionOnlyWithALoadedProject) {
  ScriptObject vm{};
  vm.module = 2;
  vm.pc = 0x1F;
  vm.id = kSystemMachineId;
  char line[kLogLineSize];

  logPrefix(line, &vm, "x");  // no object table
  EXPECT_EQ(afterTime(line), "x");
  withProject();
  table->moduleTable = 0;  // no project loaded
  logPrefix(line, &vm, "x");
  EXPECT_EQ(afterTime(line), "x");
  table->moduleTable = 0x1000;
  logPrefix(line, nullptr, "x");  // no machine
  EXPECT_EQ(afterTime(line), "x");

  logPrefix(line, &vm, "msg %d");  // the initial script: scheduler counters
  EXPECT_EQ(afterTime(line), "002:001F 3 12|msg %d");
  vm.id = 0x2A;  // any other machine: its id word
  logPrefix(line, &vm, "msg");
  EXPECT_EQ(afterTime(line), "002:001F#002A|msg");
  vm.id = kThreadMachineId;
  logPrefix(line, &vm, "");
  EXPECT_EQ(afterTime(line), "002:001F#7FFFFFFF|");
}

TEST_F(LogTest, LongLinesAreCutAtAWholeCharacter) {
  // 8 bytes of prefix and 1,013 letters leave room for one of the two double-byte characters.
  std::string text(1013, 'a');
  text += "\x82\xA0\x82\xA0";
  char line[kLogLineSize];
  size_t len = logPrefix(line, nullptr, text.c_str());
  EXPECT_EQ(len, 1023u);
  EXPECT_EQ(std::strlen(line), len);
  EXPECT_LE(len, kLogLineSize - 1);
  EXPECT_EQ(static_cast<unsigned char>(line[len - 1]), 0xA0);  // ends on a trail byte
}

TEST_F(LogTest, ConsoleFormatsProgramLinesKeepsScriptTextAndWritesItsFile) {
  ASSERT_EQ(openDebugWindow(logPath.c_str(), 0), 0u);
  ASSERT_TRUE(consoleOpen());
  EXPECT_EQ(readFile(logPath), "");  // created empty
  funcDebugger.store(kDebuggerConsole);
  logOut("err:load[%s]", nullptr, reinterpret_cast<intptr_t>("a.p"));
  logText("50% off", nullptr);
  logOut("\x83G\x83\x89\x81[:%X", nullptr, 0x2F);  // "エラー:%X"

  std::string buffer = consoleBuffer();
  // Lines are stored as the console shows them, CR LF after each.
  size_t first = buffer.find("err:load[a.p]\r\n");
  size_t second = buffer.find("50% off\r\n");
  size_t third = buffer.find("\x83G\x83\x89\x81[:2F\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(consoleShownLength(), buffer.size());

  // The log file holds the same lines in UTF-8, without the BEL.
  std::string file = readFile(logPath);
  std::vector<std::string> lines;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_EQ(l.find('\a'), std::string::npos);
  EXPECT_EQ(lines[0].substr(7), "err:load[a.p]");
  EXPECT_EQ(lines[1].substr(7), "50% off");
  EXPECT_EQ(lines[2].substr(7), "エラー:2F");

  // A null format clears what the console shows but keeps the buffer.
  logOut(nullptr, nullptr, 0);
  EXPECT_EQ(consoleShownLength(), 0u);
  EXPECT_EQ(std::string(consoleBuffer()), buffer);
}

TEST_F(LogTest, ConsoleDropsItsFirstHalfWhenFull) {
  ASSERT_EQ(openDebugWindow(logPath.c_str(), 0), 0u);
  // 9,000 characters in the buffer: 8,998 and CR LF.
  std::string head(5000, 'h');
  std::string rest(8998 - 5000, 'r');
  debugPrintLiteral((head + rest).c_str());
  ASSERT_EQ(std::strlen(consoleBuffer()), 9000u);
  std::string line(1000, 'n');
  debugPrintLiteral(line.c_str());
  std::string buffer = consoleBuffer();
  EXPECT_EQ(buffer, rest + "\r\n" + line + "\r\n");

  // Below the limit nothing is dropped.
  debugPrint("%d", 7);
  EXPECT_EQ(std::string(consoleBuffer()), buffer + "7\r\n");
}

TEST(LogFormat, OneArgumentConversions) {
  struct Case {
    const char* format;
    intptr_t value;
    const char* expected;
  };
  static const char text[] = "abc";
  const Case cases[] = {
      {"n=%d", -5, "n=-5"},
      {"%4X|", 0x2A, "  2A|"},
      {"%04X", 0xBEEF, "BEEF"},
      {"%X", -1, "FFFFFFFF"},
      {"%u", -1, "4294967295"},
      {"%03d:", 7, "007:"},
      {"[%s]", reinterpret_cast<intptr_t>(text), "[abc]"},
      {"[%s]", 0, "[(null)]"},
      {"%c!", 'Q', "Q!"},
      {"100%%", 0, "100%"},
      {"%d %d", 3, "3 %d"},        // a second conversion has no argument
      {"%ld", 9, "9"},             // length modifiers are read and ignored
      {"%f", 1, "%f"},             // conversions without an integer form stay as they are
      {"tail %", 1, "tail %"},
      {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    formatLogLine(out, sizeof out, c.format, c.value);
    EXPECT_STREQ(out, c.expected) << (c.format ? c.format : "(null)");
  }
}

TEST(LogFormat, OutputIsCutAtTheBufferAndAtWholeCharacters) {
  char out[6];
  EXPECT_EQ(formatLogLine(out, sizeof out, "abcdefgh", 0), 5u);
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(formatLogLine(out, sizeof out, "abcd\x82\xA0", 0), 4u);  // the pair does not fit
  EXPECT_STREQ(out, "abcd");
  char escaped[8];
  EXPECT_EQ(escapeLogText(escaped, sizeof escaped, "a%b%c%"), 7u);  // "a%%b%%c", the last '%' left out
  EXPECT_STREQ(escaped, "a%%b%%c");
}

}  // namespace
