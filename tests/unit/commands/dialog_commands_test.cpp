// logPrint, msgBox and trap: literal log lines, the empty line, boxes with their styles, captions
// and answers on the headless backend, and the trap by debugger kind.
#include <cstdio>
#include <filesystem>

#include "include/key.h"
#include "support/vm_test.h"
#include "vm/dispatch.h"
#include "vm/code.h"
#include "platform/headless/headless.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "ground/file_util.h"
#include "ground/log.h"

namespace {

constexpr uint16_t kLogPrint = 0x2EFD;
constexpr uint16_t kMsgBox = 0x2EFF;
constexpr uint16_t kTrap = 0x2EF9;

// Every call the host callback receives, as it receives it.
struct HostCall {
  intptr_t kind;
  bool nullLine;
  intptr_t value;
  std::string line;  // formatted with its argument, as a host would
};
std::vector<HostCall> hostCalls;

intptr_t recordingHost(intptr_t a, intptr_t b, intptr_t c) {
  HostCall call{a, b == 0, c, {}};
  if (a == 1 && b) {
    char line[1024];
    formatLogLine(line, sizeof line, reinterpret_cast<const char*>(b), c);
    call.line = line;
  }
  hostCalls.push_back(call);
  return 0;
}

class DialogCommandsTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    hostCalls.clear();
    funcDebugger.store(reinterpret_cast<intptr_t>(&recordingHost));
  }
  // Evaluates a whole expression statement's words; texts are given in UTF-8 and stored as
  // Shift-JIS, as the assembler stores them.
  int evalUtf8(const Code& code, TaggedValue* out, const std::vector<std::string>& utf8Texts) {
    std::vector<std::string> sjis;
    for (const auto& t : utf8Texts) sjis.push_back(utf8ToSjis(t));
    return eval(code, out, sjis);
  }
  // The text of the last line the host got, after the line prefix.
  static std::string lastLineText() {
    if (hostCalls.empty()) return "<none>";
    const std::string& l = hostCalls.back().line;
    size_t bar = l.find('|');
    return bar == std::string::npos ? l : l.substr(bar + 1);
  }
};

// ---- logPrint -----------------------------------------------------------------------------

