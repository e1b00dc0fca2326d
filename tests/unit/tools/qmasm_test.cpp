// The assembler (a tool, not part of the engine library) comes with the shared test support.
#include "tools/qmasm/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "key.h"
#include "pcode.h"
#include "project.h"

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
// start() is left open by kPrelude and closed by the first line here. two and one follow in module
// main (module 0), so body() finds two's frame header as the end of start(). far is the first
// function of module other (module 1), which is why calls of other.far assemble to module 1,
// position 0.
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

// Result of one qmasmAssemble call: the success flag, the output and the error messages; the tests
// read only the first message.
struct Assembled {
  bool ok;
  QmasmOutput out;
  std::vector<std::string> errors;
};

// The default name t.qm is the prefix the refusal tests expect before each error's line number.
Assembled assemble(const std::string& text, const std::string& name = "t.qm") {
  Assembled a;
  a.ok = qmasmAssemble({{name, text}}, a.out, a.errors);
  return a;
}

// The words of the statements of start(), without its "FN" header and its closing "RT".
Words body(const std::string& statements) {
  Assembled a = assemble(std::string(kPrelude) + statements + "\n" + kEpilogue);
  EXPECT_TRUE(a.ok) << (a.errors.empty() ? "" : a.errors[0]) << "\n" << statements;
  // On failure the empty result makes the caller's comparison fail with its own message, instead
  // of reading modules that were never written.
  if (!a.ok) return {};
  const Words& code = a.out.modules[0].code;
  // The line records give a position per source line. The first record after position 0 whose word
  // is CodeFrame is the header of two(), the function right after start(); the pos > 0 test skips
  // start's own header at 0.
  size_t two = 0;
  for (const QmasmLine& l : a.out.modules[0].lines)
    if (a.out.modules[0].code[l.pos] == CodeFrame && l.pos > 0) {
      two = l.pos;
      break;
    }
  // start() is closed by its RT, the word just before two's header; the returned range leaves it
  // out.
  EXPECT_EQ(code[two - 1], CodeReturn);
  // Words 0 and 1 are start's CodeFrame and its frame size, so the statements begin at 2. For the
  // same reason, a position inside the expected words of later tests is its index in the list plus
  // 2.
  return Words(code.begin() + 2, code.begin() + long(two) - 1);
}

// Position of a function of module main, read from the listing.
uint16_t funcPos(const std::string& statements, const std::string& fname) {
  Assembled a = assemble(std::string(kPrelude) + statements + "\n" + kEpilogue);
  std::smatch match;
  // The number between position and name is the function's frame size, as
  // FrameSizesAndTheLocalArray reads it ("7 helper"). The regex accepts any size and captures the
  // four hex digits of the position.
  std::regex line("\n  ([0-9A-F]{4}) [0-9]+ " + fname + "\n");
  EXPECT_TRUE(std::regex_search(a.out.listing, match, line)) << fname;
  return uint16_t(std::stoi(match[1].str(), nullptr, 16));
}

std::string hex4(unsigned v) {
  char b[8];
  // Masking to 16 bits keeps the output at four digits, which the eight-byte buffer holds with its
  // NUL; 0xFFFB prints as "FFFB".
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Word sequences are compared as hex strings so that a failing EXPECT_EQ prints both sides
// readably; both sides get the same trailing space.
std::string words(const Words& w) {
  std::string s;
  for (uint16_t x : w) s += hex4(x) + " ";
  return s;
}

// Variable numbers from the kPrelude comment; the local i, numbered -1, appears as the 16-bit word
// 0xFFFF.
constexpr uint16_t G = 0, H = 1, F = 2, S = 3, M = 4, ARR = 5, I = 0xFFFF;

// A statement for start() and the words body() must return for it.
struct ExprCase {
  const char* source;
  Words expected;
};

// Small integers such as 5, -5 and 32767 use CodeInt with one word, so -5 becomes 0xFFFB. Larger
// ones use CodeLong with the low half first: 70000 is 0x00011170, written 0x1170 then 0x0001, and
// -2147483648 is 0x80000000, written 0x0000 then 0x8000. Floats are 32-bit IEEE values in the same
// order, so 1.5 (0x3FC00000) is 0x0000 then 0x3FC0. A text literal becomes CodeMsg with its
// message-table index, here 0.
TEST(QmasmExpressions, OperandsAndLiterals) {
  // chars puts the first character in the low byte: "CELL" gives 0x4543 then 0x4C4C, and the
  // single "X" fits CodeInt as 0x58. The key 'SETMEM packs to 0xA18A5530 (see QmasmKeys) and is
  // written low word first. In the @top case the label sits at position 2, right after start's
  // header, so the value holds module 0 in the low word and 2 in the high word.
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
  // Each case is assembled as a program of its own, and its source is streamed so that a failure
  // names it.
  for (const ExprCase& c : cases) EXPECT_EQ(words(body(c.source)), words(c.expected)) << c.source;
}

// Every binary operator, symbolic or named, is written between its operands in source order:
// target, assignment word, h, operator word, then 3. A named form such as mulB(h, 3) takes the
// same infix shape as h * 3, with no parentheses or comma. mulB and mulb are distinct words.
TEST(QmasmExpressions, EveryBinaryOperatorWord) {
  const std::pair<const char*, uint16_t> ops[] = {
      {"*", OpMul},   {"/", OpDiv},   {"%", OpMod},     {"+", OpAdd},     {"-", OpSub},     {"<<", OpShl},
      {">>", OpShr},  {"<", OpLt},    {">", OpGt},      {"<=", OpLe},     {">=", OpGe},     {"==", OpEq},
      {"!=", OpNe},   {"&", OpAnd},   {"^", OpXor},     {"|", OpOr},      {"&&", OpLogAnd}, {"||", OpLogOr},
      {"#", OpConcat}, {"##", OpConcat2}};
  for (const auto& [spelling, word] : ops) {
    Words w = body(std::string("g = h ") + spelling + " 3");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, CodeVarInt, H, word, CodeInt, 3, CodeEnd})) << spelling;
  }
  // A compound assignment takes the place of OpAssign right after the target.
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
    Words w = body(std::string("g = ") + name + "(h, 3)");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, CodeVarInt, H, word, CodeInt, 3, CodeEnd})) << name;
  }
}

