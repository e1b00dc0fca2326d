// qmasm: reads the script language (README.md) and produces the project file and the module
// files. Two passes: the first collects modules, globals and function headers; the second
// parses every function body and emits its code, leaving positions that are not yet known as
// fixups, resolved when every module is done.
#include "tools/qmasm/assembler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "builtin_table.h"
#include "include/key.h"
#include "vm/builtin_bodies.h"
#include "include/pcode.h"
#include "include/project.h"
#include "platform/text_codec.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Tokens

enum TokKind { TkIdent, TkInt, TkFloat, TkString, TkPunct };

// A token's kind decides which field holds its value: TkInt fills ival, TkFloat fills fval, and
// TkString keeps its unescaped bytes in text. Number, chars"..." and key tokens keep their
// spelling in text as well, so that error messages can quote it.
struct Tok {
  TokKind kind;
  std::string text;  // identifier, punctuation, or the text of a string (UTF-8)
  int64_t ival = 0;
  float fval = 0;
};

// fail throws this. scan and generate catch it once per line, and so does the tokenizing loop of
// qmasmAssemble, so a bad line reports one error and the lines after it are still checked.
struct AsmError {
  std::string message;
};

// Never returns, so callers can use it as the last step of a branch that must produce a value.
[[noreturn]] void fail(const std::string& message) { throw AsmError{message}; }

// number counts from 1 and raw has any trailing '\r' removed. toks stays empty for a blank line, a
// comment-only line and a line that failed to tokenize, and both passes skip such lines.
struct Line {
  int number;
  std::string raw;
  std::vector<Tok> toks;
};

// These are tried before the single characters so that "<<" or "+=" is not read as two tokens.
// Every entry is exactly two characters because tokenize compares two characters at each position.
const char* const kPuncts[] = {"``", "<<", ">>", "<=", ">=", "==", "!=", "!!", "&&", "||", "++",
                               "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "##"};
// A lone '`' is not listed, so it fails as an unexpected character. Quotes, digits and letters
// never reach this list because tokenize handles them first.
constexpr std::string_view kSinglePuncts = "+-*/%<>=!~&|^#()[]{},;:.@";

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
// A key character is whatever keyDigit accepts, so the key alphabet is decided in one place.
bool isKeyChar(char c) { return keyDigit(c) >= 0; }

std::string readQuoted(const std::string& s, size_t& i) {
  // s[i] is the opening quote
  std::string out;
  ++i;
  while (true) {
    if (i >= s.size()) fail("text without its closing '\"'");
    char c = s[i++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= s.size()) fail("text without its closing '\"'");
    char e = s[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default: fail(std::string("unknown escape '\\") + e + "' in a text");
    }
  }
}

// Splits one source line, which never holds a newline. Whitespace is skipped, a "//" outside a
// string ends the line, and anything that fits no token throws.
std::vector<Tok> tokenize(const std::string& s) {
  std::vector<Tok> toks;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') break;
    if (isIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && isIdentChar(s[j])) ++j;
      std::string word = s.substr(i, j - i);
      // chars"..." becomes an integer with the first character in the lowest byte. For example,
      // chars"AB" is 0x41 | 0x42 << 8 = 0x4241. The quote must follow "chars" with no space
      // between them, or "chars" is an ordinary identifier.
      if (word == "chars" && j < s.size() && s[j] == '"') {
        std::string text = readQuoted(s, j);
        if (text.empty() || text.size() > 4) fail("chars\"...\" holds one to four characters");
        uint32_t v = 0;
        for (size_t k = 0; k < text.size(); ++k) {
          unsigned char ch = uint8_t(text[k]);
          if (ch < 0x20 || ch > 0x7E) fail("chars\"...\" holds printable ASCII characters only");
          v |= uint32_t(ch) << (8 * k);
        }
        toks.push_back({TkInt, "chars\"" + text + "\"", v, 0});
        i = j;
        continue;
      }
      toks.push_back({TkIdent, word, 0, 0});
      i = j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i;
      bool isFloat = false;
      // A bare "0x" is still taken here, and the range check below rejects it.
      if (c == '0' && j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        while (j < s.size() && isxdigit(uint8_t(s[j]))) ++j;
      } else {
        while (j < s.size() && isdigit(uint8_t(s[j]))) ++j;
        // A fraction needs a digit after the dot. So "1.x" gives the tokens 1, "." and x, and does
        // not read as a malformed float.
        if (j < s.size() && s[j] == '.' && j + 1 < s.size() && isdigit(uint8_t(s[j + 1]))) {
          isFloat = true;
          ++j;
          while (j < s.size() && isdigit(uint8_t(s[j]))) ++j;
        }
        // An 'e' counts as an exponent only when digits follow it, optionally after a sign.
        // Otherwise j stays on the 'e' and the check below rejects, for example, "2e" as a
        // malformed number.
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
          size_t k = j + 1;
          if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < s.size() && isdigit(uint8_t(s[k]))) {
            isFloat = true;
            j = k;
            while (j < s.size() && isdigit(uint8_t(s[j]))) ++j;
          }
        }
      }
      std::string num = s.substr(i, j - i);
      // A letter, digit or '_' glued to the number is an error. This rejects "12ab" and "0x1g"
      // instead of splitting them into two tokens.
      if (j < s.size() && isIdentChar(s[j])) fail("malformed number '" + num + s[j] + "'");
      Tok t{isFloat ? TkFloat : TkInt, num, 0, 0};
      if (isFloat) {
        t.fval = strtof(num.c_str(), nullptr);
        if (!std::isfinite(t.fval)) fail("number '" + num + "' is out of range for a float");
      } else {
        errno = 0;
        // Only the range 0..0xFFFFFFFF is accepted here. A negative value is formed later when
        // parseUnary folds a leading '-' into the literal.
        unsigned long long v = strtoull(num.c_str(), nullptr, 0);
        if (errno != 0 || num == "0x" || num == "0X" || v > 0xFFFFFFFFull)
          fail("number '" + num + "' does not fit 32 bits");
        t.ival = int64_t(v);
      }
      toks.push_back(t);
      i = j;
      continue;
    }
    if (c == '"') {
      size_t j = i;
      std::string text = readQuoted(s, j);
      toks.push_back({TkString, text, 0, 0});
      i = j;
      continue;
    }
    // A key literal has an opening quote only: it runs while key characters follow. A following
    // letter outside the key alphabet is an error, so it is not silently split off.
    if (c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && isKeyChar(s[j])) ++j;
      std::string key = s.substr(i + 1, j - i - 1);
      if (j < s.size() && isIdentChar(s[j]))
        fail("key '" + key + s[j] + "...: keys are spelled with . / 0-9 ? @ A-Z");
      uint32_t v;
      if (!packKey(key, v)) fail("key '" + key + "' must have one to six characters");
      toks.push_back({TkInt, "'" + key, v, 0});
      i = j;
      continue;
    }
    // No token matched so far, so try the two-character punctuation before the single ones.
    bool matched = false;
    for (const char* p : kPuncts) {
      if (s.compare(i, 2, p) == 0) {
        toks.push_back({TkPunct, p, 0, 0});
        i += 2;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (kSinglePuncts.find(c) != std::string_view::npos) {
      toks.push_back({TkPunct, std::string(1, c), 0, 0});
      ++i;
      continue;
    }
    fail(std::string("unexpected character '") + c + "'");
  }
  return toks;
}

// ---------------------------------------------------------------------------------------------
// Symbols

enum VarType { VtInt, VtFloat, VtText, VtBlock };

// For locals, index is the first cell counted downward from -1. Parameters take -1, -2 and so on
// in order, and each local declared later continues below them.
struct VarInfo {
  std::string name;
  VarType type;
  int index;  // first cell: >= 0 global, < 0 local (arrays of locals run downward)
  int size;   // cells
};

// Every type other than int, float and text, which in practice is only block, gets the block tag.
uint16_t varTag(VarType t) {
  switch (t) {
    case VtInt: return CodeVarInt;
    case VtFloat: return CodeVarFloat;
    case VtText: return CodeVarText;
    default: return CodeVarBlock;
  }
}

// Leaves t unchanged and returns false for anything that is not one of the four type words.
bool parseType(const std::string& s, VarType& t) {
  if (s == "int") t = VtInt;
  else if (s == "float") t = VtFloat;
  else if (s == "text") t = VtText;
  else if (s == "block") t = VtBlock;
  else return false;
  return true;
}

// pos stays -1 until pass 2 reaches the header and then holds the position of its frame word.
// frame counts parameter and local cells. callees records the functions called from this body and
// is read by computeLocals.
struct FuncInfo {
  std::string name;
  int module;
  int source, line;
  std::vector<VarInfo> params;
  int pos = -1;
  int frame = 0;
  std::set<int> callees;
};

// at is a word index in the code of module `module`. resolveFixups writes the target's position
// there. source and line point the error at the statement that made the reference.
struct Fixup {
  int module;
  size_t at;           // word to patch
  int targetModule;
  std::string name;    // function or label in the target module
  int source, line;
};

// textIndex maps Shift-JIS bytes to an index in texts, so equal texts share one entry in each
// module. lines pairs code positions with source lines in ascending position order.
struct ModuleInfo {
  std::string name;
  int source, line;
  std::vector<uint16_t> code;
  std::map<std::string, int> funcs;   // name -> function id
  std::map<std::string, int> labels;  // name -> position
  std::vector<std::string> texts;     // Shift-JIS
  std::map<std::string, int> textIndex;
  std::vector<QmasmLine> lines;
};

// These are unary words written like functions, as in int(x). prio is the word's binding strength
// when emitExpr decides whether parentheses are needed.
struct UnaryOp {
  const char* name;  // function-like spelling, or null
  uint16_t word;
  int prio;
};
const UnaryOp kConversions[] = {
    {"int", OpToInt, 20},    {"float", OpToReal, 20}, {"char", OpToChar, 20}, {"short", OpToShort, 20},
    {"tagof", OpTagOf, 20},  {"alpha", OpAlpha, 17},  {"red", OpRed, 17},     {"green", OpGreen, 17},
    {"blue", OpBlue, 17},    {"addr", OpAddrOf, 16},
};

// A higher prio binds tighter. The assignments sit at 3, and at 2 for &=, |= and ^=. parseBinary
// reads their right side with minimum 2, so a = b = 1 groups as a = (b = 1).
struct BinaryOp {
  const char* spelling;
  uint16_t word;
  int prio;
};
const BinaryOp kBinaryOps[] = {
    {"*", OpMul, 14},       {"/", OpDiv, 14},        {"%", OpMod, 14},        {"+", OpAdd, 13},
    {"-", OpSub, 13},       {"<<", OpShl, 12},       {">>", OpShr, 12},       {"<", OpLt, 11},
    {">", OpGt, 11},        {"<=", OpLe, 11},        {">=", OpGe, 11},        {"==", OpEq, 10},
    {"!=", OpNe, 10},       {"&", OpAnd, 9},         {"^", OpXor, 8},         {"|", OpOr, 7},
    {"&&", OpLogAnd, 6},    {"||", OpLogOr, 5},      {"#", OpConcat, 4},      {"##", OpConcat2, 4},
    {"=", OpAssign, 3},     {"+=", OpAddAssign, 3},  {"-=", OpSubAssign, 3},  {"*=", OpMulAssign, 3},
    {"/=", OpDivAssign, 3}, {"%=", OpModAssign, 3},  {"&=", OpAndAssign, 2},  {"|=", OpOrAssign, 2},
    {"^=", OpXorAssign, 2},
};
// Binary operators written as functions of two arguments.
const BinaryOp kBinaryFuncs[] = {
    {"mulB", OpMulByte, 14}, {"mulb", OpMulByteSat, 14}, {"adds", OpAddSat, 13}, {"subs", OpSubSat, 13},
    {"addu", OpAddUSat, 13}, {"subu", OpSubUSat, 13},     {"rol", OpRotl, 12},    {"ror", OpRotr, 12},
    {"streq", OpStrEq, 10},  {"strne", OpStrNe, 10},
};

