// The assembler is compiled into this test program directly (it is a tool, not part of the
// engine library).
#include "tools/qmasm/assembler.cpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

// Globals: g 0, h 1, f 2 (float), s 3 (text), m 4 (block), arr 5..8; local i is -1.
const char* const kPrelude =
    "global int g, h\n"
    "global float f\n"
    "global text s\n"
    "global block m\n"
    "global int arr[4]\n"
    "module main\n"
    "func start() {\n"
    "    local int i\n";
// Closes start() and adds two() and one() to module main and far() to module other, so the
// statements under test can refer to them with "@two", "@other.far" and so on.
const char* const kEpilogue =
    "}\n"
    "func two(int a, int b) {\n"
    "    return a + b\n"
    "}\n"
    "func one() {\n"
    "    return 1\n"
    "}\n"
    "module other\n"
    "func far(int x) {\n"
    "    return x\n"
    "}\n";

struct Assembled {
  bool ok;
  QmasmOutput out;
  std::vector<std::string> errors;
};

Assembled assemble(const std::string& text, const std::string& name = "t.qm") {
  Assembled a;
  // The whole text is assembled as a single source file.
  a.ok = qmasmAssemble({{name, text}}, a.out, a.errors);
  return a;
}

// The words of the statements of start(), without its "FN" header and its closing "RT".
Words body(const std::string& statements) {
  // Because the statements are placed inside start(), start is the first function of main, and its
  // code begins at word 0 with a two-word header.
  Assembled a = assemble(std::string(kPrelude) + statements + "\n" + kEpilogue);
  EXPECT_TRUE(a.ok) << (a.errors.empty() ? "" : a.errors[0]) << "\n" << statements;
  if (!a.ok) return {};
  const Words& code = a.out.modules[0].code;
  size_t two = 0;
  // The first line whose word is CodeFrame at a position above 0 is the header of two(). The word
  // just before it must be start's closing CodeReturn, so everything from index 2 up to that
  // return is the statement code.
  for (const QmasmLine& l : a.out.modules[0].lines)
    if (a.out.modules[0].code[l.pos] == CodeFrame && l.pos > 0) {
      two = l.pos;
      break;
    }
  EXPECT_EQ(code[two - 1], CodeReturn);
  return Words(code.begin() + 2, code.begin() + long(two) - 1);
}

// Position of a function of module main, read from the listing.
uint16_t funcPos(const std::string& statements, const std::string& fname) {
  Assembled a = assemble(std::string(kPrelude) + statements + "\n" + kEpilogue);
  std::smatch match;
  // Matches a listing line made of two spaces, a four-digit hex position, a number and the
  // function name; the position is then parsed as hex.
  std::regex line("\n  ([0-9A-F]{4}) [0-9]+ " + fname + "\n");
  EXPECT_TRUE(std::regex_search(a.out.listing, match, line)) << fname;
  return uint16_t(std::stoi(match[1].str(), nullptr, 16));
}

std::string words(const Words& w) {
  std::string s;
  // Rendering the words as hex text makes a failed comparison print readable word lists.
  for (uint16_t x : w) s += hex4(x) + " ";
  return s;
}

constexpr uint16_t G = 0, H = 1, F = 2, S = 3, M = 4, ARR = 5, I = 0xFFFF;

struct ExprCase {
  const char* source;
  Words expected;
};