// A prefix operator word comes directly before its operand.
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
  // Named conversions such as int(h) or tagof(h) keep the prefix shape, and their parentheses are
  // dropped.
  for (const auto& [name, word] : conversions) {
    Words w = body(std::string("g = ") + name + "(h)");
    EXPECT_EQ(words(w), words({CodeVarInt, G, OpAssign, word, CodeVarInt, H, CodeEnd})) << name;
  }
  // ++ and -- stand as statements here: the operator word comes first, then the variable and the
  // statement's CodeEnd. They take float variables as well as int.
  EXPECT_EQ(words(body("++g")), words({OpInc, CodeVarInt, G, CodeEnd}));
  EXPECT_EQ(words(body("--f")), words({OpDec, CodeVarFloat, F, CodeEnd}));
  // & applied to an indexed element keeps the whole index group, CodeIndex through CodeComma,
  // after OpRef.
  EXPECT_EQ(words(body("g = &arr[1]")),
            words({CodeVarInt, G, OpAssign, OpRef, CodeVarInt, ARR, CodeIndex, CodeInt, 1, CodeComma, CodeEnd}));
}

// The engine applies operators in source order by priority, left to right at equal priority,
// and a prefix operator only before one of higher priority; parentheses keep the meaning.
TEST(QmasmExpressions, ParenthesesFollowTheEnginesPriorities) {
  // Expressions are written in source order, and parentheses are added only where the engine's
  // order would differ. h + 2 * 3 and h - 2 - 3 pass unchanged. The inner assignment gets
  // parentheses in g = h = 1 and in g += h |= 1, but not in g |= h += 1. Unary minus has no word:
  // -h * 2 becomes (0 - h) * 2. ~!h needs no parentheses, while !~h wraps ~h.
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
  // absOf's list ends with its own CodeEnd and the expression goes on, so the statement adds a
  // second one; clamp also ends with two. setCaption and msgBox leave their end to the statement,
  // which then has one CodeEnd for both. In absOf(msgBox(s)) the inner list shares absOf's end,
  // giving two in all. tickCount has no list and is the bare word. A one-word key such as 'X
  // appears as CodeInt.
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
      // a sub-command family may consume its ": " or leave it: the statement gets one more ": "
      {"g = strCtrl('SETMEM, &m)",
       {CodeVarInt, G, OpAssign, 0x24FD, CodeLong, 0x5530, 0xA18A, CodeComma, OpRef, CodeVarBlock, M, CodeEnd,
        CodeEnd}},
      {"setCaption(inputCtrl(1))", {0x2EFC, 0x4DFF, CodeInt, 1, CodeEnd, CodeEnd}},
      {"sys 'X, fileCtrl('X)", {CodeSys, CodeInt, 0x25, CodeComma, 0x66FF, CodeInt, 0x25, CodeEnd, CodeEnd}},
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
  constexpr uint16_t P = 0xC0DE;
  // Statement calls use CodeCallLocal with a position in their own module, and CodeCall with
  // module then position across modules. quick n puts the slot in the high byte over a low byte of
  // 1, so slot 5 gives 0x0501 and slot 0 gives 0x0001.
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
      {"two(1, strCtrl('X))", "two", {CodeCallLocal, P, CodeInt, 1, CodeComma, 0x24FD, CodeInt, 0x25, CodeEnd, CodeEnd}},
      {"one()", "one", {CodeCallLocal, P, CodeEnd}},
      {"other.far(g)", "", {CodeCall, 1, 0, CodeVarInt, G, CodeEnd}},
      {"quick 5(g, 1)", "", {0x0501, CodeVarInt, G, CodeComma, CodeInt, 1, CodeEnd}},
      {"quick 0", "", {0x0001, CodeEnd}},
      {"callmodule \"other\"", "", {CodeCallModule, CodeMsg, 0, CodeEnd}},
      {"sys 'QUIT, 1", "", {CodeSys, CodeLong, 0xC8EE, 0x0020, CodeComma, CodeInt, 1, CodeEnd}},
      // a bare function literal is a whole argument of sys, as of a built-in
      {"sys 'THREAD, m, @two, 1", "two",
       {CodeSys, CodeLong, 0xB929, 0x69F7, CodeComma, CodeVarBlock, M, CodeComma, CodeCallExpr, 0, P, CodeComma,
        CodeInt, 1, CodeEnd}},
  };
  for (const CallCase& c : cases) {
    Words expected = c.expected;
    // An empty callee marks a case whose words hold no 0xC0DE, so the extra assembly is skipped.
    if (*c.callee) std::replace(expected.begin(), expected.end(), P, funcPos(c.source, c.callee));
    EXPECT_EQ(words(body(c.source)), words(expected)) << c.source;
  }
}


