// Expressions: values and tags, priorities and prefix rules, every operator, and the errors.
#include <cfloat>
#include <climits>

#include "support/vm_test.h"

namespace {

// Sentinel tag: run() skips the tag, value and pc checks for a row carrying it, but still checks
// the return code and the log.
constexpr uint16_t kTagAny = 0xFFFF;

// One table row for run(): the expression words, the expected return code, and what the result
// must hold; which of value, real and text gets compared depends on tag.
struct ExprCase {
  const char* name;
  // The expression as words. The builders below always append End(), so run() expects the whole
  // stream, terminator included, to be consumed.
  Code code;
  int rc;                 // what evalExpression returns
  uint16_t tag;           // the result's tag (kTagAny: not checked)
  int64_t value;          // "#i": the integer; "#f": unused; "~s": unused
  float real;             // "#f": the float
  const char* text;       // "~s": the text; otherwise null
  const char* log;        // a text the log must hold, or null
};

// Row builders: I, F and S expect success with a constant int, constant float or temporary text. T
// checks only the tag unless that tag is one of those three. Err expects -1 and a log line; its
// tag of 0 is never compared, because run() checks tags only when rc is 0.
ExprCase I(const char* name, Code c, int32_t v) { return {name, c + End(), 0, TagConstInt, v, 0, nullptr, nullptr}; }
ExprCase F(const char* name, Code c, float f) { return {name, c + End(), 0, TagConstFloat, 0, f, nullptr, nullptr}; }
ExprCase S(const char* name, Code c, const char* t) { return {name, c + End(), 0, TagTempText, 0, 0, t, nullptr}; }
ExprCase T(const char* name, Code c, uint16_t tag) { return {name, c + End(), 0, tag, 0, 0, nullptr, nullptr}; }
ExprCase Err(const char* name, Code c, const char* log) { return {name, c + End(), -1, 0, 0, 0, nullptr, log}; }

// Message table handed to eval by run(): Msg(n) reads entry n. Entries 3 and 4 hold 512 and 511
// bytes, so joining them gives 1023, just under the 1024 that Texts rejects, while joining entry 3
// with itself reaches 1024. Entry 6 has 1100 bytes for the too-long assignment.
const std::vector<std::string> kTexts = {"zero", "12abc", "3.5", std::string(512, 'a'), std::string(511, 'b'), "abc", std::string(1100, 'c')};

// Globals: 0 int 7, 1 real 2.5, 2 text "abc", 3 block {1,2,3,4} sub-tag 0x4274, 4 real 2.5,
// 10..14 ints 100..104. Locals: frame base 10; local -1 int 5, -3 int 30, -5 int 50.
class EvaluatorTest : public VmTest {
 protected:
  // Rebuilds the state described above before every case. Each cell is released before being
  // zeroed, so arena memory from the previous case is returned. It also sets local -2 (locals[8])
  // to the local text "loc".
  void scene() {
    for (int i = 0; i < kGlobals; ++i) {
      releaseCell(&globals[i]);
      globals[i] = {};
    }
    for (int i = 0; i < kLocals; ++i) {
      releaseCell(&locals[i]);
      locals[i] = {};
    }
    setGlobalInt(0, 7);
    setGlobalReal(1, 2.5f);
    globals[2] = {TagVarText, 0, newText("abc", 3)};
    uint8_t bytes[4] = {1, 2, 3, 4};
    globals[3] = {TagVarBlock, 0x4274, newBlock(bytes, 4)};
    setGlobalReal(4, 2.5f);
    for (int i = 0; i < 5; ++i) setGlobalInt(10 + i, 100 + i);
    // With frame base 10, local -n lives in locals[10 - n]: -1 is locals[9], -3 is locals[7] and
    // -5 is locals[5].
    vm->frameBase = 10;
    locals[9] = {TagVarInt, 0, 5};
    locals[7] = {TagVarInt, 0, 30};
    locals[5] = {TagVarInt, 0, 50};
    locals[8] = {TagLocalText, 0, newText("loc", 3)};
  }