TEST_F(DialogCommandsTest, LogPrintPassesScriptTextLiterally) {
  struct Case {
    const char* name;
    Code arg;
    std::string want;
  };
  const Case cases[] = {
      {"percent signs", Msg(0), "100% done %d %s %n %%"},
      {"Japanese", Msg(1), "三回"},
      {"a number", Int(42), "42"},
      {"a concatenation", Msg(0) + Op(OpConcat) + Int(7), "100% done %d %s %n %%7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostCalls.clear();
    TaggedValue out{};
    ASSERT_EQ(evalUtf8(Code{kLogPrint} + c.arg + End(), &out, {"100% done %d %s %n %%", "三回"}), 0);
    // The built-in handed its ": " back, the expression ended on it: the result is empty.
    EXPECT_EQ(out.tag, TagNone);
    EXPECT_EQ(vm->pc, codeLength(vm));
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(sjisToUtf8(lastLineText()), c.want);
    releaseOperand(&out);
  }
}

TEST_F(DialogCommandsTest, LogPrintWithoutArgumentSendsTheEmptyLine) {
  TaggedValue out{};
  ASSERT_EQ(eval({kLogPrint, CodeEnd}, &out), 0);
  EXPECT_EQ(out.tag, TagNone);
  ASSERT_EQ(hostCalls.size(), 1u);
  EXPECT_EQ(hostCalls[0].kind, 1);
  EXPECT_TRUE(hostCalls[0].nullLine);
  EXPECT_EQ(hostCalls[0].value, 0);
}

TEST_F(DialogCommandsTest, LogPrintWithoutArgumentEmptiesTheConsole) {
  std::string logPath = (std::filesystem::temp_directory_path() / "quillmere_logprint_console.log").string();
  ASSERT_EQ(openDebugWindow(logPath.c_str(), 0), 0u);
  funcDebugger.store(kDebuggerConsole);
  TaggedValue out{};
  ASSERT_EQ(eval(Code{kLogPrint} + Msg(0) + End(), &out, {"50% off"}), 0);
  EXPECT_NE(std::string(consoleBuffer()).find("|50% off"), std::string::npos);
  EXPECT_GT(consoleShownLength(), 0u);
  ASSERT_EQ(eval({kLogPrint, CodeEnd}, &out), 0);
  EXPECT_EQ(consoleShownLength(), 0u);
  // The buffer keeps what it held; only the shown text is empty.
  EXPECT_NE(std::string(consoleBuffer()).find("|50% off"), std::string::npos);
  closeDebugWindow();
  std::remove(logPath.c_str());
}

TEST_F(DialogCommandsTest, LogPrintArgumentFailureLogsNothingElse) {
  TaggedValue out{};
  EXPECT_EQ(eval(Code{kLogPrint} + Msg(0) + Op(OpConcat) + Code{quickCallWord(2)} + End(), &out, {"abc"}), -1);
  ASSERT_EQ(hostCalls.size(), 1u);
  EXPECT_NE(hostCalls[0].line.find("quick@"), std::string::npos);
}

// ---- msgBox -------------------------------------------------------------------------------

class MsgBoxTest : public DialogCommandsTest {
 protected:
  void SetUp() override {
    DialogCommandsTest::SetUp();
    ASSERT_TRUE(headlessReset());
    std::snprintf(savedArchive, sizeof savedArchive, "%s", mainArchiveName);
    std::snprintf(mainArchiveName, kMainArchiveNameSize, "%s", "game.a");
    savedMain = hWndMain;
    hWndMain = 0x1234;
  }
  void TearDown() override {
    std::snprintf(mainArchiveName, kMainArchiveNameSize, "%s", savedArchive);
    hWndMain = savedMain;
    DialogCommandsTest::TearDown();
  }
  char savedArchive[kMainArchiveNameSize] = {};
  uint32_t savedMain = 0;
};

TEST_F(MsgBoxTest, StyleKeysChooseTheButtonsAndTheBoxComesToTheFront) {
  struct Case {
    int32_t selector;
    uint32_t style;  // what the box receives
  };
  const Case cases[] = {
      {key("OK"), 0x50000},  {key("O/C"), 0x50001}, {key("A/R/I"), 0x50002}, {key("Y/N/C"), 0x50003},
      {key("Y/N"), 0x50004}, {key("R/C"), 0x50005},
      // Raw styles pass; the two toggled bits turn topmost alone into foreground alone.
      {0x40000, 0x10000},    {0x24, 0x50024},       {4, 0x50004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    headlessReset();
    TaggedValue out{};
    ASSERT_EQ(eval(Code{kMsgBox} + Msg(0) + Comma() + Long(c.selector) + End(), &out, {"hello"}), 0);
    auto boxes = headlessBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, c.style);
    EXPECT_EQ(boxes[0].owner, 0x1234u);
    EXPECT_EQ(boxes[0].text, "hello");
    EXPECT_EQ(boxes[0].caption, "game.");
    EXPECT_EQ(vm->pc, codeLength(vm));
  }
}

TEST_F(MsgBoxTest, AnswersBecomeKeys) {
  struct Case {
    int32_t answer;
    uint32_t result;
  };
  const Case cases[] = {
      {1, key("OK")},  {2, key("CANCEL")},   {3, key("ABORT")},    {4, key("RETRY")}, {5, key("IGNORE")}, {6, key("YES")},
      {7, key("NO")},  {10, key("TRYAGN")}, {11, key("CONTNU")}, {0, 0},            {8, 8},             {12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    headlessReset();
    headlessQueueBoxAnswer(c.answer);
    TaggedValue out{};
    ASSERT_EQ(eval(Code{kMsgBox} + Msg(0) + End(), &out, {"q"}), 0);
    EXPECT_EQ(out.tag, TagConstInt);
    EXPECT_EQ(uint32_t(out.payload), c.result);
    // Without a style the box shows OK alone.
    ASSERT_EQ(headlessBoxes().size(), 1u);
    EXPECT_EQ(headlessBoxes()[0].style, 0x50000u);
  }
}

TEST_F(MsgBoxTest, CaptionsAndShiftJisTexts) {
  // A caption argument replaces the default; Shift-JIS texts reach the box intact.
  TaggedValue out{};
  headlessQueueBoxAnswer(BoxAnswerYes);
  ASSERT_EQ(evalUtf8(Code{kMsgBox} + Msg(0) + Comma() + Long(key("Y/N")) + Comma() + Msg(1) + End(), &out,
                     {"セーブしますか？ 100%", "確認"}),
            0);
  EXPECT_EQ(uint32_t(out.payload), key("YES"));
  auto boxes = headlessBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "セーブしますか？ 100%");
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].style, 0x50004u);

  // A long caption is cut to 127 bytes; a text to 1,023.
  headlessReset();
  ASSERT_EQ(eval(Code{kMsgBox} + Msg(0) + Comma() + Int(0) + Comma() + Msg(1) + End(), &out,
                 {std::string(1500, 't'), std::string(300, 'c')}),
            0);
  boxes = headlessBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(1023, 't'));
  EXPECT_EQ(boxes[0].caption, std::string(127, 'c'));

  // The default caption keeps the name up to and with its last dot.
  std::snprintf(mainArchiveName, kMainArchiveNameSize, "%s", "my.game.a");
  headlessReset();
  ASSERT_EQ(eval(Code{kMsgBox} + Msg(0) + End(), &out, {"x"}), 0);
  ASSERT_EQ(headlessBoxes().size(), 1u);
  EXPECT_EQ(headlessBoxes()[0].caption, "my.game.");
}