// Jump fields hold absolute module positions, so a field equals an index in the expected list plus
// 2. In the while case the loop word at 2 points to 7, the CodeBlockOpen at index 5. That opener
// points to 17, its CodeBlockClose at index 15, which points back to 7. The for loop's fields 12,
// 18 and 22 are the starts of its condition, its step and its body block. break and continue carry
// 2, the loop's own position.
TEST(QmasmStatements, BlocksAndLoopsCarryTheirEnds) {
  // else if is an else whose block holds a nested if, so the last CodeBlockClose pairs with the
  // CodeBlockOpen at 12, right after the first CodeElse. Labels write no words: back sits at 2,
  // goto back is module 0, position 2, and jump @back takes its target as a CodeLong expression.
  // Inside the switch, CodeBreakSwitch carries 9, the switch's position, while continue still
  // carries 2.
  const ExprCase cases[] = {
      {"while (g) {\n g -= 1\n}",
       {CodeWhile, 7, CodeVarInt, G, CodeEnd, CodeBlockOpen, 17, CodeVarInt, G, OpSubAssign, CodeInt, 1, CodeEnd,
        CodeEndLoop, CodeEnd, CodeBlockClose, 7}},
      {"for (i = 0; i < 3; ++i) {\n break\n}",
       {CodeFor, 12, 18, 22, CodeVarInt, I, OpAssign, CodeInt, 0, CodeEnd, CodeVarInt, I, OpLt, CodeInt, 3, CodeEnd,
        OpInc, CodeVarInt, I, CodeEnd, CodeBlockOpen, 28, CodeBreak, 2, CodeEndLoop, CodeEnd, CodeBlockClose, 22}},
      {"for (;;) {\n continue\n}",
       {CodeFor, 7, 8, 9, CodeEnd, CodeEnd, CodeEnd, CodeBlockOpen, 15, CodeContinue, 2, CodeEndLoop, CodeEnd,
        CodeBlockClose, 9}},
      {"if (g) {\n exit\n} else if (h) {\n return\n} else {\n return 1\n}",
       {CodeIf, CodeVarInt, G, CodeEnd, CodeBlockOpen, 9, CodeExit, CodeBlockClose, 6,
        CodeElse, CodeBlockOpen, 32,
        CodeIf, CodeVarInt, H, CodeEnd, CodeBlockOpen, 21, CodeReturn, CodeBlockClose, 18,
        CodeElse, CodeBlockOpen, 30, CodeReturnValue, CodeInt, 1, CodeEnd, CodeBlockClose, 24,
        CodeBlockClose, 12}},
      {"{\n g = 1\n}", {CodeBlockOpen, 10, CodeVarInt, G, OpAssign, CodeInt, 1, CodeEnd, CodeBlockClose, 2}},
      {"back:\ngoto back\ntransfer other.far\njump @back\ng = 0",
       {CodeGoto, 0, 2, CodeTransfer, 1, 0, CodeGotoLabel, CodeLong, 0, 2, CodeEnd, CodeVarInt, G, OpAssign, CodeInt,
        0, CodeEnd}},
      // break leaves the innermost loop or switch; continue always goes to the loop
      {"while (1) {\n switch (g) {\n case 1:\n break\n continue\n }\n}",
       {CodeWhile, 7, CodeInt, 1, CodeEnd, CodeBlockOpen, 25,
        CodeSwitch, 18, CodeVarInt, G, CodeEnd, CodeBreakSwitch, 9, CodeContinue, 2,
        CodeEndSwitch, 1, 14, 1, 0,
        CodeEndLoop, CodeEnd, CodeBlockClose, 7}},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(words(body(c.source)), words(c.expected)) << c.source;
}

// The case table follows the case region: [x] [n] then {target, value low, value high};
// the default entry has target 0 and its position in the next word.
TEST(QmasmStatements, SwitchTable) {
  // The switch at 2 points to 21, its CodeEndSwitch, and the table there counts 3 entries. Case 3
  // jumps to 7 (h = 1). Case -1 jumps to 21 because its region is empty and ends there. The
  // default entry comes last, with target 0 and its position 15 (h = 2), although default stands
  // before case -1 in the source. Case values take two words, low first, so -1 is 0xFFFF 0xFFFF.
  Words w = body("switch (g) {\ncase 3:\n h = 1\n break\ndefault:\n h = 2\ncase -1:\n}");
  EXPECT_EQ(words(w), words({CodeSwitch, 21, CodeVarInt, G, CodeEnd,
                             CodeVarInt, H, OpAssign, CodeInt, 1, CodeEnd, CodeBreakSwitch, 2,
                             CodeVarInt, H, OpAssign, CodeInt, 2, CodeEnd,
                             CodeEndSwitch, 3, 7, 3, 0, 21, 0xFFFF, 0xFFFF, 0, 15, 0}));
  // keys as case values
  Words k = body("switch (g) {\ncase 'SETMEM:\ncase chars\"CELL\":\n}");
  // Both cases are empty, so both targets are the CodeEndSwitch at 7; key and chars values fill
  // both value words.
  EXPECT_EQ(words(k), words({CodeSwitch, 7, CodeVarInt, G, CodeEnd, CodeEndSwitch, 2, 7, 0x5530, 0xA18A, 7, 0x4543,
                             0x4C4C}));
}

TEST(QmasmStatements, FrameSizesAndTheLocalArray) {
  Assembled a = assemble(
      "module main\n"
      "func start() {\n"
      "    local int a\n"
      "    local text t[3]\n"
      "    t[1] = \"x\"\n"
      "    helper(a)\n"
      "}\n"
      "func helper(int x) {\n"
      "    local float y[5], z\n"
      "    z = leaf()\n"
      "}\n"
      "func leaf() {\n"
      "    local int q\n"
      "    return q\n"
      "}\n"
      "func alone(int p, int r) {\n"
      "    alone(p, r)\n"
      "}\n");
  ASSERT_TRUE(a.ok) << a.errors[0];
  const Words& c = a.out.modules[0].code;
  // Every function starts with CodeFrame followed by its frame size in cells.
  EXPECT_EQ(c[0], CodeFrame);
  EXPECT_EQ(c[1], 4);  // a, t[3]
  // t is local -2, its element 1 is reached by indexing
  EXPECT_EQ(words(Words(c.begin() + 2, c.begin() + 11)),
            words({CodeVarText, 0xFFFE, CodeIndex, CodeInt, 1, CodeComma, OpAssign, CodeMsg, 0}));
  std::smatch m;
  // helper's position comes from its listing line, whose middle number is the frame size that c[hp
  // + 1] must also hold.
  std::regex helper("\n  ([0-9A-F]{4}) 7 helper\n");
  ASSERT_TRUE(std::regex_search(a.out.listing, m, helper)) << a.out.listing;
  uint16_t hp = uint16_t(std::stoi(m[1].str(), nullptr, 16));
  EXPECT_EQ(c[hp], CodeFrame);
  EXPECT_EQ(c[hp + 1], 7);  // x, y[5], z
  EXPECT_NE(a.out.listing.find(" 1 leaf\n"), std::string::npos);
  // start -> helper -> leaf: 4 + 7 + 1 cells; the recursive alone() counts once (2)
  EXPECT_EQ(a.out.localCount, 12);

  // The locals directive gives 40, where the single frame would need only 1.
  Assembled b = assemble("locals 40\nmodule main\nfunc start() {\n local int a\n}\n");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.out.localCount, 40);
}