  // Runs one row from a fresh scene and an empty log. It checks the return code, the tag, the
  // value and the final pc, then releases the result whatever the outcome.
  void run(const ExprCase& c) {
    SCOPED_TRACE(c.name);
    scene();
    logLines.clear();
    TaggedValue out{};
    // kTexts is passed so that Msg() words resolve.
    int rc = eval(c.code, &out, kTexts);
    EXPECT_EQ(rc, c.rc) << allLog();
    // After a failure nothing in out is compared. Values and pc are checked only for successful
    // rows with a real tag.
    if (rc == 0 && c.tag != kTagAny) {
      EXPECT_EQ(out.tag, c.tag);
      if (c.tag == TagConstInt) {
        // Only the low 32 bits of the payload are compared, as signed integers.
        EXPECT_EQ(int32_t(out.payload), int32_t(c.value));
      } else if (c.tag == TagConstFloat) {
        // realOf reads the payload back as a float; the comparison is exact.
        EXPECT_EQ(realOf(out.payload), c.real);
      } else if (c.tag == TagTempText) {
        EXPECT_EQ(textOf(out), c.text);
      }
      // The whole expression was read, terminator included.
      EXPECT_EQ(vm->pc, int32_t(c.code.size()));
    }
    // The text only has to appear somewhere in the log; other lines may be there too.
    if (c.log) {
      EXPECT_TRUE(logged(c.log)) << "wanted: " << c.log << "\nlog:\n" << allLog();
    }
    releaseOperand(&out);
  }
};

// Operands of each kind and the tag each yields. Constants and messages give constant or temporary
// tags, variables give their values, and indexing adds the index to the variable number.
TEST_F(EvaluatorTest, ValuesAndTags) {
  // Worked indexes: global 10 indexed by 2 is global 12, which holds 102. Local -3 indexed by 2 is
  // local -5 (locals[5]), which holds 50, since local numbers count downward. The word 0x2EFA is
  // expected to give TagNone. In the last row the built-in's argument list ends with its own End,
  // and evaluation then continues with + 1 to give 4.
  const ExprCase cases[] = {
      T("empty expression", {}, TagTempNone),
      I("int", Int(-5), -5),
      I("long", Long(100000), 100000),
      F("real", Real(1.5f), 1.5f),
      S("message text", Msg(1), "12abc"),
      I("int variable", VarI(0), 7),
      F("real variable", VarF(1), 2.5f),
      S("text variable", VarS(2), "abc"),
      T("block variable", VarM(3), TagTempBlock),
      I("local variable", VarI(-1), 5),
      I("sequence keeps the last", Int(1) + Op(CodeSequence) + Int(2), 2),
      I("global array element", VarI(10) + Op(CodeIndex) + Int(2) + Comma(), 102),
      I("local array runs downward", VarI(-3) + Op(CodeIndex) + Int(2) + Comma(), 50),
      T("unlisted built-in gives nothing", Op(0x2EFA), TagNone),
      I("End C built-in: the expression goes on", Op(0x23FD) + Int(-3) + End() + Op(OpAdd) + Int(1), 4),
  };
  for (const auto& c : cases) run(c);
}

// Reading a block variable yields a temporary block with the variable's sub-tag in aux and a
// payload of its own, four bytes long like the source.
TEST_F(EvaluatorTest, BlockVariableKeepsItsSubTag) {
  scene();
  TaggedValue out{};
  ASSERT_EQ(eval(VarM(3) + End(), &out), 0);
  EXPECT_EQ(out.tag, TagTempBlock);
  EXPECT_EQ(out.aux, 0x4274);
  EXPECT_NE(out.payload, globals[3].payload) << "a copy, never shared";
  EXPECT_EQ(arenaBlockSize(arenaPtr(out.payload)), 4u);
  releaseOperand(&out);
}

// Binding order, where prefix operators may stand, and the forms the evaluator rejects with a log
// line.
TEST_F(EvaluatorTest, PrioritiesAndPrefixRules) {
  // Traces: 2 + 3 * 4 = 14; (2 + 3) * 4 = 20; (10 - 3) - 2 = 5; ((1 + 2) * 3) - 1 = 8; (1 + 2) ==
  // 3 gives 1; ~!0 is ~1 = -2. In the row after an operand, global 20 is empty, so !0 = 1 and ~5 =
  // -6, which sum to -5. !(~-1) is !0 = 1. A minus with nothing on its left is an error rather
  // than negation, for ints and reals alike. A second assignment in one expression is rejected.
  const ExprCase cases[] = {
      I("multiplication first", Int(2) + Op(OpAdd) + Int(3) + Op(OpMul) + Int(4), 14),
      I("parentheses", Op(CodeParenOpen) + Int(2) + Op(OpAdd) + Int(3) + Op(CodeParenClose) + Op(OpMul) + Int(4), 20),
      I("equal priorities associate left", Int(10) + Op(OpSub) + Int(3) + Op(OpSub) + Int(2), 5),
      I("nested parentheses",
        Op(CodeParenOpen) + Op(CodeParenOpen) + Int(1) + Op(OpAdd) + Int(2) + Op(CodeParenClose) + Op(OpMul) +
            Int(3) + Op(CodeParenClose) + Op(OpSub) + Int(1),
        8),
      I("comparison below addition", Int(1) + Op(OpAdd) + Int(2) + Op(OpEq) + Int(3), 1),
      I("higher prefix may follow a prefix", Op(OpCompl) + Op(OpNot) + Int(0), -2),
      I("prefix after an operand: (!a) + (~b)", VarI(20) + Op(OpAdd) + Op(OpNot) + Op(OpCompl) + Int(5), -5),
      I("parenthesised prefix", Op(OpNot) + Op(CodeParenOpen) + Op(OpCompl) + Int(-1) + Op(CodeParenClose), 1),
      Err("lower prefix after a prefix has no operand", Op(OpNot) + Op(OpCompl) + Int(1), "整数値型ｴﾗｰ$307E"),
      Err("no unary minus", Op(OpSub) + Int(5), "整数値型ｴﾗｰ$307E"),
      Err("no unary minus on reals", Op(OpSub) + Real(5.0f), "実数値型ｴﾗｰ$307E"),
      Err("a binary operator without operands", Op(OpAdd), "式文法ｴﾗｰ$2B"),
      Err("chained assignment", VarI(0) + Op(OpAssign) + VarI(5) + Op(OpAssign) + Int(1), "代入演算式ｴﾗｰ$6923"),
  };
  for (const auto& c : cases) run(c);
}

// Lane operators treat the int as four bytes. 0x40 scaled by 0x80 gives 0x20, and scaling by 0xFF
// in every lane leaves each lane unchanged. 200 * 200 = 40000, which read as signed 16 bits is
// -25536 and saturates to 0, while 20 * 20 = 400 saturates to 255. Signed lanes stop at 127 and
// -128 (0x80), unsigned lanes at 255 and 0. In 0x01FF + 0x0101 the low lane saturates at 0xFF
// while the high lane becomes 2.
TEST_F(EvaluatorTest, IntegerOperators) {
  // Integer arithmetic wraps at 32 bits: INT_MAX + 1 is INT_MIN, and 0x10000 * 0x10000 = 2^32 has
  // low bits 0. Division by zero gives INT_MAX or -INT_MAX by the dividend's sign, and INT_MIN /
  // -1 stays INT_MIN. For remainders, -7 is 0xFFFFFFF9, which is odd, so % 2 gives 1, and
  // 0xFFFFFFFF % 0xFFFFFFFE is 1. A shift of 33 uses 33 mod 32 = 1. Rotating 0x80000001 left by
  // one gives 3.
  const ExprCase cases[] = {
      I("add wraps", Long(INT_MAX) + Op(OpAdd) + Int(1), INT_MIN),
      I("sub", Int(3) + Op(OpSub) + Int(5), -2),
      I("mul wraps", Long(0x10000) + Op(OpMul) + Long(0x10000), 0),
      I("div truncates", Int(-7) + Op(OpDiv) + Int(2), -3),
      I("div by zero", Int(7) + Op(OpDiv) + Int(0), INT_MAX),
      I("negative div by zero", Int(-7) + Op(OpDiv) + Int(0), -INT_MAX),
      I("INT_MIN / -1", Long(INT_MIN) + Op(OpDiv) + Int(-1), INT_MIN),
      I("mod by zero", Int(7) + Op(OpMod) + Int(0), 0),
      I("mod is unsigned", Int(-7) + Op(OpMod) + Int(2), 1),
      I("INT_MIN % -1", Long(INT_MIN) + Op(OpMod) + Int(-1), 0),
      I("unsigned remainder of two negatives", Int(-1) + Op(OpMod) + Int(-2), 1),
      I("less", Int(-1) + Op(OpLt) + Int(0), 1),
      I("greater", Int(-1) + Op(OpGt) + Int(0), 0),
      I("less or equal", Int(2) + Op(OpLe) + Int(2), 1),
      I("greater or equal", Int(1) + Op(OpGe) + Int(2), 0),
      I("not equal", Int(1) + Op(OpNe) + Int(2), 1),
      I("and", Int(0x0C) + Op(OpAnd) + Int(0x0A), 0x08),
      I("or", Int(0x0C) + Op(OpOr) + Int(0x0A), 0x0E),
      I("xor", Int(0x0C) + Op(OpXor) + Int(0x0A), 0x06),
      I("logical and", Int(2) + Op(OpLogAnd) + Int(3), 1),
      I("logical or", Int(0) + Op(OpLogOr) + Int(0), 0),
      I("shift left by n mod 32", Int(1) + Op(OpShl) + Int(33), 2),
      I("arithmetic shift right", Int(-8) + Op(OpShr) + Int(1), -4),
      I("rotate left", Long(int32_t(0x80000001u)) + Op(OpRotl) + Int(1), 3),
      I("rotate right", Int(3) + Op(OpRotr) + Int(1), int32_t(0x80000001u)),
      I("lane scale", Int(0x40) + Op(OpMulByte) + Int(0x80), 0x20),
      I("lane scale, all four", Long(int32_t(0xFF804020u)) + Op(OpMulByte) + Long(int32_t(0xFFFFFFFFu)),
        int32_t(0xFF804020u)),
      I("lane product read as signed 16 bits", Int(200) + Op(OpMulByteSat) + Int(200), 0),
      I("lane product saturated", Int(20) + Op(OpMulByteSat) + Int(20), 255),
      I("signed lanes saturate", Int(127) + Op(OpAddSat) + Int(1), 127),
      I("signed lanes subtract", Int(0x80) + Op(OpSubSat) + Int(1), 0x80),
      I("unsigned lanes saturate", Int(255) + Op(OpAddUSat) + Int(1), 255),
      I("unsigned lanes floor", Int(0x10) + Op(OpSubUSat) + Int(0x20), 0),
      I("lanes are independent", Long(0x01FF) + Op(OpAddUSat) + Long(0x0101), 0x02FF),
      I("complement", Op(OpCompl) + Int(0), -1),
      I("not", Op(OpNot) + Int(0), 1),
      I("truth", Op(OpBool) + Int(5), 1),
      I("alpha byte", Op(OpAlpha) + Long(int32_t(0x80000000u)), 128),
      I("red byte", Op(OpRed) + Long(0x00FF0000), 255),
      I("green byte", Op(OpGreen) + Long(0x00001200), 0x12),
      I("blue byte", Op(OpBlue) + Long(0x00001234), 0x34),
      I("char", Op(OpToChar) + Int(0x1FF), -1),
      I("short", Op(OpToShort) + Long(0x18000), -32768),
      I("to int truncates", Op(OpToInt) + Real(2.9f), 2),
      I("to int truncates negatives", Op(OpToInt) + Real(-2.9f), -2),
      I("out of range float to int", Op(OpToInt) + Real(3e9f), INT_MIN),
      I("message text to int", Op(OpToInt) + Msg(1), 12),
      I("the right operand chooses integers", Real(2.5f) + Op(OpAdd) + Int(1), 3),
      I("an empty left operand counts as 0", Op(0x2EFA) + Op(OpAdd) + Int(4), 4),
  };
  // Conversions in the last rows: 0x1FF to char keeps 0xFF, which is -1; 0x18000 to short keeps
  // 0x8000, which is -32768. Reals truncate toward zero, 3e9 gives INT_MIN, and "12abc" reads as
  // 12. 2.5 + 1 gives 3 because an int right operand makes the operation integer, truncating the
  // left operand to 2.
  for (const auto& c : cases) run(c);
}

// Integer operators and assignments whose operands are variables, where the operand cells are
// looked up directly, next to the operands that the general conversions must handle.
TEST_F(EvaluatorTest, IntegerVariableOperands) {
  // With global 0 = 7, local -1 = 5 and local -3 = 30: 7 < 8 is 1, 8 - 7 is 1, 5 + 30 = 35, and 7
  // * 0x40000000 wraps to 0xC0000000. 5 divided by the empty global 5 gives INT_MAX. Texts read as
  // numbers: "12abc" is 12 and "abc" is 0. The real 2.5 on the left truncates to 2, but on the
  // right it makes the sum real, 9.5. "12abc" joined with 3 still reads as 12, so 7 - 12 = -5.
  const ExprCase cases[] = {
      I("variable and constant", VarI(0) + Op(OpLt) + Int(8), 1),
      I("constant and variable", Int(8) + Op(OpSub) + VarI(0), 1),
      I("two locals", VarI(-1) + Op(OpAdd) + VarI(-3), 35),
      I("variable product wraps", VarI(0) + Op(OpMul) + Long(0x40000000), int32_t(0xC0000000u)),
      I("variable divided by zero", VarI(-1) + Op(OpDiv) + VarI(5), INT_MAX),
      I("an empty global counts as 0", VarI(5) + Op(OpAdd) + Int(1), 1),
      I("a message text on the left", Msg(1) + Op(OpAdd) + Int(1), 13),
      I("a real variable on the left is truncated", VarF(1) + Op(OpAdd) + Int(1), 3),
      I("a text variable on the left", VarS(2) + Op(OpAdd) + VarI(0), 7),
      F("a real variable on the right makes it real", VarI(0) + Op(OpAdd) + VarF(1), 9.5f),
      Err("no left operand", Op(OpAdd) + VarI(0), "整数値型ｴﾗｰ$307E"),
      I("a message text on the right", VarI(0) + Op(OpAdd) + Msg(1), 19),
      I("a temporary text on the right", VarI(0) + Op(OpSub) + Op(CodeParenOpen) + Msg(1) + Op(OpConcat) + Int(3) +
                                             Op(CodeParenClose),
        -5),
      I("a text variable assigned to an int", VarI(0) + Op(OpAddAssign) + VarS(2), 7),
  };
  for (const auto& c : cases) run(c);

  // A row plus the cell its assignment must leave holding an integer.
  struct Store {
    ExprCase c;
    int cell;        // global (>= 0) or local cell (-1 - index) to look at afterwards
    int32_t value;   // its integer, tagged "$i"
  };
  // Traces: 7 + INT_MAX wraps to INT_MIN + 6. INT_MIN divided in place by -1 stays INT_MIN, and
  // its remainder is 0. 7 + 7 = 14. Local -1 becomes 5 - 30 = -25 in locals[9], written as cell -1
  // - 9. Global 6 takes 50 from local -5. Local -3, which is 30 (0x1E), ORed with 1 << 31 gives
  // 0x8000001E in locals[7].
  const Store stores[] = {
      {I("compound add wraps", VarI(0) + Op(OpAddAssign) + Long(INT_MAX), INT_MIN + 6), 0, INT_MIN + 6},
      {I("INT_MIN / -1 in place", VarI(0) + Op(OpAssign) + Long(INT_MIN) + Op(CodeSequence) + VarI(0) +
                                        Op(OpDivAssign) + Int(-1),
         INT_MIN),
       0, INT_MIN},
      {I("INT_MIN % -1 in place", VarI(0) + Op(OpAssign) + Long(INT_MIN) + Op(CodeSequence) + VarI(0) +
                                        Op(OpModAssign) + Int(-1),
         0),
       0, 0},
      {I("a variable added to itself", VarI(0) + Op(OpAddAssign) + VarI(0), 14), 0, 14},
      {I("into a local", VarI(-1) + Op(OpSubAssign) + VarI(-3), -25), -1 - 9, -25},
      {I("from a local into a global", VarI(6) + Op(OpAssign) + VarI(-5), 50), 6, 50},
      {I("shift into a local", VarI(-3) + Op(OpOrAssign) + Op(CodeParenOpen) + Int(1) + Op(OpShl) + Int(31) +
                                   Op(CodeParenClose),
         int32_t(0x8000001Eu)),
       -1 - 7, int32_t(0x8000001Eu)},
  };
  for (const auto& k : stores) {
    run(k.c);
    // This trace covers the cell checks that follow, since run()'s own trace ends when it returns.
    SCOPED_TRACE(k.c.name);
    // Undoes the -1 - index encoding used for locals.
    const TaggedValue& v = k.cell >= 0 ? globals[k.cell] : locals[-1 - k.cell];
    EXPECT_EQ(v.tag, TagVarInt);
    EXPECT_EQ(int32_t(v.payload), k.value);
  }
}

// Short integer expressions ended by "," as arguments are, and expressions cut off by the
// module's end or read from outside it.
TEST_F(EvaluatorTest, ShortExpressionsAndTheModuleEnd) {
  struct Case {
    const char* name;
    Code code;
    int32_t value;
  };
  // A "," ends the expression as in an argument list. The value is the part before it, reading
  // stops just after the comma, and what follows, such as Int(9), stays unread. 7 << 2 = 28 and 7
  // - 8 = -1.
  const Case commas[] = {
      {"constant", Int(-3) + Comma() + Int(9) + End(), -3},
      {"long", Long(0x12345678) + Comma() + End(), 0x12345678},
      {"variable", VarI(-1) + Comma() + End(), 5},
      {"operation", VarI(0) + Op(OpShl) + Int(2) + Comma() + End(), 28},
      {"assignment", VarI(0) + Op(OpSubAssign) + Long(8) + Comma() + End(), -1},
  };
  for (const auto& c : commas) {
    SCOPED_TRACE(c.name);
    scene();
    TaggedValue out{};
    ASSERT_EQ(eval(c.code, &out), 0) << allLog();
    EXPECT_EQ(out.tag, TagConstInt);
    EXPECT_EQ(int32_t(out.payload), c.value);
    // Read up to and including the first ",".
    size_t comma = 0;
    while (c.code.w[comma] != CodeComma) ++comma;
    EXPECT_EQ(vm->pc, int32_t(comma + 1));
  }

  // Streams with no End: each stops before its operand, expression or assignment is complete, so
  // reading needs words past the module's end.
  const Code cut[] = {
      VarI(0),
      {CodeVarInt},
      {CodeLong, 1},
      VarI(0) + Op(OpAssign),
      VarI(0) + Op(OpAssign) + Int(1),
      VarI(0) + Op(OpAddAssign) + Code{CodeLong, 1},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.size());
    scene();
    logLines.clear();
    TaggedValue out{};
    // Every cut stream fails and logs a pc-out-of-range line.
    EXPECT_EQ(eval(c, &out), -1);
    EXPECT_TRUE(logged("pc範囲外")) << allLog();
    EXPECT_EQ(int32_t(globals[0].payload), 7) << "an assignment cut short stores nothing";
  }

