// The calling protocol of built-in bodies. A body starts with the machine's position just past
// its token and reads its own arguments from the code stream:
//
//   - every argument is one expression; argValue/argInt/argReal/argText evaluate it and consume
//     its terminator ("," when another argument follows, ": " after the last one);
//   - required arguments are read in order; an optional one only while argFollows() says the
//     previous argument ended with ","; a variable-length list is read the same way up to the
//     body's limit;
//   - a body whose arguments are all optional first tests argListEmpty(): on ": " it reads
//     nothing and leaves the ": " in place;
//   - a body that takes a script function may read a "CF" literal directly (argFuncLiteral);
//   - after the last argument the body ends its call by its End kind: endR() hands the list's
//     ": " back to the enclosing expression (the statement-end resynchronisation), endC()
//     makes sure the ": " is consumed so the expression goes on after it; End N reads nothing;
//   - results go to the value register through setIntResult/setRealResult/setStrResult/
//     setMemResult (vm/values.h), or setNoResult for the empty tag; a body whose result is
//     "unchanged" does not touch the register;
//   - a body returns 0, or -1 when an argument failed (already logged, nothing else is read)
//     or after logging its own "err:" text with one number.
//
// Every reader releases what it evaluated, also on failure, so no arena block is left behind.
// A conversion that fails (an empty argument, a block where a number is wanted) has logged its
// message; the reader then gives 0, 0.0 or "" and still succeeds, and the body goes on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script_object.h"
#include "tagged_value.h"

// Size of the text buffer of one argument, terminator included.
constexpr size_t kArgTextSize = 1024;

inline constexpr const char* kErrNoFuncLiteral = "err:\x8A\xD6\x90\x94\x8Ew\x92\xE8\x96\xB3\x82\xB5"; // "err:関数指定無し"
inline constexpr const char* kErrBadFuncLiteral = "err:\x8A\xD6\x90\x94\x8Ew\x92\xE8\x8C\xEB\x82\xE8"; // "err:関数指定誤り"

// One argument expression into *out (ownership of a "~s"/"~m" passes to the caller, who
// releases it with releaseOperand). -1 when the expression failed or ended the script; out
// then holds nothing.
int argValue(ScriptObject* vm, TaggedValue* out);
// One argument converted to int / real / text (text cut to size - 1 bytes and terminated).
int argInt(ScriptObject* vm, int32_t* out);
int argReal(ScriptObject* vm, float* out);
int argText(ScriptObject* vm, char* buf, size_t size = kArgTextSize);
// Evaluates one argument and throws its value away (surplus or ignored arguments).
int argSkip(ScriptObject* vm);

// True when the argument just read ended with ",": another argument follows.
bool argFollows(const ScriptObject* vm);
// True when the word at the position is ": ": the call has no arguments (no-argument form).
bool argListEmpty(const ScriptObject* vm);

// count required int arguments into out[0..count-1]. 0 / -1 as argInt.
int readInts(ScriptObject* vm, int32_t* out, int count);
// Up to count optional int arguments, each read only while the previous argument ended with
// ","; the entries not read keep their values. The number read goes to *read when given.
int readOptionalInts(ScriptObject* vm, int32_t* out, int count, int* read = nullptr);
// Evaluates and throws away the arguments left in the list (those a body does not use).
int skipRest(ScriptObject* vm);
// Fails the command: logs format (one number) with value and returns -1.
int fail(ScriptObject* vm, const char* format, int32_t value);

// A function literal in the code stream: "CF", module index word, entry position word.
struct FuncLiteral {
  int32_t module;
  int32_t entry;
};
// True when the word at the position is "CF".
bool atFuncLiteral(const ScriptObject* vm);
// How argFuncLiteral treats the word after the literal.
enum FuncLiteralEnd : int {
  FuncLiteralBare,        // nothing follows (the literal is not an argument of a list)
  FuncLiteralArgument,    // "," or ": " follows and is consumed like an argument's terminator
  FuncLiteralLast,        // only ": " is accepted (the literal is the last argument)
};
// Reads the literal at the position. Without "CF" there: logs "err:関数指定無し" with 0 and
// fails, nothing consumed. With FuncLiteralArgument/Last, a word after it that is not an
// accepted terminator logs "err:関数指定誤り" with 0 and fails (position after the literal).
int argFuncLiteral(ScriptObject* vm, FuncLiteral* out, FuncLiteralEnd end);

// End R: steps back onto the ": " the last argument consumed, leaves a ": " at the position
// (no-argument form) alone, or logs the nine words around the position. Always 0.
int endR(ScriptObject* vm);
// End C: the ": " closing the list is consumed; in the no-argument form (position on ": ") the
// body steps past it here. After surplus arguments (the last ended with ",") nothing moves.
int endC(ScriptObject* vm);
// Ends a call by the End kind of its table entry (BuiltinEnd: R, C, N; S counts as R).
int endCall(ScriptObject* vm, uint8_t end);

// The family error for a selector that is not in the family's table: logs format (one "%s")
// with the key's readable form (codeToName) and returns -1.
int unknownKey(ScriptObject* vm, const char* format, uint32_t key);

// The empty tag in the value register (what the register owned is released).
void setNoResult(ScriptObject* vm);

// Out-parameters: write element 0 of the variable a reference number names ("& " operator).
int setRefInt(ScriptObject* vm, int32_t ref, int32_t n);
int setRefReal(ScriptObject* vm, int32_t ref, float x);
int setRefStr(ScriptObject* vm, int32_t ref, const char* text);