// The compound assignments and plain "=". parseBinary uses this to demand a variable on the left
// side.
bool isAssignment(uint16_t w) { return w == OpAssign || w == OpAddAssign || w == OpSubAssign || w == OpMulAssign ||
                                       w == OpDivAssign || w == OpModAssign || w == OpAndAssign ||
                                       w == OpOrAssign || w == OpXorAssign; }

const std::set<std::string> kKeywords = {
    "if", "else", "while", "for", "switch", "case", "default", "break", "continue", "return", "exit",
    "goto", "transfer", "jump", "callmodule", "quick", "sys", "local", "global", "module", "func",
    "initial", "locals", "int", "float", "text", "block", "chars"};

// Keywords, built-in names, conversions and the two-operand function spellings may not name a
// variable, parameter, function or label. This keeps every identifier lookup in parsePrimary
// unambiguous.
bool isReservedName(const std::string& n) {
  if (kKeywords.count(n) || findBuiltinByName(n)) return true;
  for (const UnaryOp& u : kConversions)
    if (n == u.name) return true;
  for (const BinaryOp& b : kBinaryFuncs)
    if (n == b.spelling) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Expression trees

enum NodeKind { NInt, NFloat, NMsg, NVar, NIndex, NUnary, NBinary, NCall, NBuiltin, NFuncLit, NLabel, NSeq };

// prio defaults to 100 for operands, which is above every operator priority, so a leaf is never
// wrapped in parentheses. Only the fields named in each comment are meaningful for a given kind.
struct Node {
  NodeKind kind;
  int64_t ival = 0;         // NInt value; NMsg message index
  float fval = 0;
  uint16_t op = 0;          // NUnary, NBinary
  int prio = 100;           // binding of the node as emitted; operands are 100
  VarInfo var{};            // NVar, NIndex
  const BuiltinInfo* builtin = nullptr;
  int func = -1;            // NCall, NFuncLit: function id
  int targetModule = -1;    // NLabel
  std::string name;         // NLabel
  std::vector<Node> kids;   // operands, arguments, index, sequence parts
  int depth = 1;            // levels of the tree below and including this node
};

// Expressions are parsed and emitted recursively; this bounds the recursion.
constexpr int kMaxExpressionDepth = 256;

// A node's kids are finished before it, so its depth is one more than its deepest kid; a leaf
// stays at 1. Emission recurses as deep as the tree does, so limiting depth here also limits
// emitExpr's recursion.
void setDepth(Node& n) {
  for (const Node& k : n.kids) n.depth = std::max(n.depth, k.depth + 1);
  if (n.depth > kMaxExpressionDepth) fail("an expression nested deeper than 256 levels");
}

// ---------------------------------------------------------------------------------------------
// The assembler

// How an emitted expression ends: with its terminator written (closed), on a ": " that a call
// left in place (open), or on a call whose sub-command decides (sub).
enum Tail { TailClosed, TailOpen, TailSub };

// The one message shared by every place that finds a call whose ": " may or may not be consumed in
// a spot that needs a known terminator.
const char* const subCommandMisplaced =
    "a call of a sub-command family (strCtrl, DLLCtrl, windowCtrl, inputCtrl, fileCtrl) may consume its ': ' or "
    "leave it, so it must end a statement, not a condition, an index or an argument of a call that consumes its ': '";

// One entry of pass 2's stack of open braces. generate pushes the function itself first as a Func
// entry. cases and defaultPos are used only by a switch, and elseIfHolder only by the hidden block
// around an "else if".
struct Open {
  enum Kind { Func, Block, If, Else, While, For, Switch } kind = Func;
  int line = 0;
  int openPos = -1;  // the "{" word, or the statement word of a switch
  int stmtPos = -1;
  // switch
  std::vector<std::pair<uint32_t, int>> cases;
  int defaultPos = -1;
  bool sawLabel = false;
  // the block that holds an "else if": it closes together with the last block of the chain
  bool elseIfHolder = false;
};

// Carries all assembler state through the tokenized files, pass 1 (scan), pass 2 (generate), fixup
// resolution and output. Pass 1 fills modules, funcs, globals and funcAt. Pass 2 reads them and
// fills code, labels, texts and fixups.
struct Asm {
  const std::vector<QmasmSource>& sources;
  std::vector<std::string>& errors;
  std::vector<std::vector<Line>> files;
  std::vector<ModuleInfo> modules;
  std::map<std::string, int> moduleIndex;
  std::vector<FuncInfo> funcs;
  // Lets pass 2 find a function's id from the line of its header without parsing the header again.
  std::map<std::pair<int, int>, int> funcAt;  // (source, line) of a header -> function id
  std::vector<VarInfo> globals;
  std::map<std::string, int> globalIndex;
  int globalCells = 0;
  std::string initial;
  int initialSource = -1, initialLine = 0;
  // The largest value named by any 'locals' directive. computeLocals uses it as a floor.
  int localsMin = 0;
  std::vector<Fixup> fixups;

  // current position of pass 2
  int src = 0, lineNo = 0;
  int mod = -1;
  int fn = -1;
  std::vector<VarInfo> locals;
  std::map<std::string, int> localIndex;
  int frame = 0;
  std::vector<Open> opens;
  // Set after each statement at the function's top level (when opens holds only the function) to
  // whether that statement is return, exit, goto, transfer or jump. A '}' line resets it.
  bool lastTopEnds = false;
  // Counts the parseUnary calls currently active. This limits recursion while parsing, before any
  // tree exists for setDepth to measure.
  int parseNesting = 0;  // the function's last top-level statement never falls through

  Asm(const std::vector<QmasmSource>& s, std::vector<std::string>& e) : sources(s), errors(e) {}

  // Messages take the form "name:line: message", with name taken from the source list.
  void error(int source, int line, const std::string& message) {
    errors.push_back(sources[source].name + ":" + std::to_string(line) + ": " + message);
  }

  // A call of a built-in whose body the engine has not built yet: one warning per built-in, at
  // its first call, since the call assembles and runs but does nothing.
  std::vector<std::string> warnings;
  std::set<uint16_t> warnedPending;
  // Warnings do not stop assembly. They are returned only when assembly succeeds.
  void notePending(const BuiltinInfo* b, const std::string& name) {
    // insert(...).second is false when this built-in was already warned about, so each pending
    // built-in warns only once, at its first call in source order.
    if (!builtinBodyPending(b->token) || !warnedPending.insert(b->token).second) return;
    warnings.push_back(sources[src].name + ":" + std::to_string(lineNo) + ": warning: " + name +
                       " is not built yet: the engine reads its arguments and does nothing else");
  }

  std::vector<uint16_t>& code() { return modules[mod].code; }
  // A position is a word index within the current module. Positions are later stored in 16-bit
  // words, so statement rejects modules past 0xFFFF words.
  int pos() const { return int(modules[mod].code.size()); }
  void emit(uint16_t w) { modules[mod].code.push_back(w); }
  // The low half comes first. emitExpr, the fixups for labels and the case table all rely on this
  // order.
  void emit32(uint32_t v) {
    emit(uint16_t(v & 0xFFFF));
    emit(uint16_t(v >> 16));
  }
  // Maps the current code position to the current source line. When two statements start at the
  // same position, because the earlier one emitted nothing, the later one replaces it, so each
  // position names one line.
  void markStatement() {
    std::vector<QmasmLine>& l = modules[mod].lines;
    if (!l.empty() && l.back().pos == pos()) l.back() = {uint16_t(pos()), src, lineNo};
    else l.push_back({uint16_t(pos()), src, lineNo});
  }

  // ---- pass 1 ----------------------------------------------------------------------------
  void declareVars(const std::vector<Tok>& t, size_t i, bool global);
  void scan();
  void scanFuncHeader(const std::vector<Tok>& t);

  // ---- pass 2 ----------------------------------------------------------------------------
  void generate();
  void statement(const Line& l);
  void closeBrace(const std::vector<Tok>& t);
  void finishFunction();
  int findBreakable(bool loopOnly);
  void expectBlockOpen(const std::vector<Tok>& t, size_t from, size_t& end);
  void openBlock(Open::Kind k, int stmtPos);
  void emitTargetJump(uint16_t opcode, const std::vector<Tok>& t, size_t i);
  void resolveTarget(const std::vector<Tok>& t, size_t& i, int& module, std::string& name);
  // Keeps the current file and line so that resolveFixups can report an unknown target at the
  // statement that used it.
  void addFixup(size_t at, int module, const std::string& name) {
    fixups.push_back({mod, at, module, name, src, lineNo});
  }
  int addText(const std::string& utf8);

  // expressions
  Node parseExpression(const std::vector<Tok>& t, size_t& i, bool allowSeq);
  Node parseBinary(const std::vector<Tok>& t, size_t& i, int minPrio);
  Node parseUnary(const std::vector<Tok>& t, size_t& i);
  Node parsePrimary(const std::vector<Tok>& t, size_t& i);
  std::vector<Node> parseArgs(const std::vector<Tok>& t, size_t& i);
  const VarInfo* findVar(const std::string& name);
  Tail emitExpr(const Node& n);
  Tail emitTerminated(const Node& n, uint16_t term, bool literalAllowed, const char* what);
  Tail emitArgList(const std::vector<Node>& args, bool literalAllowed);
  void emitParenthesised(const Node& n, bool parens);
  void endStatement(Tail last);
  void endCondition(Tail last);

  // ---- output -----------------------------------------------------------------------------
  void resolveFixups();
  int computeLocals();
  void writeOutput(QmasmOutput& out);
  std::string listing(const QmasmOutput& out);
};

// Only identifier and punctuation tokens can match, so a string token "if" or a number never
// passes for a keyword.
bool tokIs(const std::vector<Tok>& t, size_t i, const char* p) {
  return i < t.size() && (t[i].kind == TkPunct || t[i].kind == TkIdent) && t[i].text == p;
}

void expect(const std::vector<Tok>& t, size_t& i, const char* p) {
  if (!tokIs(t, i, p))
    fail(std::string("expected '") + p + "'" + (i < t.size() ? " before '" + t[i].text + "'" : " at the end of the line"));
  ++i;
}

std::string expectIdent(const std::vector<Tok>& t, size_t& i, const char* what) {
  if (i >= t.size() || t[i].kind != TkIdent) fail(std::string("expected ") + what);
  return t[i++].text;
}

// Any token left over means the statement had more than its grammar allows.
void expectEnd(const std::vector<Tok>& t, size_t i) {
  if (i < t.size()) fail("unexpected '" + t[i].text + "' at the end of the statement");
}

// The name must be shorter than kModuleNameSize, so writeOutput's zero-padded name field always
// keeps at least one trailing zero.
bool validModuleName(const std::string& n) {
  if (n.empty() || n.size() >= kModuleNameSize) return false;
  for (char c : n)
    if (!isIdentChar(c)) return false;
  return true;
}

// Variable declarations: TYPE name[, name[N] ...] from token i.
void Asm::declareVars(const std::vector<Tok>& t, size_t i, bool global) {
  VarType type;
  if (i >= t.size() || !parseType(t[i].text, type)) fail("expected a type: int, float, text or block");
  ++i;
  while (true) {
    std::string name = expectIdent(t, i, "a variable name");
    if (isReservedName(name)) fail("'" + name + "' is a reserved name");
    int size = 1;
    if (tokIs(t, i, "[")) {
      ++i;
      // An array size must be a literal from 1 to 32768. Only TkInt is accepted, so a negative
      // size or a name fails here.
      if (i >= t.size() || t[i].kind != TkInt || t[i].ival < 1) fail("an array size is a positive number");
      if (t[i].ival > 32768) fail("array '" + name + "' is larger than 32768 cells");
      size = int(t[i].ival);
      ++i;
      expect(t, i, "]");
    }
    if (global) {
      if (globalIndex.count(name)) fail("global '" + name + "' is declared twice");
      if (globalCells + size > 32768) fail("more than 32768 global cells");
      globalIndex[name] = int(globals.size());
      globals.push_back({name, type, globalCells, size});
      globalCells += size;
    } else {
      if (localIndex.count(name)) fail("local '" + name + "' is declared twice in this function");
      if (frame + size > 32768) fail("a function's frame is larger than 32768 cells");
      VarInfo v{name, type, -(frame + 1), size};
      frame += size;
      localIndex[name] = int(locals.size());
      locals.push_back(v);
    }
    // The list ends at the end of the line. A trailing comma therefore makes expectIdent fail at
    // the end of the line.
    if (i >= t.size()) break;
    expect(t, i, ",");
  }
}

// t[0] is "func". The whole header, "{" included, must sit on one line. Each parameter is one cell
// with index -(k+1). The function is entered both in its module's name map and in funcAt under the
// current (file, line) pair.
void Asm::scanFuncHeader(const std::vector<Tok>& t) {
  size_t i = 1;
  std::string name = expectIdent(t, i, "a function name");
  if (isReservedName(name)) fail("'" + name + "' is a reserved name");
  if (mod < 0) fail("a function must follow a 'module' directive");
  ModuleInfo& m = modules[mod];
  if (m.funcs.count(name)) fail("function '" + name + "' is defined twice in module " + m.name);
  FuncInfo f{name, mod, src, lineNo, {}, -1, 0, {}};
  expect(t, i, "(");
  std::set<std::string> seen;
  int cells = 0;
  if (!tokIs(t, i, ")")) {
    while (true) {
      VarType type;
      if (i >= t.size() || !parseType(t[i].text, type)) fail("expected a parameter type: int, float, text or block");
      ++i;
      std::string pname = expectIdent(t, i, "a parameter name");
      if (isReservedName(pname)) fail("'" + pname + "' is a reserved name");
      if (!seen.insert(pname).second) fail("parameter '" + pname + "' is named twice");
      f.params.push_back({pname, type, -(cells + 1), 1});
      ++cells;
      if (tokIs(t, i, ")")) break;
      expect(t, i, ",");
    }
  }
  // The count is checked only after the whole list is read, so one error is reported whatever the
  // length.
  if (f.params.size() > size_t(kMaxCallArgs)) fail("a function takes at most 63 parameters");
  expect(t, i, ")");
  expect(t, i, "{");
  expectEnd(t, i);
  m.funcs[name] = int(funcs.size());
  funcAt[{src, lineNo}] = int(funcs.size());
  funcs.push_back(f);
}

// Pass 1 sees only the top level. Inside a function body it just counts braces: a line starting
// with "}" closes one and a line ending with "{" opens one, so "} else {" leaves the depth
// unchanged. Body lines are parsed only in pass 2.
void Asm::scan() {
  for (src = 0; src < int(files.size()); ++src) {
    int depth = 0;
    for (const Line& l : files[src]) {
      lineNo = l.number;
      const std::vector<Tok>& t = l.toks;
      if (t.empty()) continue;
      try {
        // The close is counted before the open, so the depth checked for a nested "func" line
        // already includes that line's own "{".
        if (depth > 0) {
          if (tokIs(t, 0, "}")) --depth;
          if (tokIs(t, t.size() - 1, "{")) ++depth;
          if (tokIs(t, 0, "func") && depth > 0)
            fail("a function cannot be defined inside another (is a '}' missing above?)");
          continue;
        }
        const std::string& w = t[0].text;
        if (t[0].kind != TkIdent) {
          if (tokIs(t, 0, "}")) fail("'}' without an open block");
          fail("expected a directive (module, global, initial, locals, func)");
        }
        // Until the next module directive, or the end of the file, every function belongs to this
        // module.
        if (w == "module") {
          size_t i = 1;
          std::string name = expectIdent(t, i, "a module name");
          expectEnd(t, i);
          if (!validModuleName(name)) fail("module name '" + name + "' must be 1 to 23 letters, digits or '_'");
          if (moduleIndex.count(name)) fail("module '" + name + "' is defined twice");
          if (modules.size() >= 0x7FFF) fail("too many modules");
          moduleIndex[name] = int(modules.size());
          mod = int(modules.size());
          modules.push_back({});
          modules.back().name = name;
          modules.back().source = src;
          modules.back().line = lineNo;
        } else if (w == "global") {
          declareVars(t, 1, true);
        } else if (w == "initial") {
          size_t i = 1;
          std::string name = expectIdent(t, i, "a module name");
          expectEnd(t, i);
          if (!initial.empty()) fail("the initial module is named twice");
          initial = name;
          initialSource = src;
          initialLine = lineNo;
        } else if (w == "locals") {
          size_t i = 1;
          // Several 'locals' lines are allowed, and the largest wins.
          if (i >= t.size() || t[i].kind != TkInt || t[i].ival > 0x7FFFFFFF) fail("expected a number of local cells");
          localsMin = std::max(localsMin, int(t[i].ival));
          expectEnd(t, i + 1);
        } else if (w == "func") {
          // The depth is set before the header is parsed, so a header that fails still has its
          // body skipped as a body and not read as directives.
          depth = 1;
          scanFuncHeader(t);
        } else {
          fail("expected a directive (module, global, initial, locals, func), not '" + w + "'");
        }
      } catch (const AsmError& e) {
        error(src, lineNo, e.message);
      }
    }
    if (depth > 0) error(src, lineNo, "the last function is not closed with '}'");
    // Resetting mod means a function at the start of the next file fails until that file names its
    // own module.
    mod = -1;  // a module does not continue into the next file
  }
  // An empty project is reported only when nothing else already failed, so it does not bury the
  // real errors.
  if (modules.empty() && errors.empty()) errors.push_back("no module is defined");
  if (!initial.empty() && !moduleIndex.count(initial))
    error(initialSource, initialLine, "initial module '" + initial + "' is not defined");
}

// The check assumes a character that Shift-JIS cannot store comes out of the conversion as an
// extra '?', so the counts of '?' before and after must match. The size must stay below
// kTextLimit, leaving room for the zero that writeOutput appends. Equal texts reuse one index
// within the module.
int Asm::addText(const std::string& utf8) {
  std::string sjis = utf8ToSjis(utf8);
  if (std::count(sjis.begin(), sjis.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
    fail("text \"" + utf8 + "\" holds a character that Shift-JIS cannot store");
  if (sjis.size() >= size_t(kTextLimit)) fail("a text is limited to 1023 bytes in Shift-JIS");
  ModuleInfo& m = modules[mod];
  auto it = m.textIndex.find(sjis);
  if (it != m.textIndex.end()) return it->second;
  if (m.texts.size() >= 0xFFFF) fail("too many texts in module " + m.name);
  int index = int(m.texts.size());
  m.texts.push_back(sjis);
  m.textIndex[sjis] = index;
  return index;
}

// ---------------------------------------------------------------------------------------------
// Expression parsing

const VarInfo* Asm::findVar(const std::string& name) {
  auto l = localIndex.find(name);
  if (l != localIndex.end()) return &locals[l->second];
  auto g = globalIndex.find(name);
  if (g != globalIndex.end()) return &globals[g->second];
  return nullptr;
}

// A dereference *expr also counts as assignable, so "*r = 1" passes the assignment and ++ checks.
bool isVariableNode(const Node& n) {
  return n.kind == NVar || n.kind == NIndex || (n.kind == NUnary && n.op == OpDeref);
}

// A `` sequence is allowed only where allowSeq is true: at the top of a statement, in arguments,
// in an index and in for parts. Conditions and parentheses pass false. For example, a = 1 `` b = 2
// becomes an NSeq with two kids.
Node Asm::parseExpression(const std::vector<Tok>& t, size_t& i, bool allowSeq) {
  Node first = parseBinary(t, i, 0);
  if (!tokIs(t, i, "``")) return first;
  if (!allowSeq) fail("'``' stands only between whole expressions, not inside parentheses");
  Node seq;
  seq.kind = NSeq;
  seq.kids.push_back(std::move(first));
  while (tokIs(t, i, "``")) {
    ++i;
    seq.kids.push_back(parseBinary(t, i, 0));
  }
  setDepth(seq);
  return seq;
}

// Precedence climbing. A non-assignment reads its right side at prio + 1, so a - b - c groups as
// (a - b) - c. An assignment reads its right side at 2, so it takes the whole rest of the
// expression and groups to the right.
Node Asm::parseBinary(const std::vector<Tok>& t, size_t& i, int minPrio) {
  Node lhs = parseUnary(t, i);
  while (i < t.size() && t[i].kind == TkPunct) {
    const BinaryOp* op = nullptr;
    for (const BinaryOp& b : kBinaryOps)
      if (t[i].text == b.spelling) op = &b;
    // A punctuation token that is no binary operator, such as ",", ")", "]", "``" or ":", ends the
    // expression and is left for the caller.
    if (!op || op->prio < minPrio) break;
    ++i;
    bool assign = isAssignment(op->word);
    Node rhs = assign ? parseBinary(t, i, 2) : parseBinary(t, i, op->prio + 1);
    if (assign) {
      // Plain "=" accepts any type. Compound forms need an int or float variable. A dereference
      // target is not type-checked because its type is unknown here.
      if (!isVariableNode(lhs)) fail(std::string("the left side of '") + op->spelling + "' must be a variable");
      if (op->word != OpAssign && (lhs.kind == NVar || lhs.kind == NIndex) &&
          (lhs.var.type == VtText || lhs.var.type == VtBlock))
        fail(std::string("'") + op->spelling + "' needs an int or float variable; '" + lhs.var.name + "' is not");
    }
    Node n;
    n.kind = NBinary;
    n.op = op->word;
    n.prio = op->prio;
    n.kids.push_back(std::move(lhs));
    n.kids.push_back(std::move(rhs));
    setDepth(n);
    lhs = std::move(n);
  }
  return lhs;
}

// Builds a one-operand node and checks the depth limit right away.
Node makeUnary(uint16_t op, int prio, Node child) {
  Node n;
  n.kind = NUnary;
  n.op = op;
  n.prio = prio;
  n.kids.push_back(std::move(child));
  setDepth(n);
  return n;
}

Node makeInt(int64_t v) {
  Node n;
  n.kind = NInt;
  n.ival = v;
  return n;
}

// Prefix operators recurse into parseUnary and parentheses re-enter it through parsePrimary. The
// Nesting guard therefore caps the chain at 256 active calls, and its destructor undoes the count
// even when fail throws.
Node Asm::parseUnary(const std::vector<Tok>& t, size_t& i) {
  if (i >= t.size()) fail("expected an operand at the end of the line");
  struct Nesting {
    int& n;
    explicit Nesting(int& c) : n(c) {
      if (n >= kMaxExpressionDepth) fail("an expression nested deeper than 256 levels");
      ++n;
    }
    ~Nesting() { --n; }
  } nesting(parseNesting);
  if (t[i].kind == TkPunct) {
    const std::string& p = t[i].text;
    // Prefix only. The operand must be a variable, an element or a dereference, and a named
    // variable must be int or float.
    if (p == "++" || p == "--") {
      ++i;
      Node c = parseUnary(t, i);
      if (!isVariableNode(c)) fail("'" + p + "' needs a variable");
      if ((c.kind == NVar || c.kind == NIndex) && c.var.type != VtInt && c.var.type != VtFloat)
        fail("'" + p + "' needs an int or float variable");
      return makeUnary(p == "++" ? OpInc : OpDec, 21, std::move(c));
    }
    if (p == "!" || p == "!!") {
      ++i;
      return makeUnary(p == "!" ? OpNot : OpBool, 19, parseUnary(t, i));
    }
    if (p == "~") {
      ++i;
      return makeUnary(OpCompl, 18, parseUnary(t, i));
    }
    // '&' takes a variable or an indexed element only; addr() below makes the same demand.
    if (p == "&") {
      ++i;
      Node c = parseUnary(t, i);
      if (c.kind != NVar && c.kind != NIndex) fail("'&' makes the reference number of a variable only");
      return makeUnary(OpRef, 16, std::move(c));
    }
    if (p == "*") {
      ++i;
      return makeUnary(OpDeref, 15, parseUnary(t, i));
    }
    // Unary plus leaves no trace in the tree.
    if (p == "+") {
      ++i;
      return parseUnary(t, i);
    }
    if (p == "-") {
      ++i;
      // A minus directly before a number folds into a negative literal. The bound lets -2147483648
      // through but rejects -0x80000001, so every folded literal fits 32 bits.
      if (i < t.size() && t[i].kind == TkInt && !(i + 1 < t.size() && tokIs(t, i + 1, "["))) {
        int64_t v = -t[i].ival;
        if (v < -2147483648LL) fail("number -" + t[i].text + " does not fit 32 bits");
        ++i;
        return makeInt(v);
      }
      if (i < t.size() && t[i].kind == TkFloat) {
        Node n;
        n.kind = NFloat;
        n.fval = -t[i].fval;
        ++i;
        return n;
      }
      // there is no negation word: 0 - x
      Node n;
      n.kind = NBinary;
      n.op = OpSub;
      n.prio = 13;
      n.kids.push_back(makeInt(0));
      n.kids.push_back(parseUnary(t, i));
      setDepth(n);
      return n;
    }
  }
  Node n = parsePrimary(t, i);
  // Postfix ++ and -- are rejected with a hint, so "x++" is not read as x followed by a stray
  // token.
  if (tokIs(t, i, "++") || tokIs(t, i, "--"))
    fail("'" + t[i].text + "' is a prefix operator: write " + t[i].text + "x");
  return n;
}

// Arguments may hold `` sequences. "()" gives an empty list. The closing ")" is consumed before
// the list is returned.
std::vector<Node> Asm::parseArgs(const std::vector<Tok>& t, size_t& i) {
  std::vector<Node> args;
  expect(t, i, "(");
  if (tokIs(t, i, ")")) {
    ++i;
    return args;
  }
  while (true) {
    args.push_back(parseExpression(t, i, true));
    if (tokIs(t, i, ")")) break;
    expect(t, i, ",");
  }
  ++i;
  return args;
}

// Accepts "name" or "module.name". Only the module is checked here; the name is resolved by
// resolveFixups after every module is assembled, so forward references work.
void Asm::resolveTarget(const std::vector<Tok>& t, size_t& i, int& module, std::string& name) {
  name = expectIdent(t, i, "a label or function name");
  module = mod;
  if (tokIs(t, i, ".")) {
    ++i;
    auto m = moduleIndex.find(name);
    if (m == moduleIndex.end()) fail("unknown module '" + name + "'");
    module = m->second;
    name = expectIdent(t, i, "a label or function name after the module");
  }
}

// Lookup order: literals, "(", "@", conversions, two-operand functions, built-ins, variables, then
// script functions. isReservedName keeps variables from taking the earlier names, so the order
// never hides a declared name.
Node Asm::parsePrimary(const std::vector<Tok>& t, size_t& i) {
  if (i >= t.size()) fail("expected an operand at the end of the line");
  const Tok& k = t[i];
  if (k.kind == TkInt) {
    ++i;
    return makeInt(k.ival);
  }
  if (k.kind == TkFloat) {
    ++i;
    Node n;
    n.kind = NFloat;
    n.fval = k.fval;
    return n;
  }
  if (k.kind == TkString) {
    ++i;
    Node n;
    n.kind = NMsg;
    n.ival = addText(k.text);
    return n;
  }
  if (k.kind == TkPunct) {
    if (k.text == "(") {
      ++i;
      Node n = parseExpression(t, i, false);
      expect(t, i, ")");
      return n;
    }
    // The function maps are complete after pass 1, but labels are still being collected, so a name
    // that is no function is assumed to be a label and checked later by its fixup.
    if (k.text == "@") {
      ++i;
      Node n;
      int module;
      std::string name;
      resolveTarget(t, i, module, name);
      auto f = modules[module].funcs.find(name);
      if (f != modules[module].funcs.end()) {
        n.kind = NFuncLit;
        n.func = f->second;
      } else {
        n.kind = NLabel;
        n.targetModule = module;
        n.name = name;
      }
      return n;
    }
    fail("expected an operand, not '" + k.text + "'");
  }
  // identifier
  const std::string& name = k.text;
  ++i;
  // A conversion always takes one parenthesised operand without ``. addr() additionally requires a
  // variable or an element.
  for (const UnaryOp& u : kConversions) {
    if (name == u.name) {
      expect(t, i, "(");
      Node c = parseExpression(t, i, false);
      expect(t, i, ")");
      if (u.word == OpAddrOf && c.kind != NVar && c.kind != NIndex) fail("addr() takes a variable");
      return makeUnary(u.word, u.prio, std::move(c));
    }
  }
  // Written like a call but stored as an ordinary binary node, so adds(a, b) is emitted in infix
  // order as a, the operator word, then b.
  for (const BinaryOp& b : kBinaryFuncs) {
    if (name == b.spelling) {
      std::vector<Node> a = parseArgs(t, i);
      if (a.size() != 2) fail(name + "() takes two operands");
      Node n;
      n.kind = NBinary;
      n.op = b.word;
      n.prio = b.prio;
      n.kids = std::move(a);
      setDepth(n);
      return n;
    }
  }
  // setparam.read swaps in the built-in with token 0x4FF9. The pending warning uses the spelling
  // the script wrote.
  if (const BuiltinInfo* b = findBuiltinByName(name)) {
    if (name == "setparam" && tokIs(t, i, ".")) {
      ++i;
      if (!tokIs(t, i, "read")) fail("expected 'setparam.read'");
      ++i;
      b = findBuiltin(0x4FF9);
    }
    notePending(b, b->token == 0x4FF9 ? "setparam.read" : name);
    Node n;
    n.kind = NBuiltin;
    n.builtin = b;
    if (b->token == 0x2AFD) {  // funcRef: a function literal follows the token
      expect(t, i, "(");
      Node lit = parsePrimary(t, i);
      if (lit.kind != NFuncLit) fail("funcRef takes a function literal: funcRef(@name)");
      expect(t, i, ")");
      n.kids.push_back(std::move(lit));
      return n;
    }
    // Whether parentheses came is checked by looking at the token just consumed. This tells "name"
    // from "name()": the latter passes with no arguments.
    if (tokIs(t, i, "(")) n.kids = parseArgs(t, i);
    if (b->end == BuiltinEndN && !n.kids.empty()) fail(name + " takes no arguments");
    if (b->end != BuiltinEndN && !tokIs(t, i - 1, ")")) fail(name + " needs an argument list: " + name + "(...)");
    // kBuiltinArgsOpen means no upper bound. For example, a built-in with min 1 and max 3 called
    // with 4 arguments reports "takes 1 to 3 arguments, not 4".
    if (int(n.kids.size()) < b->minArgs || (b->maxArgs != kBuiltinArgsOpen && int(n.kids.size()) > b->maxArgs)) {
      std::string range = b->maxArgs == kBuiltinArgsOpen ? "at least " + std::to_string(b->minArgs)
                          : b->minArgs == b->maxArgs   ? std::to_string(b->minArgs)
                                                       : std::to_string(b->minArgs) + " to " + std::to_string(b->maxArgs);
      fail(name + " takes " + range + " arguments, not " + std::to_string(n.kids.size()));
    }
    setDepth(n);
    return n;
  }
  // Only a literal index is range-checked here; a computed index is not checked at assembly. For
  // example, a[4] on a four-cell array fails.
  if (const VarInfo* v = findVar(name)) {
    Node n;
    n.kind = NVar;
    n.var = *v;
    if (tokIs(t, i, "[")) {
      ++i;
      Node idx = parseExpression(t, i, true);
      expect(t, i, "]");
      // The error message reports the literal index and the array's size in cells.
      if (idx.kind == NInt && (idx.ival < 0 || idx.ival >= v->size))
        fail("index " + std::to_string(idx.ival) + " is outside '" + name + "' (" + std::to_string(v->size) + " cells)");
      n.kind = NIndex;
      n.kids.push_back(std::move(idx));
      setDepth(n);
    }
    return n;
  }
  // A script function call, with an optional "module." prefix. Passing fewer arguments than
  // parameters is accepted; passing more is rejected.
  int module = mod;
  std::string fname = name;
  if (tokIs(t, i, ".")) {
    auto m = moduleIndex.find(name);
    if (m == moduleIndex.end()) fail("unknown module '" + name + "'");
    ++i;
    module = m->second;
    fname = expectIdent(t, i, "a function name after the module");
  }
  auto f = modules[module].funcs.find(fname);
  if (f == modules[module].funcs.end()) fail("unknown name '" + fname + "'");
  if (!tokIs(t, i, "(")) fail("function '" + fname + "' is called with an argument list; @" + fname + " is its literal");
  Node n;
  n.kind = NCall;
  n.func = f->second;
  n.kids = parseArgs(t, i);
  const FuncInfo& fi = funcs[n.func];
  if (n.kids.size() > fi.params.size())
    fail("function '" + fname + "' takes " + std::to_string(fi.params.size()) + " arguments, not " +
         std::to_string(n.kids.size()));
  setDepth(n);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Expression emission. The engine reads expressions in source order with operator priorities,
// so an expression is emitted in infix order with parentheses wherever the tree would bind
// otherwise. A built-in that leaves its ": " in place (End R), and a script call without
// arguments, end the expression that contains them: they must be emitted last, and emitExpr
// then reports the expression open (its ": " is already written). A sub-command family (End
// S) may consume its ": " or leave it, by sub-command; such a call must end a statement, which
// then gets one more ": ": an empty statement when the first one was left in place, the end of
// the statement when it was consumed.

void Asm::emitParenthesised(const Node& n, bool parens) {
  // A call that ends the expression with its own ": " cannot be parenthesised or stand as a left
  // operand. Its ": " would end the expression before the rest was read.
  if (parens) emit(CodeParenOpen);
  Tail open = emitExpr(n);
  if (open != TailClosed && parens) fail("a call that ends its statement cannot stand inside parentheses");
  if (parens) emit(CodeParenClose);
  if (open != TailClosed) fail("a call that ends its statement must be the last operand of the expression");
}

// Writes the node in infix order, adding parentheses where the tree's grouping differs from what
// operator priorities would give. The result tells whether the expression's terminator is already
// written (open) or may be (sub).
Tail Asm::emitExpr(const Node& n) {
  switch (n.kind) {
    case NInt: {
      int64_t v = n.ival;
      // Values that fit 16 bits take two words. Others take CodeLong and three words: for example,
      // 40000 becomes CodeLong, 0x9C40, 0x0000.
      if (v >= -32768 && v <= 32767) {
        emit(CodeInt);
        emit(uint16_t(int16_t(v)));
      } else {
        emit(CodeLong);
        emit32(uint32_t(v));
      }
      return TailClosed;
    }
    case NFloat: {
      uint32_t bits;
      // The float's IEEE bits are stored as they are, low half first.
      std::memcpy(&bits, &n.fval, 4);
      emit(CodeFloat);
      emit32(bits);
      return TailClosed;
    }
    case NMsg:
      emit(CodeMsg);
      emit(uint16_t(n.ival));
      return TailClosed;
    case NVar:
      emit(varTag(n.var.type));
      // Truncating to 16 bits keeps negative local indexes as two's complement, so -1 becomes
      // 0xFFFF.
      emit(uint16_t(int16_t(n.var.index)));
      return TailClosed;
    case NIndex:
      emit(varTag(n.var.type));
      emit(uint16_t(int16_t(n.var.index)));
      // The index expression follows CodeIndex and ends with a comma. Walker::expr reads it by
      // recursing.
      emit(CodeIndex);
      emitTerminated(n.kids[0], CodeComma, false, "an index");
      return TailClosed;
    case NUnary: {
      emit(n.op);
      const Node& c = n.kids[0];
      // The child is parenthesised when it binds no tighter than this operator. Leaves never are.
      // For example, !(a == b) keeps its parentheses (10 <= 19), and "! !x" is written !(!x).
      bool parens = c.prio <= n.prio;
      if (parens) {
        emitParenthesised(c, true);
        return TailClosed;
      }
      return emitExpr(c);
    }
    case NBinary: {
      const Node& l = n.kids[0];
      const Node& r = n.kids[1];
      // The left side gets parentheses only when it binds strictly looser, the right side also
      // when it binds equally. So (a - b) - c is written flat, while a - (b - c) and a = (b = c)
      // keep theirs.
      emitParenthesised(l, l.prio < n.prio);
      emit(n.op);
      if (r.prio <= n.prio) {
        emitParenthesised(r, true);
        return TailClosed;
      }
      // Only the rightmost operand can leave the expression open, and when it does its tail
      // becomes the whole expression's tail.
      return emitExpr(r);
    }
    case NCall: {
      const FuncInfo& f = funcs[n.func];
      // The callee is recorded for computeLocals. The position word is written as 0 and patched by
      // the fixup.
      funcs[fn].callees.insert(n.func);
      emit(CodeCallExpr);
      emit(uint16_t(f.module));
      addFixup(code().size(), f.module, f.name);
      emit(0);
      if (n.kids.size() > size_t(kMaxCallArgs)) fail("a call passes at most 63 arguments");
      // The zero-argument call's ": " doubles as the terminator of the expression around it, so
      // nothing may follow it.
      if (n.kids.empty()) {
        emit(CodeEnd);  // stays in place: it also ends the enclosing expression
        return TailOpen;
      }
      if (emitArgList(n.kids, false) == TailSub) fail(subCommandMisplaced);
      return TailClosed;
    }
    // The built-in's token comes first. A funcRef is followed by its literal's module and
    // position. End N reads nothing more. End C consumes its ": " and so closes. End S reports
    // sub. Any other end type leaves its ": " in place.
    case NBuiltin: {
      const BuiltinInfo* b = n.builtin;
      emit(b->token);
      if (b->token == 0x2AFD) {
        const FuncInfo& f = funcs[n.kids[0].func];
        emit(CodeCallExpr);
        emit(uint16_t(f.module));
        addFixup(code().size(), f.module, f.name);
        emit(0);
        return TailClosed;
      }
      if (b->end == BuiltinEndN) return TailClosed;
      Tail last = TailClosed;
      if (n.kids.empty()) emit(CodeEnd);  // all arguments optional: nothing is read, the ": " stays
      else last = emitArgList(n.kids, true);
      if (b->end == BuiltinEndC) {
        if (last == TailSub) fail(subCommandMisplaced);
        return TailClosed;
      }
      if (b->end == BuiltinEndS) return TailSub;
      // For any other end type, a sub-command call as the last argument passes its uncertainty
      // outward.
      return last == TailSub ? TailSub : TailOpen;
    }
    case NFuncLit:
      fail("a function literal stands only as a whole argument of a built-in");
    case NLabel: {
      // a label value: module in the low half, position in the high half
      emit(CodeLong);
      emit(uint16_t(n.targetModule));
      addFixup(code().size(), n.targetModule, n.name);
      emit(0);
      return TailClosed;
    }
    case NSeq:
      fail("'``' stands only between whole expressions");
  }
  return TailClosed;
}

// Writes one expression, or each part of a `` sequence, followed by term. A bare function literal
// is written directly only where literalAllowed is set, which means built-in arguments. An open
// tail can stand only last, and only when term is CodeEnd, because the call's ": " then serves as
// the terminator.
Tail Asm::emitTerminated(const Node& n, uint16_t term, bool literalAllowed, const char* what) {
  if (n.kind == NFuncLit && literalAllowed) {
    const FuncInfo& f = funcs[n.func];
    emit(CodeCallExpr);
    emit(uint16_t(f.module));
    addFixup(code().size(), f.module, f.name);
    emit(0);
    emit(term);
    return TailClosed;
  }
  const std::vector<Node>* parts = nullptr;
  std::vector<Node> single;
  if (n.kind == NSeq) {
    parts = &n.kids;
  } else {
    single.push_back(n);
    parts = &single;
  }
  // Parts are separated by CodeSequence. Walker::expr resets its stack counts at each separator.
  for (size_t k = 0; k < parts->size(); ++k) {
    bool last = k + 1 == parts->size();
    Tail open = emitExpr((*parts)[k]);
    if (!last) {
      if (open != TailClosed) fail("a call that ends its statement cannot stand before '``'");
      emit(CodeSequence);
      continue;
    }
    if (open != TailClosed) {
      if (term != CodeEnd)
        fail(std::string("a call that ends its statement cannot end ") + what + "; it leaves ': ' where ',' must be");
      return open;
    }
    emit(term);
  }
  return TailClosed;
}

// Commas separate the arguments and CodeEnd follows the last. An open tail on any earlier argument
// already fails in emitTerminated, since its terminator is a comma.
Tail Asm::emitArgList(const std::vector<Node>& args, bool literalAllowed) {
  Tail last = TailClosed;
  for (size_t k = 0; k < args.size(); ++k) {
    bool isLast = k + 1 == args.size();
    last = emitTerminated(args[k], isLast ? CodeEnd : CodeComma, literalAllowed, "an argument that another follows");
  }
  return last;
}

// The end of a statement whose expressions may end in a sub-command family call.
void Asm::endStatement(Tail last) {
  // A sub-command call gets one more ": ". It is an empty statement when the call left its ": " in
  // place, or the statement's end when the call consumed it. Closed and open tails need nothing.
  if (last == TailSub) emit(CodeEnd);
}

// The end of a condition or loop part: the ": " must be where the statement expects it.
void Asm::endCondition(Tail last) {
  // A condition's ": " must sit at a known place, so an uncertain sub-command tail is refused.
  if (last == TailSub) fail(subCommandMisplaced);
}

// ---------------------------------------------------------------------------------------------
// Statements

int Asm::findBreakable(bool loopOnly) {
  for (int k = int(opens.size()) - 1; k >= 0; --k) {
    Open::Kind kind = opens[k].kind;
    if (kind == Open::Func) break;
    if (kind == Open::While || kind == Open::For) return k;
    if (kind == Open::Switch && !loopOnly) return k;
  }
  return -1;
}

// The line must end with "{" right after token `from`.
void Asm::expectBlockOpen(const std::vector<Tok>& t, size_t from, size_t& end) {
  if (t.empty() || !tokIs(t, t.size() - 1, "{")) fail("the line must end with '{'");
  end = t.size() - 1;
  if (from > end) fail("expected an expression before '{'");
}

// The word after CodeBlockOpen is a placeholder. closeBrace fills it with the position of the
// matching CodeBlockClose.
void Asm::openBlock(Open::Kind k, int stmtPos) {
  Open o;
  o.kind = k;
  o.line = lineNo;
  o.stmtPos = stmtPos;
  o.openPos = pos();
  emit(CodeBlockOpen);
  emit(0);
  opens.push_back(o);
}

// Writes the opcode, the target module, and a position word that the fixup fills.
void Asm::emitTargetJump(uint16_t opcode, const std::vector<Tok>& t, size_t i) {
  int module;
  std::string name;
  resolveTarget(t, i, module, name);
  expectEnd(t, i);
  emit(opcode);
  emit(uint16_t(module));
  addFixup(code().size(), module, name);
  emit(0);
}

// A slice of a line's tokens, for parsing the part before the closing "{".
std::vector<Tok> slice(const std::vector<Tok>& t, size_t from, size_t to) {
  return std::vector<Tok>(t.begin() + long(from), t.begin() + long(to));
}

// The whole token list must be one expression. Leftover tokens are an error.
Node parseWhole(Asm& a, const std::vector<Tok>& t, bool allowSeq) {
  size_t i = 0;
  if (t.empty()) fail("expected an expression");
  Node n = a.parseExpression(t, i, allowSeq);
  expectEnd(t, i);
  return n;
}

// Each block's open and close words point at each other, which lets Walker::block check the
// pairing. Loops first emit CodeEndLoop with an empty expression. A switch has no block words: its
// end writes the case table and points the switch's field at it.
void Asm::closeBrace(const std::vector<Tok>& t) {
  if (opens.empty()) fail("'}' without an open block");
  Open o = opens.back();
  bool elseFollows = tokIs(t, 1, "else");
  if (!elseFollows) expectEnd(t, 1);
  if (elseFollows && o.kind != Open::If) fail("'else' follows only the block of an 'if'");
  opens.pop_back();
  switch (o.kind) {
    // The Func entry is pushed back temporarily because finishFunction works while the function is
    // still open; it is then popped for good.
    case Open::Func:
      opens.push_back(o);
      finishFunction();
      opens.pop_back();
      return;
    case Open::While:
    case Open::For:
      emit(CodeEndLoop);  // ends the body: back to the condition
      emit(CodeEnd);
      [[fallthrough]];
    case Open::Block:
    case Open::If:
    case Open::Else:
      code()[o.openPos + 1] = uint16_t(pos());
      emit(CodeBlockClose);
      emit(uint16_t(o.openPos));
      break;
    case Open::Switch: {
      // Each case takes three words: target, then the value's low and high halves. The default is
      // 0, position, 0. For example, cases 1 at 40 and 2 at 45 plus a default at 50 give ES 3 40 1
      // 0 45 2 0 0 50 0.
      int table = pos();
      code()[o.stmtPos + 1] = uint16_t(table);
      emit(CodeEndSwitch);  // falling off the last case leaves the switch
      int n = int(o.cases.size()) + (o.defaultPos >= 0 ? 1 : 0);
      emit(uint16_t(n));
      for (const auto& [value, target] : o.cases) {
        emit(uint16_t(target));
        emit32(value);
      }
      if (o.defaultPos >= 0) {
        emit(0);
        emit(uint16_t(o.defaultPos));
        emit(0);
      }
      break;
    }
  }
  // For "if a { } else if b { } else { }", the final '}' also closes the hidden Else block that
  // holds "if b". The loop pops every such holder in a row.
  if (!elseFollows) {
    // the end of an if/else chain also ends the blocks that hold its "else if" parts
    while (!opens.empty() && opens.back().elseIfHolder) {
      Open h = opens.back();
      opens.pop_back();
      code()[h.openPos + 1] = uint16_t(pos());
      emit(CodeBlockClose);
      emit(uint16_t(h.openPos));
    }
    return;
  }
  // The else word is marked as its own statement. A plain "else {" opens an ordinary Else block
  // after it.
  size_t i = 2;
  markStatement();
  int elsePos = pos();
  emit(CodeElse);
  if (tokIs(t, i, "{")) {
    expectEnd(t, i + 1);
    openBlock(Open::Else, elsePos);
    return;
  }
  if (!tokIs(t, i, "if")) fail("expected '{' or 'if' after 'else'");
  size_t end;
  expectBlockOpen(t, i + 1, end);
  // "else if" goes inside a block of its own, so that passing over the else part never has
  // to pass over the inner condition word by word
  openBlock(Open::Else, elsePos);
  opens.back().elseIfHolder = true;
  int stmt = pos();
  emit(CodeIf);
  Node cond = parseWhole(*this, slice(t, i + 1, end), false);
  endCondition(emitTerminated(cond, CodeEnd, false, "a condition"));
  openBlock(Open::If, stmt);
}

// A return is added unless the last top-level statement already leaves the function. A label at
// the current end forces the return, because that label needs a statement to point at. The frame
// word after CodeFrame receives the frame size, parameters and locals together.
void Asm::finishFunction() {
  FuncInfo& f = funcs[fn];
  // A function that runs off its end returns, so it never runs into the next function.
  bool ends = lastTopEnds;
  // a label after the last statement points at the end: it needs a statement there
  for (const auto& [name, p] : modules[mod].labels)
    if (p == pos()) ends = false;
  if (!ends) {
    markStatement();
    emit(CodeReturn);
  }
  code()[f.pos + 1] = uint16_t(frame);
  f.frame = frame;
  fn = -1;
}

// The order matters. '}' comes first, then case/default, labels and local declarations, which emit
// no code and mark no statement, then executable statements.
void Asm::statement(const Line& l) {
  const std::vector<Tok>& t = l.toks;
  if (tokIs(t, 0, "}")) {
    markStatement();
    closeBrace(t);
    lastTopEnds = false;
    return;
  }
  // A case label is recognised only when the switch itself is innermost, not in a block nested
  // inside it.
  Open* sw = (!opens.empty() && opens.back().kind == Open::Switch) ? &opens.back() : nullptr;
  // case labels at the top level of a switch body
  if (tokIs(t, 0, "case") || tokIs(t, 0, "default")) {
    if (!sw) fail("'" + t[0].text + "' stands only at the top level of a switch body");
    size_t i = 1;
    if (t[0].text == "default") {
      expect(t, i, ":");
      expectEnd(t, i);
      if (sw->defaultPos >= 0) fail("a switch has one 'default' only");
      sw->defaultPos = pos();
    } else {
      // A case value is a number or a key with an optional minus, stored as its 32-bit pattern.
      // Duplicates compare those patterns, so case -1 and case 0xFFFFFFFF clash.
      bool neg = tokIs(t, i, "-");
      if (neg) ++i;
      if (i >= t.size() || t[i].kind != TkInt) fail("a case value is a number or a key");
      int64_t v = neg ? -t[i].ival : t[i].ival;
      if (v < -2147483648LL) fail("case value does not fit 32 bits");
      ++i;
      expect(t, i, ":");
      expectEnd(t, i);
      uint32_t value = uint32_t(v);
      for (const auto& c : sw->cases)
        if (c.first == value) fail("case " + std::to_string(v) + " appears twice in this switch");
      sw->cases.push_back({value, pos()});
    }
    sw->sawLabel = true;
    return;
  }
  // labels: name ':'
  if (t.size() == 2 && t[0].kind == TkIdent && tokIs(t, 1, ":")) {
    const std::string& name = t[0].text;
    if (isReservedName(name)) fail("'" + name + "' is a reserved name");
    ModuleInfo& m = modules[mod];
    if (m.labels.count(name) || m.funcs.count(name)) fail("label '" + name + "' is already defined in module " + m.name);
    m.labels[name] = pos();
    return;
  }
  if (tokIs(t, 0, "local")) {
    declareVars(t, 1, false);
    return;
  }
  // Code before the first case label could never be reached, so it is refused.
  if (sw && !sw->sawLabel) fail("a statement in a switch body before the first 'case' never runs");
  markStatement();
  int stmt = pos();
  const std::string w = t[0].kind == TkIdent ? t[0].text : std::string();
  if (tokIs(t, 0, "{")) {
    expectEnd(t, 1);
    openBlock(Open::Block, stmt);
  } else if (w == "if" || w == "while" || w == "switch") {
    size_t end;
    expectBlockOpen(t, 1, end);
    Node cond = parseWhole(*this, slice(t, 1, end), false);
    if (w == "if") {
      emit(CodeIf);
      endCondition(emitTerminated(cond, CodeEnd, false, "a condition"));
      openBlock(Open::If, stmt);
    } else if (w == "while") {
      // The word after CodeWhile is patched to the position right after the condition, where the
      // body's CodeBlockOpen is written. Walker checks exactly this.
      emit(CodeWhile);
      emit(0);
      endCondition(emitTerminated(cond, CodeEnd, false, "a condition"));
      code()[stmt + 1] = uint16_t(pos());
      openBlock(Open::While, stmt);
    } else {
      // The table field is filled when the switch's '}' writes the table. The cases follow the
      // selector directly, with no block words.
      emit(CodeSwitch);
      emit(0);
      endCondition(emitTerminated(cond, CodeEnd, false, "a selector"));
      Open o;
      o.kind = Open::Switch;
      o.line = lineNo;
      o.stmtPos = stmt;
      opens.push_back(o);
    }
  } else if (w == "for") {
    size_t end;
    expectBlockOpen(t, 1, end);
    if (!tokIs(t, 1, "(") || !tokIs(t, end - 1, ")")) fail("expected for (init; condition; step) {");
    // split the three parts at the semicolons of the outer parentheses
    std::vector<std::vector<Tok>> parts(1);
    int depth = 0;
    // The loop skips the outer "(" and ")". depth counts brackets so that only top-level
    // semicolons split the parts.
    for (size_t k = 2; k + 1 < end; ++k) {
      if (tokIs(t, k, "(") || tokIs(t, k, "[")) ++depth;
      if (tokIs(t, k, ")") || tokIs(t, k, "]")) --depth;
      if (depth == 0 && tokIs(t, k, ";")) {
        parts.emplace_back();
        continue;
      }
      parts.back().push_back(t[k]);
    }
    if (parts.size() != 3) fail("expected for (init; condition; step) {");
    emit(CodeFor);
    emit(0);
    emit(0);
    emit(0);
    for (int k = 0; k < 3; ++k) {
      if (k == 1) code()[stmt + 1] = uint16_t(pos());
      if (k == 2) code()[stmt + 2] = uint16_t(pos());
      if (parts[k].empty()) {
        emit(CodeEnd);  // an empty condition is true
        continue;
      }
      Node e = parseWhole(*this, parts[k], true);
      endCondition(emitTerminated(e, CodeEnd, false, "a for expression"));
    }
    code()[stmt + 3] = uint16_t(pos());
    openBlock(Open::For, stmt);
  } else if (w == "break" || w == "continue") {
    expectEnd(t, 1);
    int k = findBreakable(w == "continue");
    if (k < 0) fail("'" + w + "' outside " + (w == "break" ? "a loop or switch" : "a loop"));
    if (w == "continue") emit(CodeContinue);
    else emit(opens[k].kind == Open::Switch ? CodeBreakSwitch : CodeBreak);
    emit(uint16_t(opens[k].stmtPos));
  } else if (w == "return") {
    if (t.size() == 1) {
      emit(CodeReturn);
    } else {
      emit(CodeReturnValue);
      Node e = parseWhole(*this, slice(t, 1, t.size()), true);
      endStatement(emitTerminated(e, CodeEnd, false, "a return value"));
    }
  } else if (w == "exit") {
    expectEnd(t, 1);
    emit(CodeExit);
  } else if (w == "goto") {
    emitTargetJump(CodeGoto, t, 1);
  } else if (w == "transfer") {
    emitTargetJump(CodeTransfer, t, 1);
  } else if (w == "jump" || w == "callmodule") {
    emit(w == "jump" ? CodeGotoLabel : CodeCallModule);
    Node e = parseWhole(*this, slice(t, 1, t.size()), false);
    endStatement(emitTerminated(e, CodeEnd, false, "this statement"));
  } else if (w == "quick") {
    size_t i = 1;
    if (i >= t.size() || t[i].kind != TkInt || t[i].ival > 255) fail("a quick call names a slot 0 to 255");
    uint8_t slot = uint8_t(t[i].ival);
    ++i;
    std::vector<Node> args;
    if (i < t.size()) args = parseArgs(t, i);
    expectEnd(t, i);
    if (args.size() > size_t(kMaxCallArgs)) fail("a call passes at most 63 arguments");
    emit(quickCallWord(slot));
    if (args.empty()) emit(CodeEnd);
    else endStatement(emitArgList(args, false));
  } else if (w == "sys") {
    size_t i = 1;
    std::vector<Node> args;
    while (true) {
      args.push_back(parseExpression(t, i, true));
      if (i >= t.size()) break;
      expect(t, i, ",");
    }
    emit(CodeSys);
    endStatement(emitArgList(args, true));
  } else {
    Node e = parseWhole(*this, t, true);
    if (e.kind == NCall) {
      // a statement call: "CL" in the own module, "CA" across modules
      const FuncInfo& f = funcs[e.func];
      funcs[fn].callees.insert(e.func);
      if (e.kids.size() > size_t(kMaxCallArgs)) fail("a call passes at most 63 arguments");
      if (f.module == mod) {
        emit(CodeCallLocal);
      } else {
        emit(CodeCall);
        emit(uint16_t(f.module));
      }
      addFixup(code().size(), f.module, f.name);
      emit(0);
      if (e.kids.empty()) emit(CodeEnd);
      else endStatement(emitArgList(e.kids, false));
    } else {
      endStatement(emitTerminated(e, CodeEnd, false, "a statement"));
    }
  }
  // Only top-level statements count. A return inside a nested block leaves the function with its
  // implicit return.
  if (opens.size() == 1)
    lastTopEnds = w == "return" || w == "exit" || w == "goto" || w == "transfer" || w == "jump";
  if (pos() > 0xFFFF) fail("module " + modules[mod].name + " holds more than 65535 code words");
}

// Walks every line again. Outside a function, only module lines (to follow the current module) and
// func headers matter. A header resets the locals to the parameters, pushes the Func entry, and
// emits CodeFrame with a frame size to be filled later.
void Asm::generate() {
  for (src = 0; src < int(files.size()); ++src) {
    mod = -1;
    for (const Line& l : files[src]) {
      lineNo = l.number;
      const std::vector<Tok>& t = l.toks;
      if (t.empty()) continue;
      try {
        if (fn < 0) {
          if (tokIs(t, 0, "module")) mod = moduleIndex[t[1].text];
          if (!tokIs(t, 0, "func")) continue;
          fn = funcAt.at({src, lineNo});
          FuncInfo& f = funcs[fn];
          locals.clear();
          localIndex.clear();
          frame = int(f.params.size());
          for (const VarInfo& p : f.params) {
            localIndex[p.name] = int(locals.size());
            locals.push_back(p);
          }
          opens.clear();
          Open o;
          o.line = lineNo;
          opens.push_back(o);
          lastTopEnds = false;
          markStatement();
          f.pos = pos();
          emit(CodeFrame);
          emit(0);
          continue;
        }
        // After a failed line, opens is trimmed or padded to the depth the line's own braces
        // imply. This keeps later '}' lines matched to the right blocks. Padding emits block
        // words, but any error discards the output.
        size_t depth = opens.size();
        try {
          statement(l);
        } catch (const AsmError&) {
          // keep the braces balanced so that later lines are still checked sensibly
          bool closes = tokIs(t, 0, "}"), opensBlock = tokIs(t, t.size() - 1, "{");
          size_t want = depth - (closes ? 1 : 0) + (opensBlock ? 1 : 0);
          while (opens.size() > want && opens.size() > 1) opens.pop_back();
          while (opens.size() < want) {
            Open o;
            o.kind = Open::Block;
            o.line = lineNo;
            o.openPos = pos();
            emit(CodeBlockOpen);
            emit(0);
            opens.push_back(o);
          }
          throw;
        }
      } catch (const AsmError& e) {
        error(src, lineNo, e.message);
        // After more than 50 errors, pass 2 stops.
        if (errors.size() > 50) return;
      }
      // closeBrace popped the Func entry, so the function is finished.
      if (fn >= 0 && opens.empty()) fn = -1;
    }
    // A file ending inside a function reports each block still open, at its opening line.
    if (fn >= 0) {
      for (const Open& o : opens)
        if (o.kind != Open::Func) error(src, o.line, "this block is not closed with '}'");
      fn = -1;
    }
  }
}

// Runs after every module is assembled, so calls and jumps may point forward and across modules. A
// target must lie inside its module's code. The patched word is a 16-bit position.
void Asm::resolveFixups() {
  for (const Fixup& f : fixups) {
    const ModuleInfo& m = modules[f.targetModule];
    int target = -1;
    auto fi = m.funcs.find(f.name);
    if (fi != m.funcs.end()) target = funcs[fi->second].pos;
    auto li = m.labels.find(f.name);
    if (li != m.labels.end()) target = li->second;
    if (target < 0) {
      error(f.source, f.line, "unknown label or function '" + f.name + "' in module " + m.name);
      continue;
    }
    if (target >= int(m.code.size())) {
      error(f.source, f.line, "'" + f.name + "' lies outside module " + m.name);
      continue;
    }
    modules[f.module].code[f.at] = uint16_t(target);
  }
}

// The local array must hold the frames of the longest chain of direct calls. A recursive
// chain is counted once; a project that recurses deeper names its size with 'locals'.
int Asm::computeLocals() {
  std::vector<int> need(funcs.size(), -1);
  std::vector<char> active(funcs.size(), 0);
  auto visit = [&](auto&& self, int f) -> int {
    if (need[f] >= 0) return need[f];
    if (active[f]) return 0;
    active[f] = 1;
    int deepest = 0;
    for (int c : funcs[f].callees) deepest = std::max(deepest, self(self, c));
    active[f] = 0;
    need[f] = funcs[f].frame + deepest;
    return need[f];
  };
  int most = 0;
  for (size_t f = 0; f < funcs.size(); ++f) most = std::max(most, visit(visit, int(f)));
  return std::max(most, localsMin);
}

// Little-endian, as all output files are written.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

// The project info holds four 32-bit words: 0, global cells, local cells and module count. Then
// come the initial module name and, for each module, its name and a zero word. Names are
// zero-padded to kModuleNameSize bytes. Without an 'initial' directive, the first module defined
// is the initial one.
void Asm::writeOutput(QmasmOutput& out) {
  out.globalCount = globalCells;
  out.localCount = computeLocals();
  out.initialModule = initial.empty() ? modules[0].name : initial;
  std::vector<uint8_t>& p = out.projectInfo;
  put32(p, 0);
  put32(p, uint32_t(out.globalCount));
  put32(p, uint32_t(out.localCount));
  put32(p, uint32_t(modules.size()));
  auto putName = [&](const std::string& n) {
    for (size_t k = 0; k < kModuleNameSize; ++k) p.push_back(k < n.size() ? uint8_t(n[k]) : 0);
  };
  putName(out.initialModule);
  for (const ModuleInfo& m : modules) {
    putName(m.name);
    put32(p, 0);
  }
  for (const ModuleInfo& m : modules) {
    QmasmModule om;
    om.name = m.name;
    om.code = m.code;
    om.texts = m.texts;
    om.lines = m.lines;
    std::vector<uint8_t>& f = om.file;
    put16(f, uint16_t(m.code.size()));
    for (uint16_t w : m.code) put16(f, w);
    // message table: n, offset[1..n-1] in words from text 0, then the texts on word boundaries
    uint16_t n = uint16_t(m.texts.size());
    put16(f, n);
    std::vector<uint8_t> body;
    for (size_t k = 0; k < m.texts.size(); ++k) {
      if (k > 0) {
        size_t words = body.size() / 2;
        if (words > 0xFFFF) {
          error(m.source, m.line, "the texts of module " + m.name + " exceed 65535 words");
          return;
        }
        put16(f, uint16_t(words));
      }
      body.insert(body.end(), m.texts[k].begin(), m.texts[k].end());
      body.push_back(0);
      if (body.size() & 1) body.push_back(0);
    }
    f.insert(f.end(), body.begin(), body.end());
    out.modules.push_back(std::move(om));
  }
}

std::string hex4(unsigned v) {
  char b[8];
  snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// For each module, the listing gives its functions sorted by position, its labels, and its code
// split at the statement marks into rows of up to eight words. The first row of each statement
// carries its source line; l.line - 1 indexes the line, since numbers start at 1.
std::string Asm::listing(const QmasmOutput& out) {
  std::string s;
  s += "project: " + std::to_string(out.globalCount) + " global cells, " + std::to_string(out.localCount) +
       " local cells, " + std::to_string(modules.size()) + " modules, initial " + out.initialModule + "\n";
  s += "\nglobals (index type name[size]):\n";
  static const char* const typeNames[] = {"int", "float", "text", "block"};
  for (const VarInfo& g : globals)
    s += "  " + std::to_string(g.index) + " " + typeNames[g.type] + " " + g.name +
         (g.size > 1 ? "[" + std::to_string(g.size) + "]" : "") + "\n";
  for (size_t mi = 0; mi < modules.size(); ++mi) {
    const ModuleInfo& m = modules[mi];
    const QmasmModule& om = out.modules[mi];
    s += "\nmodule " + std::to_string(mi) + " " + m.name + " (" + m.name + ".p): " + std::to_string(m.code.size()) +
         " code words, " + std::to_string(m.texts.size()) + " texts\n";
    s += "functions (position frame name):\n";
    std::vector<std::pair<int, std::string>> byPos;
    for (const auto& [name, id] : m.funcs) byPos.push_back({funcs[id].pos, name});
    std::sort(byPos.begin(), byPos.end());
    for (const auto& [p, name] : byPos)
      s += "  " + hex4(unsigned(p)) + " " + std::to_string(funcs[m.funcs.at(name)].frame) + " " + name + "\n";
    if (!m.labels.empty()) {
      s += "labels (position name):\n";
      for (const auto& [name, p] : m.labels) s += "  " + hex4(p) + " " + name + "\n";
    }
    s += "code (position: words  source line):\n";
    for (size_t k = 0; k < om.lines.size(); ++k) {
      const QmasmLine& l = om.lines[k];
      size_t end = k + 1 < om.lines.size() ? om.lines[k + 1].pos : m.code.size();
      const std::string& raw = files[l.source][size_t(l.line - 1)].raw;
      std::string where = sources[l.source].name + ":" + std::to_string(l.line);
      // The "p == l.pos" test gives a statement that emitted no words one row of its own.
      for (size_t p = l.pos; p < end || p == l.pos; p += 8) {
        std::string words;
        for (size_t q = p; q < std::min(end, p + 8); ++q) words += hex4(m.code[q]) + " ";
        words.resize(40, ' ');
        s += hex4(unsigned(p)) + ": " + words + (p == l.pos ? where + "  " + raw : std::string()) + "\n";
        if (end <= p + 8) break;
      }
    }
    if (!m.texts.empty()) {
      s += "texts (index: text):\n";
      for (size_t k = 0; k < m.texts.size(); ++k) s += "  " + std::to_string(k) + ": " + sjisToUtf8(m.texts[k]) + "\n";
    }
  }
  return s;
}


// ---------------------------------------------------------------------------------------------
// Verification of finished code

struct CodeProblem {
  int pos;
  std::string message;
};

[[noreturn]] void problem(int pos, const std::string& message) { throw CodeProblem{pos, message}; }

// The words Walker::expr accepts as operators. Any other word that is no operand, call or built-in
// is an error inside an expression.
const std::set<uint16_t> kOperatorWords = {
    CodeParenOpen, CodeParenClose, OpInc,     OpDec,      OpToChar,  OpToReal,    OpToShort,   OpToInt,
    OpTagOf,       OpNot,          OpBool,    OpCompl,    OpAlpha,   OpBlue,      OpGreen,     OpRed,
    OpRef,         OpAddrOf,       OpDeref,   OpMul,      OpDiv,     OpMod,       OpMulByte,   OpMulByteSat,
    OpAdd,         OpSub,          OpAddSat,  OpSubSat,   OpAddUSat, OpSubUSat,   OpShl,       OpShr,
    OpRotl,        OpRotr,         OpLt,      OpGt,       OpLe,      OpGe,        OpEq,        OpNe,
    OpStrEq,       OpStrNe,        OpAnd,     OpXor,      OpOr,      OpLogAnd,    OpLogOr,     OpConcat,
    OpConcat2,     OpAssign,       OpAddAssign, OpSubAssign, OpMulAssign, OpDivAssign, OpModAssign,
    OpAndAssign,   OpOrAssign,     OpXorAssign};

// Priority of an operator word as the evaluator ranks it; -1 for none.
int wordPriority(uint16_t w) {
  switch (w) {
    case CodeParenOpen: return 23;
    case CodeParenClose: return 0;
    case OpInc: case OpDec: return 21;
    case OpNot: case OpBool: return 19;
    case OpCompl: return 18;
    case OpRef: return 16;
    case OpDeref: return 15;
    default: break;
  }
  for (const UnaryOp& u : kConversions)
    if (u.word == w) return u.prio;
  for (const BinaryOp& b : kBinaryOps)
    if (b.word == w) return b.prio;
  for (const BinaryOp& b : kBinaryFuncs)
    if (b.word == w) return b.prio;
  return -1;
}

bool isUnaryWord(uint16_t w) {
  if (w == OpInc || w == OpDec || w == OpNot || w == OpBool || w == OpCompl || w == OpRef || w == OpDeref) return true;
  for (const UnaryOp& u : kConversions)
    if (u.word == w) return true;
  return false;
}

// The evaluator's two stacks of one evaluation, counted: 127 operands and 127 operators.
struct EvalStacks {
  int operands = 0;
  std::vector<uint16_t> ops;

  void operand(int p) {
    if (operands >= kMaxOperands) problem(p, "more than 127 operands pending in one expression");
    ++operands;
  }
  void apply() {
    if (!isUnaryWord(ops.back()) && operands > 0) --operands;
    ops.pop_back();
  }
  // Operators on the stack that rank at least as high as the new one are applied first, stopping
  // at "(". A ")" then removes its "(" instead of being pushed.
  void op(int p, uint16_t w) {
    int pr = wordPriority(w);
    if (ops.empty() || pr <= wordPriority(ops.back()))
      while (!ops.empty() && ops.back() != CodeParenOpen && wordPriority(ops.back()) >= pr) apply();
    if (w == CodeParenClose) {
      if (ops.empty()) problem(p, "')' without its '('");
      ops.pop_back();
      return;
    }
    if (int(ops.size()) >= kMaxOperators) problem(p, "more than 127 operators pending in one expression");
    ops.push_back(w);
  }
};

// Reads one module's words the way the evaluator would, from position 0 to its end. It checks that
// every read stays in the module, every target exists, and blocks, loops and switches have
// consistent fields.
struct Walker {
  const std::vector<std::vector<uint16_t>>& mods;
  int m;
  const std::vector<uint16_t>& c;
  int n;

  int nesting = 0;

  Walker(const std::vector<std::vector<uint16_t>>& all, int module)
      : mods(all), m(module), c(all[size_t(module)]), n(int(c.size())) {}

  // Expressions and statements share this counter, so any mix of nesting stops at 4096 levels.
  struct Nest {
    int& depth;
    Nest(int& d, int p) : depth(d) {
      if (depth >= 4096) problem(p, "the code nests deeper than 4096 levels");
      ++depth;
    }
    ~Nest() { --depth; }
  };

  // Every read goes through this bounds check, so truncated code fails with a position instead of
  // reading past the vector.
  uint16_t at(int p) {
    if (p < 0 || p >= n) problem(p, "the code runs off the end of the module");
    return c[size_t(p)];
  }

  // A position comes from a 16-bit word and is never negative, so only the upper bound is checked.
  void target(int p, int module, int pos) {
    if (module < 0 || module >= int(mods.size())) problem(p, "module " + std::to_string(module) + " does not exist");
    if (pos >= int(mods[size_t(module)].size()))
      problem(p, "position " + std::to_string(pos) + " lies outside module " + std::to_string(module));
  }

  // One expression as the evaluator reads it; returns the position after its terminator.
  int expr(int p, bool& endedByComma) {
    Nest nest(nesting, p);
    EvalStacks stacks;
    while (true) {
      uint16_t w = at(p);
      if (w == CodeEnd || w == CodeComma) {
        endedByComma = w == CodeComma;
        return p + 1;
      }
      if (w == CodeSequence) {
        stacks = EvalStacks{};
        ++p;
      } else if (w == CodeIndex) {
        bool comma;
        p = expr(p + 1, comma);
      } else if (w == CodeInt || w == CodeMsg || w == CodeVarInt || w == CodeVarFloat || w == CodeVarText ||
                 w == CodeVarBlock) {
        stacks.operand(p);
        at(p + 1);
        p += 2;
      } else if (w == CodeLong || w == CodeFloat) {
        stacks.operand(p);
        at(p + 2);
        p += 3;
      } else if (w == CodeCallExpr) {
        stacks.operand(p);
        target(p, at(p + 1), at(p + 2));
        p = args(p + 3, false);
      } else if (isFunctionToken(w)) {
        stacks.operand(p);
        const BuiltinInfo* b = findBuiltin(w);
        ++p;
        // An unknown function token counts as a plain value.
        if (!b) continue;  // not a built-in: the engine takes it as a value and reads nothing
        if (b->end == BuiltinEndN) {
          if (w == 0x2AFD) {
            if (at(p) != CodeCallExpr) problem(p, "funcRef without its function literal");
            target(p, at(p + 1), at(p + 2));
            p += 3;
          }
          continue;
        }
        // An empty first argument: End C consumes this ": ", while the others leave it, so the
        // next turn of the loop reads it and ends this expression.
        if (at(p) == CodeEnd) {
          if (b->end == BuiltinEndC) ++p;  // the empty first argument consumes it
          continue;
        }
        p = args(p, true);
        // args returned just past the last argument's ": ". Stepping back makes that same ": " end
        // the enclosing expression, mirroring TailOpen.
        if (b->end != BuiltinEndC) --p;  // back onto the ": " that ends the enclosing expression
      } else if (isQuickCall(w)) {
        problem(p, "a quick call inside an expression");
      } else if (kOperatorWords.count(w)) {
        stacks.op(p, w);
        ++p;
      } else {
        problem(p, "word " + hex4(w) + " is no part of an expression");
      }
    }
  }

  // An argument list: nothing when it begins with ": " (left in place), else expressions
  // up to the one ended by ": ".
  int args(int p, bool literals) {
    if (at(p) == CodeEnd) return p;
    for (int count = 1;; ++count) {
      if (count > 64) problem(p, "more than 64 arguments");
      bool comma;
      p = argument(p, literals, comma);
      if (!comma) return p;
    }
  }

  // One argument: a bare function literal where literals may stand, else an expression.
  int argument(int p, bool literals, bool& comma) {
    if (literals && at(p) == CodeCallExpr && (at(p + 3) == CodeComma || at(p + 3) == CodeEnd)) {
      target(p, at(p + 1), at(p + 2));
      comma = at(p + 3) == CodeComma;
      return p + 4;
    }
    return expr(p, comma);
  }

  // The end field must point at a CodeBlockClose after the open, the statements must end exactly
  // there, and the close's own word must exist. For example, an open at 10 with end 20 walks
  // 12..19 and returns 22.
  int block(int p) {
    int end = at(p + 1);
    if (end <= p + 1 || end >= n || c[size_t(end)] != CodeBlockClose)
      problem(p, "the block's end " + std::to_string(end) + " is not its '}'");
    int q = p + 2;
    while (q < end) q = statement(q, false);
    if (q != end) problem(p, "the block's statements run past its '}' at " + std::to_string(end));
    at(end + 1);
    return end + 2;
  }

  // field is the loop's body field, so the error names the word that points at the body.
  int loopBody(int p, int field) {
    if (at(p) != CodeBlockOpen) problem(field, "a loop body must be a block");
    return block(p);
  }

  // Dispatches on the first word. Anything that is no statement word, and no quick call, is read
  // as an expression statement.
  int statement(int p, bool elseAllowed) {
    Nest nest(nesting, p);
    uint16_t w = at(p);
    bool comma;
    switch (w) {
      case CodeBlockOpen:
        return block(p);
      case CodeBlockClose:
        problem(p, "'}' without its '{'");
      case CodeFrame:
        at(p + 1);
        return p + 2;
      // An else directly after the if's statement is read here, so a standalone CodeElse never
      // follows a valid if.
      case CodeIf: {
        int q = statement(expr(p + 1, comma), false);
        if (q < n && c[size_t(q)] == CodeElse) q = statement(q + 1, false);
        return q;
      }
      case CodeElse:
        if (!elseAllowed) problem(p, "'EL' without its 'IF'");
        return statement(p + 1, false);
      case CodeWhile: {
        int body = at(p + 1);
        int q = expr(p + 2, comma);
        if (body != q) problem(p + 1, "the loop's body field does not point after its condition");
        return loopBody(q, p + 1);
      }
      case CodeFor: {
        int cond = at(p + 1), step = at(p + 2), body = at(p + 3);
        int q = expr(p + 4, comma);
        if (cond != q) problem(p + 1, "the loop's condition field does not point at its condition");
        q = expr(q, comma);
        if (step != q) problem(p + 2, "the loop's step field does not point at its step");
        q = expr(q, comma);
        if (body != q) problem(p + 3, "the loop's body field does not point at its body");
        return loopBody(q, p + 3);
      }
      // The case table must lie after the selector and inside the module. Every target, read from
      // the second word of a default entry, must fall between the selector's end and the table.
      // The case statements must reach the table exactly, and the walk then continues after it.
      case CodeSwitch: {
        int table = at(p + 1);
        int region = expr(p + 2, comma);
        if (table < region || table + 1 >= n) problem(p + 1, "the case table lies outside the module or before the cases");
        int count = c[size_t(table + 1)];
        int after = table + kCaseEntryWords * count + 2;
        if (after > n) problem(table, "the case table runs off the end of the module");
        for (int k = 0; k < count; ++k) {
          int e = table + 2 + kCaseEntryWords * k;
          int t = c[size_t(e)] == 0 ? c[size_t(e + 1)] : c[size_t(e)];
          if (t < region || t > table)
            problem(e, "case target " + std::to_string(t) + " lies outside the case region " + std::to_string(region) +
                           ".." + std::to_string(table));
        }
        int q = region;
        while (q < table) q = statement(q, false);
        if (q != table) problem(p, "the cases run past the case table at " + std::to_string(table));
        return after;
      }
      case CodeBreak:
      case CodeContinue:
      case CodeBreakSwitch:
        at(p + 1);
        return p + 2;
      case CodeEndSwitch:
        problem(p, "'ES' outside a switch");
      case CodeGoto:
      case CodeTransfer:
        target(p, at(p + 1), at(p + 2));
        return p + 3;
      case CodeCall:
        target(p, at(p + 1), at(p + 2));
        return args(p + 3, false);
      case CodeCallLocal:
        target(p, m, at(p + 1));
        return args(p + 2, false);
      // CodeEndLoop and the dynamic jumps are each followed by one expression. For a loop's end,
      // closeBrace writes an empty one.
      case CodeEndLoop:
      case CodeGotoLabel:
      case CodeCallModule:
      case CodeReturnValue:
        return expr(p + 1, comma);
      case CodeReturn:
      case CodeExit:
        return p + 1;
      case CodeSys:
        // The selector and the arguments; a whole argument may be a function literal.
        return args(p + 1, true);
      default:
        if (isQuickCall(w)) return args(p + 1, false);
        return expr(p, comma);
    }
  }
};

}  // namespace

// Verifies each module separately and appends at most one problem per module. Returns true when
// nothing was added.
bool qmasmVerify(const std::vector<std::vector<uint16_t>>& modules, std::vector<QmasmProblem>& problems) {
  size_t before = problems.size();
  for (size_t m = 0; m < modules.size(); ++m) {
    Walker w(modules, int(m));
    try {
      int p = 0;
      while (p < w.n) p = w.statement(p, false);
    } catch (const CodeProblem& e) {
      problems.push_back({int(m), e.pos, e.message});
    }
  }
  return problems.size() == before;
}

// Each stage runs only while nothing has failed so far: tokenizing every line, scan, generate,
// fixups, verification, output. On any error the output is reset and false is returned. Listing
// and warnings are filled only on success.
bool qmasmAssemble(const std::vector<QmasmSource>& sources, QmasmOutput& out, std::vector<std::string>& errors) {
  out = QmasmOutput{};
  size_t before = errors.size();
  Asm a(sources, errors);
  for (size_t s = 0; s < sources.size(); ++s) {
    std::vector<Line> lines;
    const std::string& text = sources[s].text;
    size_t start = 0;
    int number = 1;
    // The "<=" also processes the text after the last newline, so a source ending in "\n" gets one
    // empty last line and an empty source gets one line.
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      Line l{number, text.substr(start, nl - start), {}};
      if (!l.raw.empty() && l.raw.back() == '\r') l.raw.pop_back();
      try {
        l.toks = tokenize(l.raw);
      } catch (const AsmError& e) {
        a.error(int(s), number, e.message);
      }
      lines.push_back(std::move(l));
      start = nl + 1;
      ++number;
    }
    a.files.push_back(std::move(lines));
  }
  if (errors.size() == before) a.scan();
  if (errors.size() == before) a.generate();
  if (errors.size() == before) a.resolveFixups();
  if (errors.size() == before) {
    std::vector<std::vector<uint16_t>> codes;
    for (const ModuleInfo& m : a.modules) codes.push_back(m.code);
    std::vector<QmasmProblem> problems;
    qmasmVerify(codes, problems);
    for (const QmasmProblem& p : problems) {
      // name the statement that holds the position
      const ModuleInfo& m = a.modules[size_t(p.module)];
      // A problem before the first statement mark is reported at the module directive's line.
      // Otherwise it is reported at the last mark at or before the position.
      QmasmLine at{0, m.source, m.line};
      for (const QmasmLine& l : m.lines)
        if (l.pos <= p.pos) at = l;
      a.error(at.source, at.line, "module " + m.name + " position " + std::to_string(p.pos) + ": " + p.message);
    }
  }
  if (errors.size() == before) a.writeOutput(out);
  if (errors.size() != before) {
    out = QmasmOutput{};
    return false;
  }
  out.listing = a.listing(out);
  out.warnings = a.warnings;
  return true;
}