  // Starting positions the evaluator must reject before reading; the logged line carries the pc it
  // was given.
  for (int32_t pc : {-1, 6, INT_MAX}) {
    SCOPED_TRACE(pc);
    scene();
    logLines.clear();
    // The code is linked as module 0 and made current, then pc is set directly instead of going
    // through eval.
    setModule(0, Int(1) + End() + Int(2) + End());
    vm->code = 0;
    ASSERT_EQ(linkModule(vm, 0), 0);
    vm->module = 0;
    vm->pc = pc;
    TaggedValue out{};
    EXPECT_EQ(evalExpression(vm, &out), -1);
    EXPECT_TRUE(logged("pc範囲外(" + std::to_string(pc))) << allLog();
  }
}

// A variable outside its table fails with one line, on either side, in an operation or an
// assignment, and leaves the variables as they were.
TEST_F(EvaluatorTest, IntegerVariableOutsideItsTable) {
  // Globals 64 and 100 are past the table, as these rows expect, and local -11 with frame base 10
  // would be locals[-1]. The error is raised whether the bad variable is read or assigned, on
  // either side.
  const ExprCase cases[] = {
      Err("global on the right", VarI(0) + Op(OpAdd) + VarI(64), "変数番号ｴﾗｰ(64"),
      Err("global on the left", VarI(100) + Op(OpLt) + Int(1), "変数番号ｴﾗｰ(100"),
      Err("local below the frame", Int(1) + Op(OpAdd) + VarI(-11), "変数番号ｴﾗｰ(-11"),
      Err("assignment to a global outside", VarI(64) + Op(OpAssign) + Int(1), "変数番号ｴﾗｰ(64"),
      Err("compound assignment to a local outside", VarI(-11) + Op(OpAddAssign) + Int(1), "変数番号ｴﾗｰ(-11"),
      Err("assignment from a global outside", VarI(0) + Op(OpAssign) + VarI(64), "変数番号ｴﾗｰ(64"),
  };
  for (const auto& c : cases) {
    run(c);
    SCOPED_TRACE(c.name);
    // Exactly one line: the error is logged once and not again by the outer levels of the
    // evaluation.
    EXPECT_EQ(logLines.size(), 1u) << allLog();
    // Global 0 is an operand or target in several rows and must keep its int 7.
    EXPECT_EQ(globals[0].tag, TagVarInt);
    EXPECT_EQ(int32_t(globals[0].payload), 7);
  }
}

