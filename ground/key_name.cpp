/*
 * Spells a radix-40 code lowest digit first, at most six characters; a code of 0 gives an empty
 * name.
 */
#include "ground/key_name.h"

const char* codeToName(uint32_t code) {
  static char name[7];
  int n = 0;
  while (code != 0 && n < 6) {
    uint32_t digit = code % 40;
    name[n++] = char(digit <= 11 ? digit + 46 : digit + 51);
    code /= 40;
  }
  name[n] = 0;
  return name;
}
