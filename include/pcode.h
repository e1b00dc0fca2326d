// The p-code: 16-bit words in a module's code array. A two-character word holds its first
// character in the low byte (the word for "+=" is 0x3D2B). Statements begin with an opcode
// word; expressions are operand, operator, call and built-in words in source order, ended by
// ": " (or "," between arguments). The evaluator, the interpreter and the assembler share
// these names.
#pragma once
#include <cstdint>

constexpr uint16_t codeWord(char first, char second) {
  return uint16_t(uint8_t(first) | (uint16_t(uint8_t(second)) << 8));
}

// Statement opcodes.
enum : uint16_t {
  CodeBlockOpen = 0x007B,               // "{" [end]: [end] is the position of the matching "}"
  CodeBlockClose = 0x007D,              // "}" [x]
  CodeFrame = codeWord('F', 'N'),       // "FN" [n]: open a local frame of n cells
  CodeIf = codeWord('I', 'F'),          // "IF" expr then-statement ["EL" else-statement]
  CodeElse = codeWord('E', 'L'),        // "EL" else-statement
  CodeWhile = codeWord('W', 'H'),       // "WH" [body] expr body
  CodeFor = codeWord('F', 'O'),         // "FO" [cond] [step] [body] init-expr cond-expr step-expr body
  CodeSwitch = codeWord('S', 'W'),      // "SW" [T] selector-expr ...; case table at T
  CodeBreak = codeWord('B', 'K'),       // "BK" [x]
  CodeContinue = codeWord('C', 'N'),    // "CN" [x]
  CodeBreakSwitch = codeWord('B', 'S'), // "BS" [x]
  CodeEndLoop = codeWord('E', 'P'),     // "EP" expr: last statement of a loop body
  CodeEndSwitch = codeWord('E', 'S'),   // "ES" [n] ...: pc += 2n + 2
  CodeGoto = codeWord('G', 'O'),        // "GO" [module] [pc]
  CodeTransfer = codeWord('T', 'R'),    // "TR" [module] [pc]: return, then enter
  CodeGotoLabel = codeWord('G', 'M'),   // "GM" expr: label (pc << 16) | module
  CodeCall = codeWord('C', 'A'),        // "CA" [module] [pc] argument list
  CodeCallLocal = codeWord('C', 'L'),   // "CL" [pc] argument list
  CodeCallModule = codeWord('C', 'M'),  // "CM" module-expr argument list
  CodeCallExpr = codeWord('C', 'F'),    // "CF" [module] [pc] argument list, inside an expression
  CodeReturn = codeWord('R', 'T'),      // "RT"
  CodeReturnValue = codeWord('R', 'V'), // "RV" expr
  CodeExit = codeWord('E', 'X'),        // "EX"
  CodeSys = codeWord('S', 'Y'),         // "SY" selector-expr, arguments
};

// Quick call: the word 0xSS01 calls slot SS of the quick-call table.
constexpr uint16_t kQuickCallLow = 0x01;
constexpr bool isQuickCall(uint16_t word) { return (word & 0xFF) == kQuickCallLow; }
constexpr uint16_t quickCallWord(uint8_t slot) { return uint16_t((slot << 8) | kQuickCallLow); }
constexpr uint8_t quickCallSlot(uint16_t word) { return uint8_t(word >> 8); }

// Operand words and the words that follow them.
enum : uint16_t {
  CodeInt = codeWord('#', 'i'),      // [signed 16-bit value]
  CodeLong = codeWord('#', 'l'),     // [low] [high]: 32-bit value, pushed as "#i"
  CodeFloat = codeWord('#', 'f'),    // [low] [high]: float32 bits
  CodeMsg = codeWord('#', 's'),      // [message index]
  CodeVarInt = codeWord('$', 'i'),   // [signed 16-bit variable index]
  CodeVarFloat = codeWord('$', 'f'), // [index]
  CodeVarText = codeWord('$', 's'),  // [index]
  CodeVarBlock = codeWord('$', 'm'), // [index]
};

// Structure words of expressions.
enum : uint16_t {
  CodeEnd = codeWord(':', ' '),      // 0x203A: ends an expression, an argument list, a statement
  CodeComma = 0x002C,                // ends an argument that another follows
  CodeColon = 0x003A,
  CodeBracketClose = 0x005D,
  CodeVo = codeWord('v', 'o'),
  CodeAr = codeWord('a', 'r'),
  CodeSequence = codeWord('`', '`'), // 0x6060: evaluate, discard, start afresh
  CodeParenOpen = 0x0028,
  CodeParenClose = 0x0029,
  CodeIndex = 0x005B,                // "[" index-expr ","
};