// A real right operand makes the operation real, except for %, which truncates both sides and
// gives an int.
TEST_F(EvaluatorTest, RealOperators) {
  // Traces: 1 + 2.5 = 3.5, and division by zero gives FLT_MAX signed like the dividend. 7.5 % 2.0
  // is 7 % 2 = 1. 0.5 truncates to 0, so 7 % 0.5 acts like mod by zero and gives 0. -2147483648.0
  // truncates to INT_MIN, and INT_MIN % -1 is 0. Comparisons, logic and truth tests on reals give
  // ints. Message 2, "3.5", converts to 3.5, and an empty left operand counts as 0.0, so 0.0 - 4.0
  // = -4.0.
  const ExprCase cases[] = {
      F("add", Int(1) + Op(OpAdd) + Real(2.5f), 3.5f),
      F("sub", Real(1.0f) + Op(OpSub) + Real(2.5f), -1.5f),
      F("mul", Real(1.5f) + Op(OpMul) + Real(2.0f), 3.0f),
      F("div", Real(1.0f) + Op(OpDiv) + Real(4.0f), 0.25f),
      F("div by zero", Real(7.0f) + Op(OpDiv) + Real(0.0f), FLT_MAX),
      F("negative div by zero", Real(-7.0f) + Op(OpDiv) + Real(0.0f), -FLT_MAX),
      I("mod truncates both", Real(7.5f) + Op(OpMod) + Real(2.0f), 1),
      I("mod by zero", Real(7.5f) + Op(OpMod) + Real(0.0f), 0),
      I("mod by a fraction that truncates to zero", Int(7) + Op(OpMod) + Real(0.5f), 0),
      I("mod of truncated INT_MIN by -1", Real(-2147483648.0f) + Op(OpMod) + Real(-1.0f), 0),
      I("compare", Int(2) + Op(OpLt) + Real(2.5f), 1),
      I("equal", Real(2.0f) + Op(OpEq) + Real(2.0f), 1),
      I("logical", Real(0.0f) + Op(OpLogOr) + Real(0.5f), 1),
      I("not", Op(OpNot) + Real(0.0f), 1),
      I("truth", Op(OpBool) + Real(0.5f), 1),
      F("to real", Op(OpToReal) + Int(3), 3.0f),
      F("message text to real", Op(OpToReal) + Msg(2), 3.5f),
      F("an empty left operand counts as 0.0", Op(0x2EFA) + Op(OpSub) + Real(4.0f), -4.0f),
  };
  for (const auto& c : cases) run(c);
}