// Text i of a module's message table the way the engine finds it: n words, then offsets.
std::string messageText(const std::vector<uint8_t>& file, size_t i) {
  // Words are little-endian byte pairs. Word 0 is the code length, so the table starts after it
  // and the code, at 1 + length. There the count n is followed by the offsets of texts 1 to n-1;
  // text 0 has offset 0, and the texts begin n words into the table. Below, n is 3 and the offsets
  // are 1 and 4, so text 2 starts at table + 3 + 4.
  auto word = [&](size_t w) { return uint16_t(file[2 * w] | (file[2 * w + 1] << 8)); };
  size_t table = 1 + word(0);
  size_t n = word(table);
  size_t start = table + n + (i == 0 ? 0 : word(table + i));
  std::string text;
  // Reads bytes from twice the text's word index up to the terminating NUL.
  for (size_t b = 2 * start; file[b]; ++b) text += char(file[b]);
  return text;
}

TEST(QmasmFiles, ModuleFileWithItsMessageTableInShiftJis) {
  Assembled a = assemble(
      "module main\n"
      "func start() {\n"
      "    local text s\n"
      "    s = \"A\"\n"
      "    s = \"日本\"\n"
      "    s = \"xyz\\n\\\"q\\\"\"\n"
      "    s = \"A\"\n"
      "}\n");
  ASSERT_TRUE(a.ok) << a.errors[0];
  const QmasmModule& m = a.out.modules[0];
  ASSERT_EQ(m.texts.size(), 3u);  // the repeated text is stored once
  // The encoded bytes the second text must be stored as.
  const std::string nihon = "\x93\xfa\x96\x7b";
  EXPECT_EQ(m.texts[1], nihon);
  const std::vector<uint8_t>& f = m.file;
  // The file begins with the code length, then the code words, each low byte first.
  EXPECT_EQ(f[0] | (f[1] << 8), int(m.code.size()));
  for (size_t k = 0; k < m.code.size(); ++k) EXPECT_EQ(f[2 + 2 * k] | (f[3 + 2 * k] << 8), m.code[k]) << k;
  EXPECT_EQ(messageText(f, 0), "A");
  EXPECT_EQ(messageText(f, 1), nihon);
  EXPECT_EQ(messageText(f, 2), "xyz\n\"q\"");
  // n = 3, offsets 1 and 4 words, texts padded to whole words
  size_t table = 2 + 2 * m.code.size();
  // "A" and its NUL fill one word. The second text's four bytes plus NUL take three words with one
  // padding zero. The escaped third text decodes to seven bytes plus NUL, exactly four words with
  // no padding.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(table), f.end()),
            (std::vector<uint8_t>{3, 0, 1, 0, 4, 0, 'A', 0, 0x93, 0xFA, 0x96, 0x7B, 0, 0, 'x', 'y', 'z', '\n', '"',
                                  'q', '"', 0}));
  // both statements s = "A" (at 2 and 20) refer to text 0
  EXPECT_EQ(words(Words(m.code.begin() + 2, m.code.begin() + 8)),
            words({CodeVarText, 0xFFFF, OpAssign, CodeMsg, 0, CodeEnd}));
  // The last statement sits at 20: start's header takes 2 words and each of the three statements
  // before it takes 6.
  EXPECT_EQ(words(Words(m.code.begin() + 20, m.code.begin() + 26)),
            words({CodeVarText, 0xFFFF, OpAssign, CodeMsg, 0, CodeEnd}));
}

