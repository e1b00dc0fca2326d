// Built-in dispatch and the calling protocol: the body list against the built-in table, words
// that name no built-in, every still-accepting body reading its arguments by its End kind, and
// the protocol helpers (argument readers, end of call, function literals, family errors).
#include <set>

#include "platform/text_codec.h"
#include "support/vm_test.h"
#include "builtin_table.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/dispatch.h"
#include "vm/code.h"

namespace {

constexpr uint16_t kMarker = 0x2323;  // "##": a word after the call that nobody reads

class DispatchTest : public VmTest {
 protected:
  // Module 0 holds code; the machine stands on word `pc`.
  void place(const Code& code, int32_t pc, const std::vector<std::string>& texts = {}) {
    setModule(0, code, texts);
    vm->module = -1;
    vm->code = 0;
    ASSERT_EQ(linkModule(vm, 0), 0);
    vm->module = 0;
    vm->pc = pc;
  }
  // Runs the built-in whose token is the first word of code, as the evaluator would.
  int call(const Code& code, const std::vector<std::string>& texts = {}) {
    place(code, 1, texts);
    return evalFunction(code.w[0], vm);
  }
  void presetRegister(int32_t n) { setIntResult(vm, n); }
  int countLogged(const std::string& text) const {
    int n = 0;
    for (const auto& l : logLines) n += l.find(text) != std::string::npos;
    return n;
  }
};

// ---- The body list ------------------------------------------------------------------------

TEST(BuiltinBodies, FollowTheBuiltinTableEntryByEntry) {
  ASSERT_EQ(builtinBodyCount, kBuiltinCount);
  std::set<BuiltinBodyFn> distinct;
  for (int i = 0; i < kBuiltinCount; ++i) {
    const BuiltinInfo& b = builtinTable[i];
    const BuiltinBody& body = builtinBodies[i];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(body.token, b.token);
    std::string want = b.name;
    if (b.token == 0x4FF9) want = "setparamRead";
    if (b.token == 0x23F2) want = "clampValue";
    EXPECT_EQ(body.name, want);
    ASSERT_NE(body.body, nullptr);
    // The dispatcher's switch reaches the same body the list names.
    EXPECT_EQ(builtinBodyOf(b.token), body.body);
    distinct.insert(body.body);
  }
  EXPECT_EQ(distinct.size(), size_t(kBuiltinCount)) << "two tokens share one body";
}

TEST(BuiltinBodies, NoOtherWordHasABody) {
  int bodies = 0;
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    if (!builtinBodyOf(uint16_t(w))) continue;
    ++bodies;
    EXPECT_NE(findBuiltin(uint16_t(w)), nullptr) << std::hex << w;
  }
  EXPECT_EQ(bodies, kBuiltinCount);
}

// ---- Words that name no built-in ------------------------------------------------------------

TEST_F(DispatchTest, WordsWithoutABuiltinConsumeAndStoreNothing) {
  // A gap in a group, a gap in the cells, a low byte 0xF1 in the maths group, a group without
  // built-ins.
  for (uint16_t token : {uint16_t(0x2EFA), uint16_t(0x43F2), uint16_t(0x23F1), uint16_t(0x7AFF)}) {
    SCOPED_TRACE(token);
    presetRegister(77);
    EXPECT_EQ(call({token, CodeInt, 5, CodeEnd}), 0);
    EXPECT_EQ(vm->pc, 1);
    EXPECT_EQ(vm->value.tag, TagConstInt);
    EXPECT_EQ(int32_t(vm->value.payload), 77);
    // Alone in an expression it gives the empty tag (the register is clear between operands).
    clearValue(vm);
    TaggedValue out{};
    EXPECT_EQ(eval({token, CodeEnd}, &out), 0);
    EXPECT_EQ(out.tag, TagNone);
    EXPECT_EQ(vm->pc, 2);
  }
}

// ---- Every body that is not built yet -------------------------------------------------------