// Concatenation turns numbers into text, and text comparison works on the texts even for numbers.
// "abc" joined with 5 is "abc5"; 512 + 511 = 1023 bytes is accepted, while 512 + 512 = 1024 fails.
// 12 compared as text with "zero" gives 0. A block can be neither joined nor compared.
TEST_F(EvaluatorTest, Texts) {
  const ExprCase cases[] = {
      S("concatenation", Msg(5) + Op(OpConcat) + Int(5), "abc5"),
      S("concatenation of a real", Real(2.5f) + Op(OpConcat2) + Msg(5), "2.5abc"),
      S("concatenation of variables", VarS(2) + Op(OpConcat) + VarI(0), "abc7"),
      S("below the limit", Msg(3) + Op(OpConcat) + Msg(4), nullptr),  // 1023 bytes: checked below
      Err("at the limit", Msg(3) + Op(OpConcat) + Msg(3), "文字列長ｵｰﾊﾞｰ(1024"),
      I("text equality", Msg(5) + Op(OpStrEq) + VarS(2), 1),
      I("text difference", Msg(5) + Op(OpStrNe) + Msg(0), 1),
      I("numbers compared as texts", Int(12) + Op(OpStrEq) + Msg(0), 0),
      Err("concatenation of a block", VarM(3) + Op(OpConcat) + Int(1), "文字列型ｴﾗｰ$6D24"),
      Err("comparison of a block", VarM(3) + Op(OpStrEq) + Int(1), "文字列比較ｴﾗｰ"),
  };
  for (const auto& c : cases) {
    // The 1023-byte row has no expected text in the table, so it is checked here against the two
    // joined messages instead of through run().
    if (!c.text && c.rc == 0 && c.tag == TagTempText) {
      scene();
      TaggedValue out{};
      ASSERT_EQ(eval(c.code, &out, kTexts), 0) << allLog();
      EXPECT_EQ(textOf(out), kTexts[3] + kTexts[4]);
      releaseOperand(&out);
      continue;
    }
    run(c);
  }
}

