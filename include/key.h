// Keys: the words scripts pass to select what a built-in does.
//
// A key is up to six characters of . / 0-9 ? @ A-Z packed in radix 40, first character least
// significant: '.' .. '9' are digits 0-11, '?' .. 'Z' digits 12-39. Scripts write them as 'KEY
// in the assembler; the engine names them with key("KEY"). A few codes are instead one to four
// ASCII characters read as a little-endian word (chars("byte")).
//
// Naming: a key constant is <Family>Key<Spelling>, the family being the built-in or record
// it belongs to and the spelling the key's own, in CamelCase with '/' dropped:
// key("ADD") for cellCtrl is CellKeyAdd, key("ADD/MD") for objCtrl is ObjKeyAddMd.
#pragma once
#include <cstdint>
#include <string_view>

// The radix-40 digit of a character, or -1 for a character keys cannot hold.
constexpr int keyDigit(char c) {
  if (c >= '.' && c <= '9') return c - '.';
  if (c >= '?' && c <= 'Z') return c - '?' + 12;
  return -1;
}

// The character of a radix-40 digit (0-39).
constexpr char keyChar(uint32_t digit) { return char(digit <= 11 ? digit + '.' : digit - 12 + '?'); }

// Packs a spelling; false for an empty, too long or badly spelled key.
constexpr bool packKey(std::string_view spelling, uint32_t& value) {
  if (spelling.empty() || spelling.size() > 6) return false;
  uint32_t v = 0;
  for (size_t k = spelling.size(); k-- > 0;) {
    int digit = keyDigit(spelling[k]);
    if (digit < 0) return false;
    v = v * 40 + uint32_t(digit);
  }
  value = v;
  return true;
}

// The key of a spelling, at compile time; a bad spelling does not compile.
consteval uint32_t key(std::string_view spelling) {
  uint32_t value = 0;
  if (!packKey(spelling, value)) throw "a key is 1-6 characters of . / 0-9 ? @ A-Z";
  return value;
}

// The readable form of a key: up to six characters, zero-terminated. Digits stop at the first
// zero remainder, so trailing '.' characters are not shown, and a seventh digit is lost.
constexpr void keyName(uint32_t code, char (&name)[7]) {
  int n = 0;
  while (code != 0 && n < 6) {
    name[n++] = keyChar(code % 40);
    code /= 40;
  }
  name[n] = 0;
}

// keyName in a static buffer that every call overwrites, as the engine's error messages use it.
inline const char* codeToName(uint32_t code) {
  static char name[7];
  keyName(code, name);
  return name;
}

// One to four ASCII characters as a little-endian word, first character lowest.
consteval uint32_t chars(std::string_view text) {
  if (text.empty() || text.size() > 4) throw "chars holds one to four characters";
  uint32_t value = 0;
  for (size_t k = text.size(); k-- > 0;) value = value << 8 | uint8_t(text[k]);
  return value;
}

static_assert(key("SETMEM") == 0xA18A5530u && key("CELL") == 0x190920u && key("Z9./") == 0xFBDFu);
static_assert(chars("CELL") == 0x4C4C4543u && chars("str") == 0x727473u);