// Operator words.
enum : uint16_t {
  OpInc = codeWord('+', '+'),
  OpDec = codeWord('-', '-'),
  OpToChar = codeWord('`', 'c'),   // low byte sign-extended
  OpToReal = codeWord('`', 'f'),
  OpToShort = codeWord('`', 'h'),  // low 16 bits sign-extended
  OpToInt = codeWord('`', 'i'),
  OpTagOf = codeWord('`', 't'),
  OpNot = 0x0021,                  // "!"
  OpBool = codeWord('!', '!'),
  OpCompl = 0x007E,                // "~"
  OpAlpha = codeWord('`', 'A'),    // n >> 24
  OpBlue = codeWord('`', 'B'),     // n & 0xFF
  OpGreen = codeWord('`', 'G'),    // (n >> 8) & 0xFF
  OpRed = codeWord('`', 'R'),      // (n >> 16) & 0xFF
  OpRef = codeWord('&', ' '),      // reference number of a variable
  OpAddrOf = codeWord('`', 'a'),   // address held in or of a variable
  OpDeref = codeWord('*', ' '),
  OpMul = 0x002A,
  OpDiv = 0x002F,
  OpMod = 0x0025,
  OpMulByte = codeWord('*', 'B'),     // lane floor(x * n / 255)
  OpMulByteSat = codeWord('*', 'b'),  // lane product as signed 16 bits, saturated 0..255
  OpAdd = 0x002B,
  OpSub = 0x002D,
  OpAddSat = codeWord('+', 's'),   // signed saturating lanes
  OpSubSat = codeWord('-', 's'),
  OpAddUSat = codeWord('+', 'u'),  // unsigned saturating lanes
  OpSubUSat = codeWord('-', 'u'),
  OpShl = codeWord('<', '<'),
  OpShr = codeWord('>', '>'),
  OpRotl = codeWord('<', 'r'),
  OpRotr = codeWord('>', 'r'),
  OpLt = 0x003C,
  OpGt = 0x003E,
  OpLe = codeWord('<', '='),
  OpGe = codeWord('>', '='),
  OpEq = codeWord('=', '='),
  OpNe = codeWord('!', '='),
  OpStrEq = codeWord('=', ' '),
  OpStrNe = codeWord('!', ' '),
  OpAnd = 0x0026,
  OpXor = 0x005E,
  OpOr = 0x007C,
  OpLogAnd = codeWord('&', '&'),
  OpLogOr = codeWord('|', '|'),
  OpConcat = 0x0023,               // "#"
  OpConcat2 = codeWord('#', '#'),
  OpAssign = 0x003D,
  OpAddAssign = codeWord('+', '='),
  OpSubAssign = codeWord('-', '='),
  OpMulAssign = codeWord('*', '='),
  OpDivAssign = codeWord('/', '='),
  OpModAssign = codeWord('%', '='),
  OpAndAssign = codeWord('&', '='),
  OpOrAssign = codeWord('|', '='),
  OpXorAssign = codeWord('^', '='),
};

// Results of a statement besides 0 (go on) and 1 (a body was entered); the block codes are
// the words of the statements that produce them.
enum : int32_t {
  ResultBreak = CodeBreak,              // 'BK'
  ResultContinue = CodeContinue,        // 'CN'
  ResultBreakSwitch = CodeBreakSwitch,  // 'BS'
  ResultEndLoop = CodeEndLoop,          // 'EP'
  ResultEndSwitch = CodeEndSwitch,      // 'ES'
  ResultReturn = CodeReturn,            // 'RT'
  ResultExit = CodeExit,                // 'EX'
};

// Switch case table at T: [x] [n] then n entries {u16 target, u32 value (low word first)};
// target 0 marks the default entry, whose target is the entry's next word.
constexpr int kCaseEntryWords = 3;

// Limits of the machine.
constexpr int kMaxOperands = 127;   // operand cells 1..127
constexpr int kMaxOperators = 127;  // operator entries 1..127
constexpr int kMaxCallArgs = 63;
constexpr int kTextLimit = 1024;    // texts of the evaluator's operators stay below this