// An assignment stores into its target, and the expression yields the assigned value. Each row
// also names the global to inspect afterwards, with its expected tag and content.
TEST_F(EvaluatorTest, Assignments) {
  struct Check {
    ExprCase c;
    int global;      // the global to look at afterwards
    uint16_t tag;    // its tag
    int32_t value;   // its integer, or
    float real;      // its float, or
    const char* text;
  };
  // With global 0 = 7 and globals 1 and 4 = 2.5: 2.7 stored in an int becomes 2 while the
  // expression stays 2.7. 2.5 + 1 yields int 3, but the float variable keeps its kind as 3.0. 7 /
  // 2.0 is 3.5, stored as 3. 7 & 5 = 5, 7 | 8 = 15 and 7 ^ 1 = 6. Increments on a constant or
  // message change nothing, as the rows checking global 0 for 7 show. Global 10 indexed by 3 is
  // global 13.
  const Check checks[] = {
      {I("int", VarI(5) + Op(OpAssign) + Int(3), 3), 5, TagVarInt, 3, 0, nullptr},
      {F("real into an int truncates", VarI(5) + Op(OpAssign) + Real(2.7f), 2.7f), 5, TagVarInt, 2, 0, nullptr},
      {I("int into a real: integer result", VarF(4) + Op(OpAddAssign) + Int(1), 3), 4, TagVarFloat, 0, 3.0f, nullptr},
      {F("real compound", VarF(4) + Op(OpMulAssign) + Real(2.0f), 5.0f), 4, TagVarFloat, 0, 5.0f, nullptr},
      {F("real compound into an int", VarI(0) + Op(OpDivAssign) + Real(2.0f), 3.5f), 0, TagVarInt, 3, 0, nullptr},
      {I("add", VarI(0) + Op(OpAddAssign) + Int(3), 10), 0, TagVarInt, 10, 0, nullptr},
      {I("sub", VarI(0) + Op(OpSubAssign) + Int(3), 4), 0, TagVarInt, 4, 0, nullptr},
      {I("mul", VarI(0) + Op(OpMulAssign) + Int(3), 21), 0, TagVarInt, 21, 0, nullptr},
      {I("div by zero", VarI(0) + Op(OpDivAssign) + Int(0), INT_MAX), 0, TagVarInt, INT_MAX, 0, nullptr},
      {I("mod by zero", VarI(0) + Op(OpModAssign) + Int(0), 0), 0, TagVarInt, 0, 0, nullptr},
      {I("and", VarI(0) + Op(OpAndAssign) + Int(5), 5), 0, TagVarInt, 5, 0, nullptr},
      {I("or", VarI(0) + Op(OpOrAssign) + Int(8), 15), 0, TagVarInt, 15, 0, nullptr},
      {I("xor", VarI(0) + Op(OpXorAssign) + Int(1), 6), 0, TagVarInt, 6, 0, nullptr},
      {I("increment", Op(OpInc) + VarI(0), 8), 0, TagVarInt, 8, 0, nullptr},
      {F("decrement a real", Op(OpDec) + VarF(1), 1.5f), 1, TagVarFloat, 0, 1.5f, nullptr},
      {S("increment leaves a text variable as it is", Op(OpInc) + VarS(2), "abc"), 2, TagVarText, 0, 0, "abc"},
      {S("decrement leaves a message text as it is", Op(OpDec) + Msg(5), "abc"), 0, TagVarInt, 7, 0, nullptr},
      {T("increment leaves a block variable as it is", Op(OpInc) + VarM(3), TagTempBlock), 3, TagVarBlock, 0, 0,
       nullptr},
      {I("increment of a constant", Op(OpInc) + Int(4), 4), 0, TagVarInt, 7, 0, nullptr},
      {I("array element", VarI(10) + Op(CodeIndex) + Int(3) + Comma() + Op(OpAssign) + Int(-1), -1), 13, TagVarInt,
       -1, 0, nullptr},
      {S("text into a global", VarS(6) + Op(OpAssign) + Msg(5), "abc"), 6, TagVarText, 0, 0, "abc"},
      {S("number into a text", VarS(6) + Op(OpAssign) + Int(42), "42"), 6, TagVarText, 0, 0, "42"},
      {S("a text into itself", VarS(2) + Op(OpAssign) + VarS(2), "abc"), 2, TagVarText, 0, 0, "abc"},
      {I("through a reference", Op(OpDeref) + Op(CodeParenOpen) + Op(OpRef) + VarI(7) + Op(CodeParenClose) +
                                    Op(OpAssign) + Int(9),
         9),
       7, TagVarInt, 9, 0, nullptr},
      {I("an int over a text releases it", VarI(2) + Op(OpAssign) + Int(1), 1), 2, TagVarInt, 1, 0, nullptr},
  };
  for (const auto& k : checks) {
    run(k.c);
    SCOPED_TRACE(k.c.name);
    const TaggedValue& g = globals[k.global];
    EXPECT_EQ(g.tag, k.tag);
    // Int and real contents are compared by tag; text is compared separately whenever a row names
    // one.
    if (k.tag == TagVarInt) {
      EXPECT_EQ(int32_t(g.payload), k.value);
    } else if (k.tag == TagVarFloat) {
      EXPECT_EQ(realOf(g.payload), k.real);
    }
    if (k.text) {
      EXPECT_EQ(textOf(g), k.text);
    }
  }
}

// Each row must fail and log the given text. Message 6 has 1100 bytes, too long to store. The last
// row joins 512 + 511 + 4 bytes, and the expected log carries that total, 1027.
TEST_F(EvaluatorTest, AssignmentErrors) {
  const ExprCase cases[] = {
      Err("into a constant", Int(5) + Op(OpAssign) + Int(3), "代入演算式ｴﾗｰ$6923"),
      Err("real into a constant", Int(5) + Op(OpAssign) + Real(3.0f), "代入演算式ｴﾗｰf$6923"),
      Err("an operator that assigns nothing", VarI(0) + Op(codeWord('<', '>')) + Int(1), "式文法ｴﾗｰ$3E3C"),
      Err("mod-assign with a real", VarI(0) + Op(OpModAssign) + Real(1.0f), "式文法ｴﾗｰf$3D25"),
      Err("a prefix with no real form", VarI(0) + Op(OpAssign) + Op(OpCompl) + Real(1.0f), "式文法ｴﾗｰf$7E"),
      Err("a prefix with no real form into a real", VarF(1) + Op(OpAssign) + Op(OpAlpha) + Real(1.0f),
          "式文法ｴﾗｰ$4160"),
      Err("a prefix with no real form alone", Op(OpDeref) + Real(1.0f), "代入演算式ｴﾗｰf$307E"),
      Err("block from a number", VarM(6) + Op(OpAssign) + Int(1), "構造体代入ｴﾗｰ"),
      Err("text too long to assign", VarS(6) + Op(OpAssign) + Msg(6), "文字列代入ｴﾗｰ"),
      Err("concatenation past the limit", VarS(6) + Op(OpAssign) + Msg(3) + Op(OpConcat) + Msg(4) + Op(OpConcat) +
                                              Msg(0),
          "文字列長ｵｰﾊﾞｰ(1027"),
  };
  for (const auto& c : cases) run(c);
}