TEST_F(MsgBoxTest, AFailingArgumentShowsNoBox) {
  TaggedValue out{};
  EXPECT_EQ(eval(Code{kMsgBox} + Msg(0) + Comma() + Code{quickCallWord(1)} + End(), &out, {"t"}), -1);
  EXPECT_TRUE(headlessBoxes().empty());
}

// ---- trap ---------------------------------------------------------------------------------

TEST_F(DialogCommandsTest, TrapByDebuggerKind) {
  setModule(0, {kTrap, CodeEnd});
  vm->module = -1;
  vm->code = 0;
  ASSERT_EQ(linkModule(vm, 0), 0);
  vm->module = 0;

  struct Case {
    intptr_t debugger;
    bool touched;
    int32_t result;
  };
  const Case cases[] = {{kDebuggerSilent, false, 0}, {kDebuggerConsole, true, -3}, {kDebuggerEnding, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugger);
    funcDebugger.store(c.debugger);
    setIntResult(vm, 77);
    vm->pc = 1;
    EXPECT_EQ(evalFunction(kTrap, vm), 0);
    EXPECT_EQ(vm->pc, 1);  // no argument list
    EXPECT_EQ(vm->value.tag, TagConstInt);
    EXPECT_EQ(int32_t(vm->value.payload), c.touched ? c.result : 77);
  }

  // A host callback: a "trap" line, then the call (3, null, 0); the result is 0.
  funcDebugger.store(reinterpret_cast<intptr_t>(&recordingHost));
  hostCalls.clear();
  setIntResult(vm, 77);
  vm->pc = 1;
  EXPECT_EQ(evalFunction(kTrap, vm), 0);
  ASSERT_EQ(hostCalls.size(), 2u);
  EXPECT_EQ(hostCalls[0].kind, 1);
  EXPECT_NE(hostCalls[0].line.find("|trap"), std::string::npos);
  EXPECT_EQ(hostCalls[1].kind, 3);
  EXPECT_TRUE(hostCalls[1].nullLine);
  EXPECT_EQ(hostCalls[1].value, 0);
  EXPECT_EQ(vm->value.tag, TagConstInt);
  EXPECT_EQ(int32_t(vm->value.payload), 0);
}

}  // namespace