TEST(QmasmExpressions, OperandsAndLiterals) {
  // A value that fits in 16 signed bits takes one CodeInt word, for example -5 becomes 0xFFFB.
  // Larger values take CodeLong with the low half first: 70000 is 0x00011170, giving 0x1170 then
  // 0x0001. Floats are single precision, also low half first: 1.5 is 0x3FC00000.
  const ExprCase cases[] = {
      {"g = 5", {CodeVarInt, G, OpAssign, CodeInt, 5, CodeEnd}},
      {"g = -5", {CodeVarInt, G, OpAssign, CodeInt, 0xFFFB, CodeEnd}},
      {"g = 32767", {CodeVarInt, G, OpAssign, CodeInt, 0x7FFF, CodeEnd}},
      {"g = 70000", {CodeVarInt, G, OpAssign, CodeLong, 0x1170, 0x0001, CodeEnd}},
      {"g = 0xFFFFFFFF", {CodeVarInt, G, OpAssign, CodeLong, 0xFFFF, 0xFFFF, CodeEnd}},
      {"g = -2147483648", {CodeVarInt, G, OpAssign, CodeLong, 0x0000, 0x8000, CodeEnd}},
      {"f = 1.5", {CodeVarFloat, F, OpAssign, CodeFloat, 0x0000, 0x3FC0, CodeEnd}},
      {"f = -2.0", {CodeVarFloat, F, OpAssign, CodeFloat, 0x0000, 0xC000, CodeEnd}},
      {"s = \"hi\"", {CodeVarText, S, OpAssign, CodeMsg, 0, CodeEnd}},
      {"m = m", {CodeVarBlock, M, OpAssign, CodeVarBlock, M, CodeEnd}},
      {"i = arr[2]", {CodeVarInt, I, OpAssign, CodeVarInt, ARR, CodeIndex, CodeInt, 2, CodeComma, CodeEnd}},
      {"arr[i + 1] = 0",
       {CodeVarInt, ARR, CodeIndex, CodeVarInt, I, OpAdd, CodeInt, 1, CodeComma, OpAssign, CodeInt, 0, CodeEnd}},
      {"g = 'SETMEM", {CodeVarInt, G, OpAssign, CodeLong, 0x5530, 0xA18A, CodeEnd}},
      {"g = chars\"CELL\"", {CodeVarInt, G, OpAssign, CodeLong, 0x4543, 0x4C4C, CodeEnd}},
      {"g = chars\"X\"", {CodeVarInt, G, OpAssign, CodeInt, 0x58, CodeEnd}},
      // the value of a position: module in the low half, position in the high half
      {"top:\ng = @top", {CodeVarInt, G, OpAssign, CodeLong, 0, 2, CodeEnd}},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(words(body(c.source)), words(c.expected)) << c.source;
}

TEST(QmasmExpressions, EveryBinaryOperatorWord) {
  const std::pair<const char*, uint16_t> ops[] = {
      {"*", OpMul},   {"/", OpDiv},   {"%", OpMod},     {"+", OpAdd},     {"-", OpSub},     {"<<", OpShl},
      {">>", OpShr},  {"<", OpLt},    {">", OpGt},      {"<=", OpLe},     {">=", OpGe},     {"==", OpEq},
      {"!=", OpNe},   {"&", OpAnd},   {"^", OpXor},     {"|", OpOr},      {"&&", OpLogAnd}, {"||", OpLogOr},
      {"#", OpConcat}, {"##", OpConcat2}};
  for (const auto& [spelling, word] : ops) {
    // Each infix operator is emitted between its operands in source order.
    Words w = body(std::string("g = h ") + spelling + " 3");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, CodeVarInt, H, word, CodeInt, 3, CodeEnd})) << spelling;
  }
  const std::pair<const char*, uint16_t> assigns[] = {
      {"=", OpAssign},      {"+=", OpAddAssign}, {"-=", OpSubAssign}, {"*=", OpMulAssign}, {"/=", OpDivAssign},
      {"%=", OpModAssign},  {"&=", OpAndAssign}, {"|=", OpOrAssign},  {"^=", OpXorAssign}};
  for (const auto& [spelling, word] : assigns) {
    Words w = body(std::string("g ") + spelling + " 3");
    EXPECT_EQ(words(w), words({CodeVarInt, G, word, CodeInt, 3, CodeEnd})) << spelling;
  }
  const std::pair<const char*, uint16_t> funcs[] = {
      {"mulB", OpMulByte}, {"mulb", OpMulByteSat}, {"adds", OpAddSat}, {"subs", OpSubSat}, {"addu", OpAddUSat},
      {"subu", OpSubUSat}, {"rol", OpRotl},        {"ror", OpRotr},    {"streq", OpStrEq}, {"strne", OpStrNe}};
  for (const auto& [name, word] : funcs) {
    // Operators written like function calls, such as mulB(h, 3), compile to the same infix form as
    // h op 3.
    Words w = body(std::string("g = ") + name + "(h, 3)");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, CodeVarInt, H, word, CodeInt, 3, CodeEnd})) << name;
  }
}

TEST(QmasmExpressions, EveryUnaryOperatorWord) {
  const std::pair<const char*, uint16_t> prefix[] = {{"!", OpNot}, {"!!", OpBool}, {"~", OpCompl},
                                                     {"&", OpRef}, {"*", OpDeref}};
  for (const auto& [spelling, word] : prefix) {
    Words w = body(std::string("g = ") + spelling + "h");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, word, CodeVarInt, H, CodeEnd})) << spelling;
  }
  const std::pair<const char*, uint16_t> conversions[] = {
      {"int", OpToInt},   {"float", OpToReal}, {"char", OpToChar}, {"short", OpToShort}, {"tagof", OpTagOf},
      {"alpha", OpAlpha}, {"red", OpRed},      {"green", OpGreen}, {"blue", OpBlue},     {"addr", OpAddrOf}};
  for (const auto& [name, word] : conversions) {
    // Conversion names written as calls become a prefix operator word in front of their single
    // operand, with no argument list.
    Words w = body(std::string("g = ") + name + "(h)");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, word, CodeVarInt, H, CodeEnd})) << name;
  }
  EXPECT_EQ(words(body("++g")), words({OpInc, CodeVarInt, G, CodeEnd}));
  EXPECT_EQ(words(body("--f")), words({OpDec, CodeVarFloat, F, CodeEnd}));
  EXPECT_EQ(words(body("g = &arr[1]")),
            words({CodeVarInt, G, OpAssign, OpRef, CodeVarInt, ARR, CodeIndex, CodeInt, 1, CodeComma, CodeEnd}));
}