// Assigning a block copies its bytes and sub-tag into a separate payload, and the expression's
// result has a payload different again from the stored one.
TEST_F(EvaluatorTest, BlockAssignmentCopies) {
  scene();
  TaggedValue out{};
  ASSERT_EQ(eval(VarM(6) + Op(OpAssign) + VarM(3) + End(), &out), 0) << allLog();
  EXPECT_EQ(out.tag, TagTempBlock);
  EXPECT_EQ(out.aux, 0x4274);
  EXPECT_EQ(globals[6].tag, TagVarBlock);
  EXPECT_EQ(globals[6].aux, 0x4274);
  ASSERT_EQ(arenaBlockSize(arenaPtr(globals[6].payload)), 4u);
  EXPECT_EQ(std::memcmp(arenaPtr(globals[6].payload), arenaPtr(globals[3].payload), 4), 0);
  EXPECT_NE(globals[6].payload, globals[3].payload);
  EXPECT_NE(out.payload, globals[6].payload);
  releaseOperand(&out);
  // A block into itself.
  ASSERT_EQ(eval(VarM(3) + Op(OpAssign) + VarM(3) + End(), &out), 0) << allLog();
  // Assigning a block onto itself must leave its bytes intact; the last byte is still 4.
  EXPECT_EQ(static_cast<uint8_t*>(arenaPtr(globals[3].payload))[3], 4);
  releaseOperand(&out);
}

TEST_F(EvaluatorTest, ReferencesAndAddresses) {
  // With frame base 10, a reference to local -3 is 0x000AFFFD: the frame base 10 sits in the high
  // 16 bits and -3 (0xFFFD) in the low ones. Dereferencing it reads locals[10 - 3], which holds
  // 30. A global's reference is its number, 5, and a constant gives 0x80000000. Dereferencing int
  // 2 yields global 2's text. 0x0014FFFF names local -1 of frame 20, above the current frame.
  // Global 10 indexed by 60 is 70, global 2 indexed by -3 is -1, and both are logged with that
  // number.
  const ExprCase cases[] = {
      I("reference of a global", Op(OpRef) + VarI(5), 5),
      I("reference of a local carries the frame base", Op(OpRef) + VarI(-3), 0x000AFFFD),
      I("reference of a constant", Op(OpRef) + Int(5), int32_t(0x80000000u)),
      I("dereference of a local reference", Op(OpDeref) + Long(0x000AFFFD), 30),
      S("dereference of a text", Op(OpDeref) + Int(2), "abc"),
      I("tag of a local text cell", Op(OpTagOf) + VarS(-2), TagLocalText),
      S("local text", VarS(-2), "loc"),
      I("tag of a global text cell", Op(OpTagOf) + VarS(2), TagVarText),
      I("tag of a value", Op(OpTagOf) + Real(1.0f), TagConstFloat),
      Err("dereference outside the table", Op(OpDeref) + Int(5000), "変数番号ｴﾗｰ"),
      Err("dereference above the current frame", Op(OpDeref) + Long(0x0014FFFF), "変数番号ｴﾗｰ"),
      Err("variable outside the table", VarI(1000), "変数番号ｴﾗｰ(1000"),
      Err("local outside the array", VarI(-11), "変数番号ｴﾗｰ(-11"),
      Err("array element outside the table", VarI(10) + Op(CodeIndex) + Int(60) + Comma(), "変数番号ｴﾗｰ(70"),
      Err("negative element turning a global into a local", VarI(2) + Op(CodeIndex) + Int(-3) + Comma(),
          "変数番号ｴﾗｰ(-1"),
  };
  for (const auto& c : cases) run(c);

  scene();
  TaggedValue out{};
  // The address of an int variable is the arena address of its payload field; for a text variable
  // it is the payload itself.
  ASSERT_EQ(eval(Op(OpAddrOf) + VarI(0) + End(), &out), 0);
  EXPECT_EQ(out.payload, arenaAddr(&globals[0].payload));
  ASSERT_EQ(eval(Op(OpAddrOf) + VarS(2) + End(), &out), 0);
  EXPECT_EQ(out.payload, globals[2].payload);
  // Any other operand's payload names the variable whose payload address it gives.
  const struct {
    const char* name;
    Code code;
    int global;
  } named[] = {
      {"a constant", Op(OpAddrOf) + Int(4), 4},
      {"a message index", Op(OpAddrOf) + Msg(5), 5},
      {"a call that gave nothing", Op(OpAddrOf) + Op(0x2EFA), 0},
  };
  // Each operand's payload (4, 5 and 0) picks the global whose payload address is returned as a
  // constant int.
  for (const auto& k : named) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(eval(k.code + End(), &out), 0) << allLog();
    EXPECT_EQ(out.tag, TagConstInt);
    EXPECT_EQ(out.payload, arenaAddr(&globals[k.global].payload));
  }
  logLines.clear();
  // A real operand names no variable, so taking its address fails.
  EXPECT_EQ(eval(Op(OpAddrOf) + Real(1.5f) + End(), &out), -1);
  EXPECT_TRUE(logged("変数番号ｴﾗｰ")) << allLog();
  ASSERT_EQ(eval(Op(OpAddrOf) + Op(CodeParenOpen) + VarS(2) + Op(OpConcat) + Int(1) + Op(CodeParenClose) + End(), &out),
            0);
  EXPECT_EQ(out.payload, 0u) << "a temporary text has no variable";
  // A reference made in one frame names the same cell from a deeper one.
  ASSERT_EQ(eval(Op(OpRef) + VarI(-3) + End(), &out), 0);
  int32_t ref = int32_t(out.payload);
  vm->frameBase = 40;
  ASSERT_EQ(eval(Op(OpDeref) + Long(ref) + Op(OpAssign) + Int(77) + End(), &out), 0) << allLog();
  EXPECT_EQ(locals[7].payload, 77u);
}

