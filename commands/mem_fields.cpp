// Field codes of packed memory blocks and the reading of packed fields: plain functions with
// no engine state, shared by GETMEM and the unpacking fuzz target.
#include <cstring>

#include "commands/data_commands.h"
#include "include/key.h"

namespace {

constexpr uint32_t kCodeByte = chars("byte");
constexpr uint32_t kCodeWord = chars("word");
constexpr uint32_t kCodeLong = chars("long");
constexpr uint32_t kCodeReal = chars("real");
constexpr uint32_t kCodeStr = chars("str");

// Assembles n bytes least significant first: bytes {0x34, 0x12} with n = 2 give 0x1234.
uint32_t readLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Shifting 1u by 32 is undefined, so width 32 takes the full mask directly; width 5 gives 0x1F.
uint32_t widthMask(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

}  // namespace

MemField parseMemField(uint32_t code) {
  switch (code) {
    case kCodeByte: return {MemFieldByte, 0, 0};
    case kCodeWord: return {MemFieldWord, 0, 0};
    case kCodeLong: return {MemFieldLong, 0, 0};
    case kCodeReal: return {MemFieldReal, 0, 0};
    case kCodeStr: return {MemFieldStr, 0, 0};
    default: break;
  }
  // A bit-field code holds, from the low byte up, a unit letter, ':' and one or two digits; any
  // other code that matches no named field is unknown.
  if (((code >> 8) & 0xFF) != ':') return {MemFieldUnknown, 0, 0};
  char letter = char(code & 0xFF);
  int unit = letter == 'B' ? 1 : letter == 'W' ? 2 : letter == 'D' ? 4 : 0;
  if (!unit) return {MemFieldBadUnit, 0, 0};
  // One or two decimal digits.
  char d1 = char((code >> 16) & 0xFF), d2 = char(code >> 24);
  int width = 0;
  if (d1 >= '0' && d1 <= '9') {
    width = d1 - '0';
    if (d2 >= '0' && d2 <= '9') width = width * 10 + (d2 - '0');
  }
  // The width must fit the unit: a 'B' unit has 8 bits, so width 9 fails. Unit and width are still
  // returned for the log message.
  if (width == 0 || width > unit * 8) return {MemFieldBadWidth, unit, width};
  return {MemFieldBits, unit, width};
}

void memUnpackStart(MemUnpacker* u, const uint8_t* data, uint32_t size) {
  *u = {data, size, 0, 0, 0, 0};
}

void memUnpackGroup(MemUnpacker* u, const MemField& f) {
  // A bit field with the same unit size keeps taking bits from the unit already read; any other
  // field drops that unit, so the next bit field reads a fresh one.
  if (f.kind == MemFieldBits && f.unitBytes == u->unitBytes) return;  // goes on in the open unit
  u->unitBytes = 0;
  u->unit = 0;
  u->bitsLeft = 0;
}

namespace {

// n bytes at the read position (0 beyond the block's end), little-endian.
uint32_t unpackLe(MemUnpacker* u, int n) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (n > 4) n = 4;  // units are 1, 2 or 4 bytes
  for (int i = 0; i < n; ++i) {
    // Past the block's end the byte stays zero, but pos still advances, saturating at 0xFFFFFFFF
    // instead of wrapping back into the block.
    if (u->pos < u->size) b[i] = u->data[u->pos];
    if (u->pos < 0xFFFFFFFFu) ++u->pos;
  }
  return readLe(b, n);
}

}  // namespace

uint32_t memUnpackNumber(MemUnpacker* u, const MemField& f) {
  switch (f.kind) {
    case MemFieldByte: return unpackLe(u, 1);
    case MemFieldWord: return unpackLe(u, 2);
    case MemFieldLong:
    case MemFieldReal: return unpackLe(u, 4);
    case MemFieldBits: {
      // When the open unit has too few bits left for this field, a new unit is read and the old
      // unit's leftover bits are skipped.
      if (u->bitsLeft < f.width) {
        u->unitBytes = f.unitBytes;
        u->unit = unpackLe(u, f.unitBytes);
        u->bitsLeft = f.unitBytes * 8;
      }
      // Fields are taken from the low bits upward: in a 1-byte unit, after a 3-bit field bitsLeft
      // is 5, so the next field starts at shift 3.
      int shift = u->unitBytes * 8 - u->bitsLeft;
      u->bitsLeft -= f.width;
      return (u->unit >> shift) & widthMask(f.width);
    }
    default: return 0;
  }
}

void memUnpackText(MemUnpacker* u, const char** text, uint32_t* length) {
  uint32_t n = unpackLe(u, 4);
  // Clamping start to size keeps avail from underflowing when pos has run past the block.
  uint32_t start = u->pos < u->size ? u->pos : u->size;
  uint32_t avail = u->size - start;
  uint32_t span = n < avail ? n : avail;
  *text = reinterpret_cast<const char*>(u->data + start);
  *length = uint32_t(strnlen(*text, span));
  // pos moves by the full stored length, even past the block's end, saturating rather than
  // wrapping.
  u->pos = uint64_t(u->pos) + n > 0xFFFFFFFFu ? 0xFFFFFFFFu : u->pos + n;
}

