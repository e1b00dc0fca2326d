// Reading a machine's code words. Every position is checked against the module's length
// (the word before the code array), so no statement or expression reads outside its module.
#pragma once
#include <cstdint>

#include "platform/arena.h"
#include "script_object.h"
#include "ground/log.h"

inline constexpr const char* kErrCodeRange = "\x93\xE0\x95\x94\xB4\xD7\xB0:pc\x94\xCD\x88\xCD\x8AO(%d"; // "内部ｴﾗｰ:pc範囲外(%d"

// The word at pos, or false when the machine has no code or pos lies outside it.
inline bool codeAt(const ScriptObject* vm, int32_t pos, uint16_t* word) {
  if (!vm->code) return false;
  const auto* code = static_cast<const uint16_t*>(arenaPtr(vm->code));
  if (uint32_t(pos) >= code[-1]) return false;
  *word = code[pos];
  return true;
}

// As codeAt, logging a position outside the module.
inline bool fetchWord(const ScriptObject* vm, int32_t pos, uint16_t* word) {
  if (codeAt(vm, pos, word)) return true;
  logOut(kErrCodeRange, vm, pos);
  return false;
}

// Number of code words of the machine's module (0 without code).
inline int32_t codeLength(const ScriptObject* vm) {
  if (!vm->code) return 0;
  return static_cast<const uint16_t*>(arenaPtr(vm->code))[-1];
}