TEST_F(EvaluatorTest, StructureErrors) {
  Code many;
  // 128 successive constants with no operators fill the operand stack; 127 fit, as checked after
  // the table.
  for (int i = 0; i < 128; ++i) many += Int(1);
  Code manyLong;
  // Long constants overflow a stack of their own, which is logged under a different name.
  for (int i = 0; i < 128; ++i) manyLong += Long(1);
  Code deep;
  // 128 open parentheses overflow the operator stack; a close with no matching open is reported
  // the same way.
  for (int i = 0; i < 128; ++i) deep += Op(CodeParenOpen);
  const ExprCase cases[] = {
      Err("128 operands", many, "式StrStackOver"),
      Err("128 long operands", manyLong, "式CLongStackOver"),
      Err("128 operators", deep + Int(1), "式OpeStackOver"),
      Err("a group end without a start", Int(1) + Op(CodeParenClose), "式OpeStackOver"),
      Err("index of a constant", Int(5) + Op(CodeIndex) + Int(1) + Comma(), "不正な配列名$6923"),
      Err("a failing index expression", VarI(10) + Op(CodeIndex) + Op(OpSub) + Int(1) + Comma(), "配列式ｴﾗｰ"),
      Err("quick call inside an expression", Op(quickCallWord(7)), "式中ではquick@は使用できない(7"),
      Err("an unknown operator fails when applied", Int(1) + Op(0x4242) + Int(2), "代入演算式ｴﾗｰ$6923"),
      Err("message index outside the table", Msg(99), "ﾒｯｾｰｼﾞ番号ｴﾗｰ(99"),
  };
  for (const auto& c : cases) run(c);

  // 127 operands are fine; the value is the first.
  Code most = Int(5);
  // 126 more constants make 127 operands, and the expression's value is the first one, 5.
  for (int i = 0; i < 126; ++i) most += Int(1);
  run(I("127 operands", most, 5));
  // An expression running off the module's end.
  scene();
  TaggedValue out{};
  // There is no End word, so reading past the + runs off the module's code.
  EXPECT_EQ(eval(Int(1) + Op(OpAdd), &out), -1);
  EXPECT_TRUE(logged("pc範囲外")) << allLog();
}

TEST_F(EvaluatorTest, OwnedOperandsAreReleasedOnEveryFailure) {
  // Temporaries on the stack when the expression fails: concatenations, copies of texts and
  // blocks, then an error. The fixture's arena check catches any leak.
  const ExprCase cases[] = {
      Err("a text and a block, then a bad assignment",
          Op(CodeParenOpen) + Msg(5) + Op(OpConcat) + Msg(0) + Op(CodeParenClose) + Op(OpAdd) + Op(CodeParenOpen) +
              Op(OpDeref) + Int(3) + Op(OpAssign) + Int(1) + Op(CodeParenClose),
          "代入演算式ｴﾗｰ$6D7E"),
      Err("a text, then a bad variable",
          Op(CodeParenOpen) + Msg(5) + Op(OpConcat) + VarS(2) + Op(CodeParenClose) + Op(OpAdd) + VarI(2000),
          "変数番号ｴﾗｰ"),
      Err("block copy then a bad index", VarM(3) + Op(OpStrEq) + Op(CodeParenOpen) + Op(OpDeref) + Int(3) +
                                             Op(OpConcat) + Int(5) + Op(CodeParenClose),
          "文字列型ｴﾗｰ"),
  };
  // In each row a joined text or a block copy is built inside parentheses before the failing step,
  // so that temporary is still on the stack when the error is raised.
  for (const auto& c : cases) run(c);
}

// skipExpression moves pc past one expression without evaluating it, including nested argument
// lists, each closed by its own End.
TEST_F(EvaluatorTest, SkipExpression) {
  struct SkipCase {
    const char* name;
    Code code;   // the expression, followed in the stream by Int(99) End()
  };
  // The Int(99) End() trailer means that skipping too far lands inside it and the pc check fails.
  // A call with arguments needs its own End before the expression's End, and in the 0x23FD row the
  // built-in's End is nested the same way. In the 0x2EFC row a single End closes both, and no
  // argument list follows 0x25FC or 0x2EFA.
  const SkipCase cases[] = {
      {"plain", Int(1) + Op(OpAdd) + Real(2.0f) + Op(OpMul) + Long(3) + End()},
      {"index and message", VarI(10) + Op(CodeIndex) + Int(1) + Comma() + Op(OpConcat) + Msg(1) + End()},
      {"call with arguments", Code{CodeCallExpr, 0, 40} + Int(1) + Comma() + Int(2) + End() + End()},
      {"call without arguments ends the expression", Op(OpNot) + Code{CodeCallExpr, 0, 40} + End()},
      {"End C built-in nests", Op(0x23FD) + Int(-3) + End() + Op(OpAdd) + Int(1) + End()},
      {"End R built-in shares the end", VarI(0) + Op(OpAssign) + Op(0x2EFC) + Msg(0) + End()},
      {"End N built-in has no list", Op(0x25FC) + Op(OpAdd) + Int(1) + End()},
      {"unlisted token has no list", Op(0x2EFA) + End()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Module 0 holds the expression followed by the trailer; linking it and making it current lets
    // skipExpression read from pc 0.
    setModule(0, c.code + Int(99) + End());
    vm->module = -1;
    vm->code = 0;
    ASSERT_EQ(linkModule(vm, 0), 0);
    vm->module = 0;
    vm->pc = 0;
    ASSERT_EQ(skipExpression(vm), 0) << allLog();
    // pc must land just past the expression's own End.
    EXPECT_EQ(vm->pc, int32_t(c.code.size()));
  }
  // A quick-call word, which evaluation rejects, is skipped here without any argument list.
  setModule(0, Int(1) + Op(quickCallWord(2)) + End());
  vm->code = 0;
  vm->module = -1;
  ASSERT_EQ(linkModule(vm, 0), 0);
  vm->pc = 0;
  EXPECT_EQ(skipExpression(vm), 0) << "a quick-call word without arguments";
  vm->pc = 0;
  setModule(0, Int(1) + Op(0x1234) + End());
  vm->code = 0;
  ASSERT_EQ(linkModule(vm, 0), 0);
  // The unknown word 0x1234 makes the skip fail, and both expected log lines carry that word.
  EXPECT_EQ(skipExpression(vm), -1);
  EXPECT_TRUE(logged("内部ｴﾗｰskipExpression[1234]"));
  EXPECT_TRUE(logged(" 0[1234]"));
}

}  // namespace