// The argument list of n integer arguments with a text in the middle, so that owned values
// pass through every reader.
Code argList(int n) {
  Code c;
  for (int k = 0; k < n; ++k) {
    if (k) c += Comma();
    c += k == 1 ? Msg(0) : Int(int16_t(k + 1));
  }
  return c + End();
}
int argListWords(int n) { return n == 0 ? 1 : n * 2 + (n - 1) + 1; }

TEST_F(DispatchTest, AcceptingBodiesReadTheirArgumentsAndEndByKind) {
  const std::vector<std::string> texts = {"text argument"};
  int pending = 0;
  for (const BuiltinInfo& b : builtinTable) {
    if (!builtinBodyPending(b.token)) continue;
    ++pending;
    SCOPED_TRACE(b.name);
    const bool unchanged = [&] {
      for (uint16_t t : {0x2EFB, 0x43FB, 0x43FD, 0x45F7, 0x45F8, 0x4FF1, 0x57F9, 0x57FE})
        if (t == b.token) return true;
      return false;
    }();
    const int n = b.end == BuiltinEndN ? 0 : std::max<int>(b.minArgs, 1);
    const bool funcRef = b.token == 0x2AFD;  // its literal follows it
    Code code = Code{b.token} + (funcRef ? Code{CodeCallExpr, 0, 0} : b.end == BuiltinEndN ? Code{} : argList(n)) +
                Code{kMarker};
    presetRegister(77);
    logLines.clear();
    ASSERT_EQ(call(code, texts), 0) << allLog();
    const int end = 1 + argListWords(n) - 1;  // position of the list's ": "
    switch (b.end) {
      case BuiltinEndN:
        EXPECT_EQ(vm->pc, funcRef ? 4 : 1);
        break;
      case BuiltinEndC:
        EXPECT_EQ(vm->pc, end + 1);
        break;
      default:
        EXPECT_EQ(vm->pc, end);
        break;
    }
    EXPECT_TRUE(logLines.empty()) << allLog();
    if (unchanged) {
      EXPECT_EQ(vm->value.tag, TagConstInt);
      EXPECT_EQ(int32_t(vm->value.payload), 77);
    } else {
      EXPECT_EQ(vm->value.tag, TagNone);
    }

    // Surplus arguments beyond a fixed limit stay in the stream: an R call logs the nine
    // words around the position and leaves it after the last argument it read.
    if (b.end == BuiltinEndR && b.maxArgs != kBuiltinArgsOpen) {
      const int max = b.maxArgs;
      logLines.clear();
      ASSERT_EQ(call(Code{b.token} + argList(max + 1), texts), 0);
      EXPECT_EQ(vm->pc, 1 + max * 3);
      EXPECT_EQ(countLogged("| 0["), 1);
      EXPECT_EQ(countLogged("|-1["), 1);
    }
    // All arguments optional: the no-argument form reads nothing and leaves the ": ".
    if (b.minArgs == 0 && b.end != BuiltinEndN) {
      logLines.clear();
      ASSERT_EQ(call({b.token, CodeEnd, kMarker}), 0);
      EXPECT_EQ(vm->pc, 1);
      EXPECT_TRUE(logLines.empty()) << allLog();
    }
  }
  EXPECT_GT(pending, 0);
}