TEST(QmasmFiles, ProjectFile) {
  Assembled a = assemble(
      "initial second\n"
      "global int a, b[10]\n"
      "global text t\n"
      "module first\n"
      "func f() {\n"
      "    local int x, y\n"
      "}\n"
      "module second\n"
      "func g() {\n"
      "}\n");
  ASSERT_TRUE(a.ok) << a.errors[0];
  const std::vector<uint8_t>& p = a.out.projectInfo;
  // The project file is the header followed by one ModuleEntry per module, and nothing else.
  ASSERT_EQ(p.size(), kProjectHeaderSize + 2 * sizeof(ModuleEntry));
  ProjectInfo head;
  std::memcpy(&head, p.data(), kProjectHeaderSize);
  // a, the ten cells of b and t make 12 globals; f's x and y make the 2 locals.
  EXPECT_EQ(head.globalCount, 12);
  EXPECT_EQ(head.localCount, 2);
  EXPECT_EQ(head.moduleCount, 2);
  EXPECT_STREQ(head.initialModule, "second");
  ModuleEntry e[2];
  std::memcpy(e, p.data() + kProjectHeaderSize, sizeof e);
  EXPECT_STREQ(e[0].name, "first");
  EXPECT_STREQ(e[1].name, "second");
  EXPECT_EQ(e[0].code, 0u);
  EXPECT_EQ(e[1].code, 0u);
  EXPECT_EQ(a.out.modules[1].name, "second");
  // An empty function assembles to its header with frame size 0, then its RT.
  EXPECT_EQ(words(a.out.modules[1].code), words({CodeFrame, 0, CodeReturn}));
  // without 'initial' the first module starts the game
  Assembled b = assemble("module only\nfunc f() {\n}\n");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.out.initialModule, "only");
}

TEST(QmasmKeys, PackedSelectorsRoundTrip) {
  uint32_t v = 0;
  ASSERT_TRUE(packKey("SETMEM", v));
  EXPECT_EQ(v, 0xA18A5530u);
  ASSERT_TRUE(packKey("GETMEM", v));
  EXPECT_EQ(v, 0xA18A5524u);
  // codeToName undoes the packing for one to six characters drawn from capitals, digits and the
  // punctuation shown.
  for (const char* key : {"A", "X", "Z", "SETMEM", "?@./09", "ZZZZZZ", "A1.B/C", "9", "QUIT"}) {
    ASSERT_TRUE(packKey(key, v)) << key;
    EXPECT_STREQ(codeToName(v), key);
  }
  // An empty key, seven characters, lowercase, '-' and a space are all refused.
  for (const char* bad : {"", "ABCDEFG", "abc", "A-B", "A B"}) EXPECT_FALSE(packKey(bad, v)) << bad;
}

struct RefusalCase {
  const char* statements;  // the body of start() from line 9 on
  int line;
  const char* message;
};

TEST(QmasmRefusals, ErrorsNameFileLineAndCause) {
  const RefusalCase cases[] = {
      {"g = nosuch", 9, "unknown name 'nosuch'"},
      {"}", 10, "'}' without an open block"},
      // the block takes the function's "}", so the next function seems to lie inside
      {"if (g) {\n g = 1", 12, "a function cannot be defined inside another"},
      {"break", 9, "'break' outside a loop or switch"},
      {"switch (g) {\ncase 1:\n continue\n}", 11, "'continue' outside a loop"},
      {"case 1:", 9, "stands only at the top level of a switch body"},
      {"switch (g) {\ncase 1:\n if (h) {\ncase 2:\n }\n}", 12, "stands only at the top level of a switch body"},
      {"switch (g) {\ncase 1:\ncase 1:\n}", 11, "case 1 appears twice"},
      {"switch (g) {\ndefault:\ndefault:\n}", 11, "one 'default' only"},
      {"switch (g) {\n g = 1\ncase 1:\n}", 10, "before the first 'case' never runs"},
      {"g = msgBox(s) + 1", 9, "must be the last operand"},
      {"g = (msgBox(s)) + 1", 9, "must be the last operand"},
      {"g = -msgBox(s) * 2", 9, "cannot stand inside parentheses"},
      {"g = arr[msgBox(s)]", 9, "cannot end an index"},
      {"cellLoad(msgBox(s), s)", 9, "cannot end an argument that another follows"},
      {"g = one() + 1", 9, "must be the last operand"},
      {"g = msgBox(s) `` 1", 9, "cannot stand before '``'"},
      {"if (strCtrl('X, s)) {\n}", 9, "a call of a sub-command family"},
      {"while (fileCtrl('X)) {\n}", 9, "a call of a sub-command family"},
      {"for (g = 0; g < 1; g = inputCtrl(1)) {\n}", 9, "a call of a sub-command family"},
      {"g = absOf(strCtrl('X, s))", 9, "a call of a sub-command family"},
      {"g = two(1, strCtrl('X, s))", 9, "a call of a sub-command family"},
      {"g = strCtrl('X, s) + 1", 9, "must be the last operand"},
      {"g = @two + 1", 9, "a function literal stands only as a whole argument of a built-in"},
      {"two(@one)", 9, "a function literal stands only as a whole argument of a built-in"},
      {"g++", 9, "'++' is a prefix operator"},
      {"s += \"x\"", 9, "'+=' needs an int or float variable"},
      {"g + 1 = 2", 9, "the left side of '=' must be a variable"},
      {"++s", 9, "'++' needs an int or float variable"},
      {"&(g + 1)", 9, "'&' makes the reference number of a variable only"},
      {"g = absOf(1, 2)", 9, "absOf takes 1 arguments, not 2"},
      {"g = clamp(1)", 9, "clamp takes 3 arguments, not 1"},
      {"g = tickCount(1)", 9, "tickCount takes no arguments"},
      {"g = msgBox", 9, "msgBox needs an argument list"},
      {"g = funcRef(g)", 9, "funcRef takes a function literal"},
      {"g = arr[4]", 9, "index 4 is outside 'arr' (4 cells)"},
      {"g = arr[-1]", 9, "index -1 is outside 'arr'"},
      {"goto nowhere", 9, "unknown label or function 'nowhere' in module main"},
      {"goto nomod.x", 9, "unknown module 'nomod'"},
      {"s = \"\xF0\x9F\x98\x80\"", 9, "Shift-JIS cannot store"},
      {"s = \"a\\q\"", 9, "unknown escape '\\q'"},
      {"s = \"open", 9, "text without its closing"},
      {"two(1, 2, 3)", 9, "function 'two' takes 2 arguments, not 3"},
      {"local int g2, g2", 9, "local 'g2' is declared twice"},
      {"local int while", 9, "'while' is a reserved name"},
      {"local int x[0]", 9, "an array size is a positive number"},
      {"g = 4294967296", 9, "does not fit 32 bits"},
      {"g = 'abc", 9, "keys are spelled with"},
      {"g = 'ABCDEFG", 9, "one to six characters"},
      {"g = chars\"TOOLONG\"", 9, "one to four characters"},
      {"g = 1 $ 2", 9, "unexpected character '$'"},
      {"if (g) {\n} else {\n} else {\n}", 11, "'else' follows only the block of an 'if'"},
      {"while (g)", 9, "the line must end with '{'"},
      {"quick 256", 9, "slot 0 to 255"},
      {"func inner() {\n}", 9, "cannot be defined inside another"},
      {"g = 1 2", 9, "unexpected '2'"},
      {"g = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
       "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
       "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((1", 9, "nested deeper than 256 levels"},
  };
  // Each case is a complete program; its first error must begin with t.qm:line: and contain the
  // message.
  for (const RefusalCase& c : cases) {
    Assembled a = assemble(std::string(kPrelude) + c.statements + "\n" + kEpilogue);
    EXPECT_FALSE(a.ok) << c.statements;
    ASSERT_FALSE(a.errors.empty()) << c.statements;
    std::string expect = "t.qm:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(a.errors[0].substr(0, expect.size()), expect) << c.statements << " -> " << a.errors[0];
    EXPECT_NE(a.errors[0].find(c.message), std::string::npos) << c.statements << " -> " << a.errors[0];
    // nothing to write
    EXPECT_TRUE(a.out.projectInfo.empty());
    EXPECT_TRUE(a.out.modules.empty());
  }
}