// The engine applies operators in source order by priority, left to right at equal priority,
// and a prefix operator only before one of higher priority; parentheses keep the meaning.
TEST(QmasmExpressions, ParenthesesFollowTheEnginesPriorities) {
  // Parentheses appear only where source order and the engine's priorities disagree. h + 2 * 3
  // needs none, but h - (2 - 3) keeps them. g |= h += 1 needs none, while g += h |= 1 is
  // bracketed. A unary minus is written as (0 - h).
  const ExprCase cases[] = {
      {"g = h + 2 * 3", {CodeVarInt, G, OpAssign, CodeVarInt, H, OpAdd, CodeInt, 2, OpMul, CodeInt, 3, CodeEnd}},
      {"g = (h + 2) * 3",
       {CodeVarInt, G, OpAssign, CodeParenOpen, CodeVarInt, H, OpAdd, CodeInt, 2, CodeParenClose, OpMul, CodeInt, 3,
        CodeEnd}},
      {"g = h - 2 - 3", {CodeVarInt, G, OpAssign, CodeVarInt, H, OpSub, CodeInt, 2, OpSub, CodeInt, 3, CodeEnd}},
      {"g = h - (2 - 3)",
       {CodeVarInt, G, OpAssign, CodeVarInt, H, OpSub, CodeParenOpen, CodeInt, 2, OpSub, CodeInt, 3, CodeParenClose,
        CodeEnd}},
      {"g = h = 1",
       {CodeVarInt, G, OpAssign, CodeParenOpen, CodeVarInt, H, OpAssign, CodeInt, 1, CodeParenClose, CodeEnd}},
      {"g |= h += 1", {CodeVarInt, G, OpOrAssign, CodeVarInt, H, OpAddAssign, CodeInt, 1, CodeEnd}},
      {"g += h |= 1",
       {CodeVarInt, G, OpAddAssign, CodeParenOpen, CodeVarInt, H, OpOrAssign, CodeInt, 1, CodeParenClose, CodeEnd}},
      {"g = ~!h", {CodeVarInt, G, OpAssign, OpCompl, OpNot, CodeVarInt, H, CodeEnd}},
      {"g = !~h", {CodeVarInt, G, OpAssign, OpNot, CodeParenOpen, OpCompl, CodeVarInt, H, CodeParenClose, CodeEnd}},
      {"g = !(h + 1)",
       {CodeVarInt, G, OpAssign, OpNot, CodeParenOpen, CodeVarInt, H, OpAdd, CodeInt, 1, CodeParenClose, CodeEnd}},
      {"g = -h * 2",
       {CodeVarInt, G, OpAssign, CodeParenOpen, CodeInt, 0, OpSub, CodeVarInt, H, CodeParenClose, OpMul, CodeInt, 2,
        CodeEnd}},
      {"*g = 4", {OpDeref, CodeVarInt, G, OpAssign, CodeInt, 4, CodeEnd}},
      {"g = h `` 7", {CodeVarInt, G, OpAssign, CodeVarInt, H, CodeSequence, CodeInt, 7, CodeEnd}},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(words(body(c.source)), words(c.expected)) << c.source;
}

// End C consumes its ": "; End R and S leave it for the enclosing expression, so one ": "
// serves both; End N has no list.
TEST(QmasmExpressions, BuiltinArgumentListsEndByTheirKind) {
  // absOf(-3) + 1 ends its list with its own CodeEnd before OpAdd. clamp(...) inside an assignment
  // ends its list and then the statement's CodeEnd follows. In h + msgBox(s) a single CodeEnd
  // closes both the list and the statement.
  const ExprCase cases[] = {
      {"g = absOf(-3) + 1",
       {CodeVarInt, G, OpAssign, 0x23FD, CodeInt, 0xFFFD, CodeEnd, OpAdd, CodeInt, 1, CodeEnd}},
      {"g = clamp(h, 0, 9)",
       {CodeVarInt, G, OpAssign, 0x23F2, CodeVarInt, H, CodeComma, CodeInt, 0, CodeComma, CodeInt, 9, CodeEnd,
        CodeEnd}},
      {"setCaption(s)", {0x2EFC, CodeVarText, S, CodeEnd}},
      {"g = h + msgBox(s)", {CodeVarInt, G, OpAssign, CodeVarInt, H, OpAdd, 0x2EFF, CodeVarText, S, CodeEnd}},
      {"g = absOf(msgBox(s))", {CodeVarInt, G, OpAssign, 0x23FD, 0x2EFF, CodeVarText, S, CodeEnd, CodeEnd}},
      {"setCaption(msgBox(s))", {0x2EFC, 0x2EFF, CodeVarText, S, CodeEnd}},
      {"logPrint()", {0x2EFD, CodeEnd}},
      {"g = tickCount + 1", {CodeVarInt, G, OpAssign, 0x25FC, OpAdd, CodeInt, 1, CodeEnd}},
      {"g = argCount()", {CodeVarInt, G, OpAssign, 0x25FD, CodeEnd}},
      {"g = setparam('X, 1)", {CodeVarInt, G, OpAssign, 0x4FF2, CodeInt, 0x25, CodeComma, CodeInt, 1, CodeEnd}},
      {"g = setparam.read('X)", {CodeVarInt, G, OpAssign, 0x4FF9, CodeInt, 0x25, CodeEnd}},
      {"g = strCtrl('SETMEM, &m)",
       {CodeVarInt, G, OpAssign, 0x24FD, CodeLong, 0x5530, 0xA18A, CodeComma, OpRef, CodeVarBlock, M, CodeEnd}},
      {"msgBox(s `` \"x\")", {0x2EFF, CodeVarText, S, CodeSequence, CodeMsg, 0, CodeEnd}},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(words(body(c.source)), words(c.expected)) << c.source;
}

TEST(QmasmExpressions, FunctionLiteralsAndScriptCalls) {
  struct CallCase {
    const char* source;
    const char* callee;  // its position replaces the word 0xC0DE below
    Words expected;
  };
  // Positions of script functions are only known after assembly, so this placeholder word is
  // replaced by the callee's position read from the listing.
  constexpr uint16_t P = 0xC0DE;
  const CallCase cases[] = {
      {"g = funcRef(@two) + 1", "two", {CodeVarInt, G, OpAssign, 0x2AFD, CodeCallExpr, 0, P, OpAdd, CodeInt, 1, CodeEnd}},
      {"qcall(1, @two)", "two", {0x2AFC, CodeInt, 1, CodeComma, CodeCallExpr, 0, P, CodeEnd}},
      {"makeObject(@other.far, 1)", "", {0x4FF5, CodeCallExpr, 1, 0, CodeComma, CodeInt, 1, CodeEnd}},
      // inside expressions "CF": a call with arguments consumes its ": ", one without leaves it
      {"g = two(1, h) * 2", "two",
       {CodeVarInt, G, OpAssign, CodeCallExpr, 0, P, CodeInt, 1, CodeComma, CodeVarInt, H, CodeEnd, OpMul, CodeInt, 2,
        CodeEnd}},
      {"g = 2 * one()", "one", {CodeVarInt, G, OpAssign, CodeInt, 2, OpMul, CodeCallExpr, 0, P, CodeEnd}},
      // statements: "CL" in the own module, "CA" across modules
      {"two(1, 2)", "two", {CodeCallLocal, P, CodeInt, 1, CodeComma, CodeInt, 2, CodeEnd}},
      {"one()", "one", {CodeCallLocal, P, CodeEnd}},
      {"other.far(g)", "", {CodeCall, 1, 0, CodeVarInt, G, CodeEnd}},
      {"quick 5(g, 1)", "", {0x0501, CodeVarInt, G, CodeComma, CodeInt, 1, CodeEnd}},
      {"quick 0", "", {0x0001, CodeEnd}},
      {"callmodule \"other\"", "", {CodeCallModule, CodeMsg, 0, CodeEnd}},
      {"sys 'QUIT, 1", "", {CodeSys, CodeLong, 0xC8EE, 0x0020, CodeComma, CodeInt, 1, CodeEnd}},
  };
  for (const CallCase& c : cases) {
    Words expected = c.expected;
    // An empty callee means the expected words hold no position, as with cross-module calls, which
    // name module 1 and position 0 directly.
    if (*c.callee) std::replace(expected.begin(), expected.end(), P, funcPos(c.source, c.callee));
    EXPECT_EQ(words(body(c.source)), words(expected)) << c.source;
  }
}

}  // namespace
