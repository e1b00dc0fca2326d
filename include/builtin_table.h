// The built-in functions of the expression language: 121 tokens in 20 groups. A token is a
// code word (G << 8) | N with the group character G in the high byte and N in 0xF0..0xFF.
// One table serves the dispatcher, the expression skipper, the assembler and the generated
// reference docs/builtins.md (tools/qmdoc).
#pragma once
#include <cstdint>
#include <string_view>

// How a built-in ends its argument list.
enum BuiltinEnd : uint8_t {
  BuiltinEndR = 'R',  // reads its arguments, then steps back onto the ": " that closed them,
                      // so the ": " also ends the enclosing expression
  BuiltinEndC = 'C',  // consumes the ": " that closes its arguments; the expression goes on
  BuiltinEndN = 'N',  // no argument list at all; nothing is consumed
  BuiltinEndS = 'S',  // by sub-command (most behave as R)
};

constexpr uint8_t kBuiltinArgsOpen = 0xFF;  // maxArgs of a list without a fixed limit

struct BuiltinInfo {
  uint16_t token;
  const char* name;  // the engine's name; 0x4FF9 is the read form of setparam
  uint8_t end;       // BuiltinEnd
  uint8_t minArgs;   // arguments a call must give
  uint8_t maxArgs;   // arguments a call may give; kBuiltinArgsOpen = no fixed limit
  const char* meaning;  // one line for game makers: what it does (docs/builtins.md)
};

constexpr int kBuiltinCount = 121;
constexpr int kBuiltinGroupCount = 20;

// Sorted by token.
extern const BuiltinInfo builtinTable[kBuiltinCount];

// Every word whose low byte is 0xF0..0xFF is sent to the dispatcher, listed or not.
constexpr bool isFunctionToken(uint16_t word) { return (word & 0xFF) >= 0xF0; }
constexpr uint8_t builtinGroup(uint16_t token) { return uint8_t(token >> 8); }

// The entry of a token, or null for a word that names no built-in (0x2EFA, 0x43F2, ...).
const BuiltinInfo* findBuiltin(uint16_t token);
// The first entry of that name (0x4FF2 for "setparam"), or null.
const BuiltinInfo* findBuiltinByName(std::string_view name);
// What a group holds ("value and maths functions", ...), or null for a character with none.
const char* builtinGroupName(uint8_t group);