// Each "(" level keeps a "+" and a "(" on the evaluator's operator stack of 127 entries.
TEST(QmasmRefusals, ExpressionsBeyondTheEvaluatorsStacks) {
  // Builds g = 1 + (1 + (1 ... with the given number of open parentheses, all closed together at
  // the end.
  auto nested = [](int levels) {
    std::string e = "g = 1";
    for (int k = 0; k < levels; ++k) e += " + (1";
    return e + std::string(size_t(levels), ')');
  };
  Assembled fits = assemble(std::string(kPrelude) + nested(63) + "\n" + kEpilogue);
  EXPECT_TRUE(fits.ok) << (fits.errors.empty() ? "" : fits.errors[0]);
  Assembled over = assemble(std::string(kPrelude) + nested(64) + "\n" + kEpilogue);
  ASSERT_FALSE(over.ok);
  EXPECT_EQ(over.errors[0].substr(0, 7), "t.qm:9:");
  EXPECT_NE(over.errors[0].find("more than 127 operators pending"), std::string::npos) << over.errors[0];
}

TEST(QmasmRefusals, ProjectLevelErrors) {
  // These are whole programs without kPrelude, so line numbers count from their own first line.
  // Messages that carry no location are matched by their text alone.
  const std::pair<const char*, const char*> cases[] = {
      {"func f() {\n}\n", "t.qm:1: a function must follow a 'module' directive"},
      {"module m\nmodule m\n", "t.qm:2: module 'm' is defined twice"},
      {"module abcdefghijklmnopqrstuvwxyz\n", "module name 'abcdefghijklmnopqrstuvwxyz' must be 1 to 23"},
      {"initial nothere\nmodule m\nfunc f() {\n}\n", "t.qm:1: initial module 'nothere' is not defined"},
      {"module m\nfunc f() {\n}\nfunc f() {\n}\n", "t.qm:4: function 'f' is defined twice"},
      {"global int a\nglobal float a\n", "t.qm:2: global 'a' is declared twice"},
      {"module m\nfunc f() {\n", "the last function is not closed"},
      {"module m\ng = 1\n", "t.qm:2: expected a directive"},
      {"module m\nfunc absOf() {\n}\n", "'absOf' is a reserved name"},
      {"module m\nfunc f(int a, int a) {\n}\n", "parameter 'a' is named twice"},
      {"", "no module is defined"},
  };
  for (const auto& [source, message] : cases) {
    Assembled a = assemble(source);
    EXPECT_FALSE(a.ok) << source;
    ASSERT_FALSE(a.errors.empty()) << source;
    EXPECT_NE(a.errors[0].find(message), std::string::npos) << source << " -> " << a.errors[0];
  }
}

TEST(QmasmListing, EveryPositionMapsToItsSourceLine) {
  Assembled a = assemble(
      "module main\n"
      "func start() {\n"
      "    local int i\n"
      "    i = 1\n"
      "    while (i < 3) {\n"
      "        ++i\n"
      "    }\n"
      "}\n");
  ASSERT_TRUE(a.ok);
  const std::vector<QmasmLine>& lines = a.out.modules[0].lines;
  // FN at 0 (line 2), i = 1 at 2 (line 4), while at 8 (line 5), ++i at 18 (line 6), EP and "}" at 22
  // (line 7), the closing RT at 26 (line 8)
  std::vector<std::pair<int, int>> got;
  for (const QmasmLine& l : lines) got.push_back({l.pos, l.line});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 2}, {2, 4}, {8, 5}, {18, 6}, {22, 7}, {26, 8}}));
  // A listing line shows the position, the words written for that source line, then file:line and
  // the source. The while at 8 writes eight words, so its body field 0010 is position 16, where
  // the block's opening word stands.
  EXPECT_NE(a.out.listing.find("0008: 4857 0010 6924 FFFF 003C 6923 0003 203A t.qm:5      while (i < 3) {"),
            std::string::npos)
      << a.out.listing;
  // Position 26 prints in hex as 001A.
  EXPECT_NE(a.out.listing.find("001A: 5452"), std::string::npos) << a.out.listing;
}