TEST_F(DispatchTest, AcceptingBodiesTakeFunctionLiteralsAsLiterals) {
  // A whole argument "CF" module entry is read as a literal (makeObject(@f, 3),
  // setObjectScript(1, @f)), never called: module 1 holds no code, so a call would fail.
  int tried = 0;
  for (const BuiltinInfo& b : builtinTable) {
    if (!builtinBodyPending(b.token) || b.end != BuiltinEndR || b.maxArgs < 2) continue;
    SCOPED_TRACE(b.name);
    for (const Code& code : {Code{b.token, CodeCallExpr, 1, 0, CodeComma} + Int(3) + End(),
                             Code{b.token} + Int(1) + Code{CodeComma, CodeCallExpr, 1, 0, CodeEnd}}) {
      logLines.clear();
      ASSERT_EQ(call(code), 0) << allLog();
      EXPECT_EQ(vm->pc, int32_t(code.size()) - 1);
      EXPECT_TRUE(logLines.empty()) << allLog();
    }
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

TEST_F(DispatchTest, FuncRefWithoutItsLiteralFails) {
  EXPECT_NE(call(Code{0x2AFD} + Int(1) + End()), 0);
  EXPECT_TRUE(logged("err:関数指定無し")) << allLog();
}

TEST_F(DispatchTest, AFailingArgumentFailsTheCallAndLeavesNothingBehind) {
  // The second argument is a quick call inside an expression; the first is an owned text.
  for (const BuiltinInfo& b : builtinTable) {
    if (!builtinBodyPending(b.token) || b.end == BuiltinEndN || b.maxArgs < 2) continue;
    SCOPED_TRACE(b.name);
    logLines.clear();
    EXPECT_NE(call(Code{b.token} + Msg(0) + Comma() + Code{quickCallWord(3)} + End(), {"abc"}), 0);
    EXPECT_TRUE(logged("quick@")) << allLog();
  }
}

// ---- Protocol helpers ---------------------------------------------------------------------

TEST_F(DispatchTest, ArgumentReadersConvertAndTellWhatFollows) {
  place(Int(5) + Comma() + Real(2.5f) + Comma() + Msg(0) + Comma() + Msg(1) + Comma() + Int(9) + End(), 0,
        {"hello", std::string(1100, 'x')});
  int32_t n = 0;
  float x = 0;
  char text[kArgTextSize];
  ASSERT_EQ(argInt(vm, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(argFollows(vm));
  ASSERT_EQ(argReal(vm, &x), 0);
  EXPECT_EQ(x, 2.5f);
  ASSERT_EQ(argText(vm, text), 0);
  EXPECT_STREQ(text, "hello");
  // A longer text is cut to the buffer.
  ASSERT_EQ(argText(vm, text), 0);
  EXPECT_EQ(std::string(text), std::string(kArgTextSize - 1, 'x'));
  char small[4];
  ASSERT_EQ(argText(vm, small, sizeof small), 0);
  EXPECT_STREQ(small, "9");
  EXPECT_FALSE(argFollows(vm));
  EXPECT_EQ(vm->pc, codeLength(vm));
}

TEST_F(DispatchTest, AConversionThatFailsGivesZeroAndGoesOn) {
  // An empty argument is "~0": the conversion logs, the reader gives 0 / 0.0 / "".
  place({CodeComma, CodeComma, CodeEnd}, 0);
  int32_t n = 7;
  float x = 7;
  char text[8] = "old";
  EXPECT_EQ(argInt(vm, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(argReal(vm, &x), 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(argText(vm, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(logged("整数値型ｴﾗｰ")) << allLog();
  EXPECT_EQ(vm->pc, 3);
}

TEST_F(DispatchTest, NoArgumentFormAndFollowingArguments) {
  place({CodeEnd, kMarker}, 0);
  EXPECT_TRUE(argListEmpty(vm));
  place(Int(1) + End(), 0);
  EXPECT_FALSE(argListEmpty(vm));
  // At the start of a module there is no word before the position.
  EXPECT_FALSE(argFollows(vm));
}

TEST_F(DispatchTest, FunctionLiterals) {
  struct Case {
    const char* name;
    Code code;
    FuncLiteralEnd end;
    int rc;
    int32_t pc;          // position afterwards
    const char* log;     // or null
  };
  const Case cases[] = {
      {"bare", {CodeCallExpr, 2, 0x10, kMarker}, FuncLiteralBare, 0, 3, nullptr},
      {"argument then comma", {CodeCallExpr, 2, 0x10, CodeComma}, FuncLiteralArgument, 0, 4, nullptr},
      {"argument then end", {CodeCallExpr, 2, 0x10, CodeEnd}, FuncLiteralArgument, 0, 4, nullptr},
      {"last then end", {CodeCallExpr, 2, 0x10, CodeEnd}, FuncLiteralLast, 0, 4, nullptr},
      {"last then comma", {CodeCallExpr, 2, 0x10, CodeComma}, FuncLiteralLast, -1, 3, "err:関数指定誤り"},
      {"argument then other word", {CodeCallExpr, 2, 0x10, CodeInt, 1}, FuncLiteralArgument, -1, 3,
       "err:関数指定誤り"},
      {"no literal", Int(1) + End(), FuncLiteralArgument, -1, 0, "err:関数指定無し"},
      {"literal cut by the module's end", {CodeCallExpr, 2}, FuncLiteralBare, -1, 0, "err:関数指定無し"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    place(c.code, 0);
    FuncLiteral f{-1, -1};
    EXPECT_EQ(argFuncLiteral(vm, &f, c.end), c.rc);
    EXPECT_EQ(vm->pc, c.pc);
    if (c.rc == 0) {
      EXPECT_EQ(f.module, 2);
      EXPECT_EQ(f.entry, 0x10);
      EXPECT_TRUE(logLines.empty()) << allLog();
    } else {
      EXPECT_EQ(countLogged(c.log), 1) << allLog();
    }
  }
}

TEST_F(DispatchTest, EndOfCallByKind) {
  struct Case {
    const char* name;
    uint8_t end;
    int32_t pc, after;
    int dumped;  // nine-word dumps logged
  };
  // Stream: #i 1 ": " ## ##; position 3 is just past the ": ", 2 is on it, 1 is elsewhere.
  const Case cases[] = {
      {"R past the end steps back", BuiltinEndR, 3, 2, 0},
      {"R on the end stays", BuiltinEndR, 2, 2, 0},
      {"R elsewhere dumps and stays", BuiltinEndR, 1, 1, 1},
      {"S as R", BuiltinEndS, 3, 2, 0},
      {"C past the end stays", BuiltinEndC, 3, 3, 0},
      {"C on the end consumes it", BuiltinEndC, 2, 3, 0},
      {"C after surplus stays", BuiltinEndC, 1, 1, 0},
      {"N never moves", BuiltinEndN, 3, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    place(Int(1) + End() + Code{kMarker, kMarker}, c.pc);
    EXPECT_EQ(endCall(vm, c.end), 0);
    EXPECT_EQ(vm->pc, c.after);
    EXPECT_EQ(countLogged("| 0["), c.dumped) << allLog();
  }
}

TEST_F(DispatchTest, UnknownKeyLogsTheFamilyMessageWithTheKeysName) {
  place(End(), 0);
  EXPECT_EQ(unknownKey(vm, utf8ToSjis("objCtrl:ｺﾏﾝﾄﾞｴﾗｰ(%s").c_str(), 0xA18A5530u), -1);
  EXPECT_TRUE(logged("objCtrl:ｺﾏﾝﾄﾞｴﾗｰ(SETMEM")) << allLog();
  logLines.clear();
  EXPECT_EQ(unknownKey(vm, "fileCtrl(%s", 0), -1);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0].substr(logLines[0].size() - 9), "fileCtrl(");
}

TEST_F(DispatchTest, OutParametersWriteTheReferencedVariable) {
  place(End(), 0);
  // Local -3 of a frame based at 10, named from a deeper frame.
  vm->frameBase = 20;
  EXPECT_EQ(setRefInt(vm, int32_t((10u << 16) | 0xFFFDu), 9), 0);
  EXPECT_EQ(locals[7].tag, TagVarInt);
  EXPECT_EQ(int32_t(locals[7].payload), 9);
  EXPECT_EQ(setRefReal(vm, 5, 1.5f), 0);
  EXPECT_EQ(globals[5].tag, TagVarFloat);
  EXPECT_EQ(realOf(globals[5].payload), 1.5f);
  EXPECT_EQ(setRefStr(vm, 6, "out"), 0);
  EXPECT_EQ(textOf(globals[6]), "out");
  EXPECT_NE(setRefInt(vm, 1000, 1), 0);  // outside the global table
}

}  // namespace