// The example in tools/qmasm/README.md assembles as the README describes it.
TEST(QmasmListing, ReadmeExampleAssembles) {
  std::string here = __FILE__;
  // The README is found by cutting the path in __FILE__ at tests/unit/tools/, so __FILE__ must
  // hold that part of the path.
  std::string readmePath = here.substr(0, here.rfind("tests/unit/tools/")) + "tools/qmasm/README.md";
  std::ifstream in(readmePath);
  ASSERT_TRUE(in) << readmePath;
  std::stringstream text;
  text << in.rdbuf();
  std::string readme = text.str();
  // The example is the fenced block that begins with the line // hello.qm; adding 4 skips the
  // fence and its newline, so that comment line is part of the source.
  size_t start = readme.find("```\n// hello.qm");
  ASSERT_NE(start, std::string::npos);
  start += 4;
  // The example ends at the next fence.
  std::string example = readme.substr(start, readme.find("```", start) - start);
  Assembled a = assemble(example, "hello.qm");
  ASSERT_TRUE(a.ok) << a.errors[0];
  // These are the counts the README gives for its example.
  EXPECT_EQ(a.out.globalCount, 4);
  EXPECT_EQ(a.out.localCount, 2);
  ASSERT_EQ(a.out.modules.size(), 2u);
  EXPECT_EQ(a.out.modules[1].name, "farewell");
  EXPECT_EQ(a.out.initialModule, "main");
}


// Code the engine would run off, as the verifier of finished code sees it.
TEST(QmasmVerify, RefusesCodeTheEngineWouldRunOff) {
  const uint16_t E = CodeEnd;
  struct VerifyCase {
    const char* what;
    Words code;
    int pos;
    const char* message;
  };
  // Each case is module 0, checked together with other as module 1, which has 3 words; pos is the
  // word where the problem is reported. For instance the goto to 9 points past the 6 words of its
  // own module, and CodeCallExpr 1, 7 points past the 3 words of module 1.
  const VerifyCase cases[] = {
      {"goto past the end", {CodeFrame, 0, CodeGoto, 0, 9, CodeReturn}, 2, "position 9 lies outside module 0"},
      {"call into a missing module", {CodeFrame, 0, CodeCall, 3, 0, E}, 2, "module 3 does not exist"},
      {"local call past the end", {CodeFrame, 0, CodeCallLocal, 40, E}, 2, "position 40 lies outside module 0"},
      {"call of a function past the end of another module", {CodeInt, 1, CodeCallExpr, 1, 7, E}, 2,
       "position 7 lies outside module 1"},
      {"block end on another word", {CodeBlockOpen, 4, CodeExit, CodeExit, CodeExit, CodeBlockClose, 0}, 0,
       "is not its '}'"},
      {"block end past the module", {CodeBlockOpen, 30, CodeExit}, 0, "is not its '}'"},
      {"statements run past the block end", {CodeBlockOpen, 3, CodeBreak, CodeBlockClose, 0}, 0,
       "run past its '}'"},
      {"a '}' without its '{'", {CodeExit, CodeBlockClose, 0}, 1, "'}' without its '{'"},
      {"an expression without its end", {CodeIf, CodeInt, 1, CodeInt}, 4, "runs off the end of the module"},
      {"a loop body field off its body", {CodeWhile, 9, CodeInt, 1, E, CodeBlockOpen, 9, CodeEndLoop, E,
                                          CodeBlockClose, 5}, 1, "body field"},
      {"a loop body that is no block", {CodeWhile, 5, CodeInt, 1, E, CodeExit}, 1, "must be a block"},
      {"a for field off its condition", {CodeFor, 8, 8, 9, E, E, E, CodeBlockOpen, 13, CodeEndLoop, E,
                                          CodeBlockClose, 7}, 1, "condition field"},
      {"a case target before the case region",
       {CodeSwitch, 6, CodeInt, 1, E, CodeExit, CodeEndSwitch, 1, 2, 1, 0}, 8, "lies outside the case region 5..6"},
      {"a default target after the case table",
       {CodeSwitch, 6, CodeInt, 1, E, CodeExit, CodeEndSwitch, 1, 0, 11, 0}, 8, "lies outside the case region"},
      {"a case table off the end", {CodeSwitch, 6, CodeInt, 1, E, CodeExit, CodeEndSwitch, 5, 5, 1, 0}, 6,
       "runs off the end of the module"},
      {"a case table before the selector ends", {CodeSwitch, 2, CodeInt, 1, E, CodeEndSwitch, 0}, 1,
       "outside the module or before the cases"},
      {"a quick call inside an expression", {CodeVarInt, 0, OpAssign, 0x0301, E}, 3, "quick call inside an expression"},
      {"a statement word inside an expression", {CodeVarInt, 0, OpAssign, CodeIf, E}, 3, "no part of an expression"},
      {"funcRef without its literal", {CodeVarInt, 0, OpAssign, 0x2AFD, CodeInt, 1, E}, 4, "funcRef without"},
      {"a stray else", {CodeElse, CodeExit}, 0, "'EL' without its 'IF'"},
      {"a sys function literal past the end", {CodeSys, CodeInt, 1, CodeComma, CodeCallExpr, 0, 40, CodeEnd}, 4,
       "position 40 lies outside module 0"},
  };
  // the evaluator's stacks hold 127 operands and 127 operators
  Words operands;
  // 128 CodeInt operands make 256 words. The problem is reported at 254, the CodeInt of the 128th
  // operand, one past the 127 the stacks hold.
  for (int k = 0; k < 128; ++k) operands.insert(operands.end(), {CodeInt, 1});
  operands.push_back(CodeEnd);
  std::vector<QmasmProblem> stackProblems;
  EXPECT_FALSE(qmasmVerify({operands, {CodeExit}}, stackProblems));
  ASSERT_EQ(stackProblems.size(), 1u);
  EXPECT_EQ(stackProblems[0].pos, 254);
  EXPECT_NE(stackProblems[0].message.find("more than 127 operands"), std::string::npos);
  // Erasing the two words before CodeEnd removes one operand, leaving 127, which is accepted.
  operands.erase(operands.end() - 3, operands.end() - 1);
  stackProblems.clear();
  EXPECT_TRUE(qmasmVerify({operands, {CodeExit}}, stackProblems));

  // 10000 CodeIndex words, with no CodeComma to close them, each open one more level.
  Words deep(10000, CodeIndex);
  deep.insert(deep.begin(), {CodeVarInt, 0});
  const Words other = {CodeFrame, 0, CodeReturn};
  std::vector<QmasmProblem> deepProblems;
  EXPECT_FALSE(qmasmVerify({deep, other}, deepProblems));
  ASSERT_EQ(deepProblems.size(), 1u);
  EXPECT_NE(deepProblems[0].message.find("nests deeper"), std::string::npos) << deepProblems[0].message;
  // Each case must give exactly one problem, in module 0, at the expected word.
  for (const VerifyCase& c : cases) {
    std::vector<QmasmProblem> problems;
    EXPECT_FALSE(qmasmVerify({c.code, other}, problems)) << c.what;
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0].module, 0) << c.what;
    EXPECT_EQ(problems[0].pos, c.pos) << c.what << ": " << problems[0].message;
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << c.what << ": " << problems[0].message;
  }
}

// The program uses loops, a switch with break and continue, nested built-ins, calls within and
// across modules, and function literals; whatever the assembler writes for it must pass the
// verifier.
TEST(QmasmVerify, AcceptsWhatTheAssemblerWrites) {
  Assembled a = assemble(std::string(kPrelude) +
                         "    while (g < 10) {\n"
                         "        switch (g) {\n"
                         "        case 1:\n"
                         "            g = absOf(msgBox(s)) + two(1, 2)\n"
                         "            break\n"
                         "        default:\n"
                         "            if (h) {\n"
                         "                continue\n"
                         "            } else if (g) {\n"
                         "                makeObject(@one, funcRef(@two))\n"
                         "            }\n"
                         "        }\n"
                         "        for (i = 0; i < 2; ++i) {\n"
                         "            other.far(i)\n"
                         "        }\n"
                         "    }\n" +
                         kEpilogue);
  ASSERT_TRUE(a.ok) << a.errors[0];
  // The verifier takes the code of every module in module order.
  std::vector<std::vector<uint16_t>> codes;
  for (const QmasmModule& m : a.out.modules) codes.push_back(m.code);
  std::vector<QmasmProblem> problems;
  EXPECT_TRUE(qmasmVerify(codes, problems)) << (problems.empty() ? "" : problems[0].message);
}


// The command line: files appear only when everything assembled.
TEST(QmasmCommandLine, WritesAllFilesOrNone) {
  std::error_code ec;
  // /proc/self/exe gives the test binary's path on Linux. qmasm is looked for in bin under the
  // binary's grandparent directory, and the test is skipped when it is absent.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path qmasm = exe.parent_path().parent_path() / "bin" / "qmasm";
  if (ec || !std::filesystem::exists(qmasm)) GTEST_SKIP() << "qmasm is not built";
  // mkdtemp replaces XXXXXX in place and creates the directory, so each run gets a fresh one.
  char dirTemplate[] = "/tmp/qmasm_test_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::filesystem::path dir = dirTemplate;
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // Runs qmasm with its output directory and listing inside dir and stderr sent to dir/err;
  // std::system returns the command's status, nonzero when qmasm fails.
  auto run = [&](const std::string& args) {
    std::string cmd = qmasm.string() + " -o " + (dir / "out").string() + " -l " + (dir / "out" / "x.lst").string() +
                      " " + args + " 2> " + (dir / "err").string();
    return std::system(cmd.c_str());
  };
  std::filesystem::create_directory(dir / "out");
  std::string good = write("good.qm", "module main\nfunc start() {\n    logPrint(\"a\")\n}\n");
  std::string bad = write("bad.qm", "module extra\nfunc f() {\n    g = 1\n}\n");
  EXPECT_NE(run(good + " " + bad), 0);
  // good.qm assembled, but the failure of bad.qm still leaves out empty: no project file, module
  // file or listing.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  std::ifstream err(dir / "err");
  std::string message;
  std::getline(err, message);
  // The first error line names the file as it was given on the command line.
  EXPECT_EQ(message, bad + ":3: unknown name 'g'");

  EXPECT_EQ(run(good), 0);
  // With one module the project file is the header and one entry.
  EXPECT_EQ(std::filesystem::file_size(dir / "out" / "projectInfo"), kProjectHeaderSize + sizeof(ModuleEntry));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "main.p"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "x.lst"));
  std::filesystem::remove_all(dir);
}

}  // namespace
