// Texts: message texts, lengths, number formatting and the strCtrl family. Texts are
// Shift-JIS bytes; positions and lengths count bytes. Text arguments are copied into buffers
// of kArgTextSize bytes (a longer text is cut), so an argument evaluated later cannot change
// a text that is still in use.
#include <cstring>

#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "commands/data_commands.h"
#include "platform/arena.h"
#include "script_object.h"
#include "include/key.h"
#include "ground/log.h"
#include "ground/text_util.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrNoSecondArg = "\x83J\x83\x93\x83}\x8B\xE6\x90\xD8\x82\xE8\x96\xB3\x82\xB5"; // "カンマ区切り無し"
constexpr const char* kErrStrCtrlKey = "err:strCtrl[%s]";

// strCtrl keys.
enum : uint32_t {
  StrKeyGetCh = key("GETCH"),
  StrKeySetCh = key("SETCH"),
  StrKeyGetStr = key("GETSTR"),
  StrKeySetStr = key("SETSTR"),
  StrKeyRefine = key("REFINE"),
  StrKeyRefEx = key("REF/EX"),
  StrKeyGetWrd = key("GETWRD"),
  StrKeyStrInt = key("STRINT"),
  StrKeySetMem = key("SETMEM"),
  StrKeyGetMem = key("GETMEM"),
  StrKeyPeek = key("PEEK"),
  StrKeyPoke = key("POKE"),
  StrKeyPeekW = key("PEEKW"),
  StrKeyPokeW = key("POKEW"),
  StrKeyPeekD = key("PEEKD"),
  StrKeyPokeD = key("POKED"),
  StrKeyCrc32 = key("CRC32"),
  StrKeyMAlloc = key("MALLOC"),
  StrKeyZAlloc = key("ZALLOC"),
  StrKeyAlloc = key("ALLOC"),
  StrKeyMFree = key("MFREE"),
};

// Room for a replace-all result: every byte of a full source replaced by a long text still
// ends cut at a whole character inside it.
constexpr size_t kReplaceOutSize = 4 * kArgTextSize;

// Full-width characters of numFormat.
constexpr char kWideZero[2] = {char(0x82), char(0x4F)};  // '０', digits follow in the trail byte
constexpr char kWideMinus[2] = {char(0x81), char(0x7C)};
constexpr char kWideSpace[2] = {char(0x81), char(0x40)};

// Negates in unsigned arithmetic, so INT_MIN gives 2147483648 with no signed overflow;
// formatNumber uses it for the digits after a minus sign.
uint32_t magnitude(int32_t n) { return n < 0 ? 0u - uint32_t(n) : uint32_t(n); }

// w decimal digits of v, high first, into out; positions left of the highest non-zero digit
// are zeros or, when blank is set, blanks (the units digit is always a digit).
void putDigits(char* out, int w, uint32_t v, bool wide, bool blank) {
  // Wide characters take two bytes, so position i starts at byte i*step and out needs w*step
  // bytes.
  int step = wide ? 2 : 1;
  for (int i = w - 1; i >= 0; --i) {
    char* p = out + i * step;
    // v is tested before this position's digit is taken off, so once it is zero every higher
    // position is leading: w=3, v=5, wide and blank gives blank, blank, wide 5. Narrow output
    // ignores blank, and digits beyond w are lost.
    bool leading = blank && v == 0 && i != w - 1;
    int d = int(v % 10);
    v /= 10;
    if (!wide) {
      *p = char('0' + d);
    } else if (leading) {
      p[0] = kWideSpace[0];
      p[1] = kWideSpace[1];
    } else {
      p[0] = kWideZero[0];
      p[1] = char(kWideZero[1] + d);
    }
  }
}

// The text variable a reference number names: its cell when it holds a text, else null.
TaggedValue* textVarCell(ScriptObject* vm, int32_t ref, char** text, uint32_t* length) {
  TaggedValue* cell = varCellAt(vm, refIndex(ref), 0, refFrameBase(ref));
  if (!cell || !isTextCellTag(cell->tag)) return nullptr;
  const char* t = blockText(cell->payload, length);
  if (!t) return nullptr;
  *text = const_cast<char*>(t);
  return cell;
}

// text, position: the byte there as 0..255. The position equal to the length reads the closing
// zero and gives 0; any other position outside the text gives -1.
int charAt(ScriptObject* vm) {
  char text[kArgTextSize];
  int32_t pos;
  if (argText(vm, text) != 0 || argInt(vm, &pos) != 0) return -1;
  int32_t len = int32_t(std::strlen(text));
  setIntResult(vm, pos >= 0 && pos <= len ? int32_t(uint8_t(text[pos])) : -1);
  return 0;
}

// variable reference, position, byte: stores the byte's low 8 bits and gives them as the value; a
// position outside the text, or a variable holding no text, writes nothing and gives -1.
int setCharAt(ScriptObject* vm) {
  int32_t ref, pos, byte;
  if (argInt(vm, &ref) != 0 || argInt(vm, &pos) != 0 || argInt(vm, &byte) != 0) return -1;
  char* text;
  uint32_t len;
  int32_t result = -1;
  if (textVarCell(vm, ref, &text, &len) && pos >= 0 && uint32_t(pos) < len) {
    text[pos] = char(uint8_t(byte));
    result = int32_t(uint8_t(byte));
  }
  setIntResult(vm, result);
  return 0;
}

// text, start [, count]: without count, the rest from start; with a count, any range reaching
// outside the text gives the empty text, not a shorter one. Example: "abcdef",2,3 gives "cde" and
// "abcdef",4,3 gives "".
int substr(ScriptObject* vm) {
  char text[kArgTextSize];
  int32_t start;
  if (argText(vm, text) != 0 || argInt(vm, &start) != 0) return -1;
  int64_t len = int64_t(std::strlen(text));
  int64_t count;
  if (argFollows(vm)) {
    int32_t n;
    if (argInt(vm, &n) != 0) return -1;
    count = n;
    // start + count is summed in 64 bits, so a large count cannot wrap past the check.
    if (start < 0 || count < 0 || start + count > len) count = 0;
  } else {
    count = start < 0 || start > len ? 0 : len - start;
  }
  if (count == 0) start = 0;
  return setStrResultN(vm, text + start, uint32_t(count));
}

// variable reference, start, count, source: overwrites count bytes from start with the first count
// bytes of source and never changes the variable's length, so "abcdef",2,3,"XYZW" makes "abXYZf".
// The value is 0, or -1 when the range leaves the text or source is shorter than count.
int setSubstr(ScriptObject* vm) {
  int32_t ref, start, count;
  char source[kArgTextSize];
  if (argInt(vm, &ref) != 0 || argInt(vm, &start) != 0 || argInt(vm, &count) != 0 || argText(vm, source) != 0)
    return -1;
  char* text;
  uint32_t len;
  int32_t result = -1;
  if (textVarCell(vm, ref, &text, &len) && start >= 0 && count >= 0 && int64_t(start) + count <= len &&
      uint32_t(count) <= std::strlen(source)) {
    std::memcpy(text + start, source, size_t(count));
    result = 0;
  }
  setIntResult(vm, result);
  return 0;
}

// text, pattern, replacement, variable reference: the replaced text goes into the variable and the
// number of replacements becomes the value; wild selects strReplaceWild.
int replaceAll(ScriptObject* vm, bool wild) {
  char text[kArgTextSize], pattern[kArgTextSize], replacement[kArgTextSize];
  int32_t ref;
  if (argText(vm, text) != 0 || argText(vm, pattern) != 0 || argText(vm, replacement) != 0 ||
      argInt(vm, &ref) != 0)
    return -1;
  char out[kReplaceOutSize];
  int count = wild ? strReplaceWild(text, pattern, replacement, out, sizeof out)
                   : strReplace(text, pattern, replacement, out, sizeof out);
  if (setRefStr(vm, ref, out) != 0) return -1;
  setIntResult(vm, count);
  return 0;
}

// text, position, variable reference [, separators [, blanks]]: blanks can only follow separators,
// and an absent one reaches nextToken as null, not as an empty text.
int token(ScriptObject* vm) {
  char text[kArgTextSize], separators[kArgTextSize], blanks[kArgTextSize];
  int32_t pos, ref;
  if (argText(vm, text) != 0 || argInt(vm, &pos) != 0 || argInt(vm, &ref) != 0) return -1;
  bool haveSeparators = false, haveBlanks = false;
  if (argFollows(vm)) {
    if (argText(vm, separators) != 0) return -1;
    haveSeparators = true;
    if (argFollows(vm)) {
      if (argText(vm, blanks) != 0) return -1;
      haveBlanks = true;
    }
  }
  int32_t len = int32_t(std::strlen(text));
  char tok[kTokenMax + 1];
  int r = 0;  // a position outside the text reads as its end
  const char* cursor = text + (pos >= 0 && pos <= len ? pos : len);
  r = nextToken(haveSeparators ? separators : nullptr, haveBlanks ? blanks : nullptr, &cursor, tok);
  // On a token the value is the byte position after it, ready to pass back as the next position;
  // otherwise the variable is emptied and the value is nextToken's result less one, so 0 gives -1.
  if (r > 0) {
    if (setRefStr(vm, ref, tok) != 0) return -1;
    setIntResult(vm, int32_t(cursor - text));
  } else {
    if (setRefStr(vm, ref, "") != 0) return -1;
    setIntResult(vm, r - 1);
  }
  return 0;
}

int parseIntCmd(ScriptObject* vm) {
  char text[kArgTextSize];
  if (argText(vm, text) != 0) return -1;
  setIntResult(vm, parseNumber(text, std::strlen(text)));
  return 0;
}

}  // namespace

// An optional sign, then hex after 0x, the 0v form (lower-case v only) or decimal; reading stops
// at the first byte that does not fit, so no digits give 0. Arithmetic is unsigned and wraps
// modulo 2^32. Example: "-12ab" gives -12 and "0x1F" gives 31.
int32_t parseNumber(const char* text, size_t length) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    for (i += 2; i < length; ++i) {
      char c = text[i];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = uint32_t(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = uint32_t(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = uint32_t(c - 'A' + 10);
      } else {
        break;
      }
      value = value * 16 + d;
    }
  } else if (i + 1 < length && text[i] == '0' && text[i + 1] == 'v') {
    for (i += 2; i < length; ++i) {
      char c = text[i];
      if (c == '.') continue;
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = uint32_t(c - '0');
      } else if (c >= 'a' && c <= 'i') {
        d = uint32_t(c - 'a' + 1);
      } else if (c >= 'A' && c <= 'I') {
        d = uint32_t(c - 'A' + 1);
      } else {
        break;
      }
      value = value * 10 + d;
    }
  } else {
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint32_t(text[i] - '0');
  }
  return int32_t(negative ? 0u - value : value);
}

// The code's low byte picks the format and the next byte is the width as a digit character, '0'
// plus the width. The text in out ends with a zero byte, and the returned length leaves it out.
size_t formatNumber(uint32_t code, int32_t n, char* out) {
  char letter = char(code & 0xFF);
  int w = int((code >> 8) & 0xFF) - '0';
  size_t len = 0;
  if (w < 0) w = 0;  // a width character below '0' gives the empty text
  switch (letter) {
    case '0':
      // Width 5 and -42 give "-0042": the minus takes one of the w bytes. With width 0 a negative
      // number takes the other branch and gives the empty text.
      if (n < 0 && w > 0) {
        out[0] = '-';
        putDigits(out + 1, w - 1, magnitude(n), false, false);
      } else {
        putDigits(out, w, uint32_t(n), false, false);
      }
      len = size_t(w);
      break;
    case 'X':
    case 'x': {
      // Only the low 4*w bits of the two's-complement value show: -1 at width 4 gives "ffff".
      const char* digits = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      uint32_t v = uint32_t(n);
      for (int i = w - 1; i >= 0; --i) {
        out[i] = digits[v & 15];
        v >>= 4;
      }
      len = size_t(w);
      break;
    }
    case 'N':
    case 'n': {
      // 'N' pads with wide zeros and 'n' with wide blanks; the minus fills one two-byte slot, so
      // the length is 2*w either way.
      bool blank = letter == 'n';
      if (n < 0 && w > 0) {
        out[0] = kWideMinus[0];
        out[1] = kWideMinus[1];
        putDigits(out + 2, w - 1, magnitude(n), true, blank);
      } else {
        putDigits(out, w, uint32_t(n), true, blank);
      }
      len = size_t(w) * 2;
      break;
    }
    case 'c':
      // Width 1: one byte, or the empty text when it is zero; width 4: up to four bytes, lowest
      // first, ending at the first zero byte; width 6: codeToName's name for n; any other width:
      // the empty text.
      if (w == 1) {
        out[0] = char(n & 0xFF);
        len = out[0] ? 1 : 0;
      } else if (w == 4) {
        for (int i = 0; i < 4; ++i) {
          char c = char((uint32_t(n) >> (8 * i)) & 0xFF);
          if (!c) break;
          out[len++] = c;
        }
      } else if (w == 6) {
        const char* name = codeToName(uint32_t(n));
        len = std::strlen(name);
        std::memcpy(out, name, len);
      }
      break;
    default:
      break;  // no such format: the empty text
  }
  out[len] = 0;
  return len;
}

int msgText(ScriptObject* vm) {
  int32_t i;
  if (argInt(vm, &i) != 0) return -1;
  // An index outside the module's table gives the empty text.
  uint16_t count = 0;
  const void* table = vm->messages ? arenaPtr(vm->messages) : nullptr;
  // The table's first two bytes hold its entry count; when they are not readable in the arena,
  // msgTextView judges every index and its failure fails the command.
  if (table && arenaContains(table, 2)) std::memcpy(&count, table, 2);
  int r;
  if (table && arenaContains(table, 2) && (i < 0 || i >= count)) {
    r = setStrResult(vm, "");
  } else {
    TextView t;
    if (msgTextView(vm, i, &t) != 0) return -1;
    r = setStrResultN(vm, t.data, t.length);
  }
  if (r != 0) return -1;
  return 0;
}

int strLen(ScriptObject* vm) {
  TaggedValue v;
  if (argValue(vm, &v) != 0) return -1;
  char scratch[32];
  TextView t{"", 0};
  if (valueTextView(vm, &v, scratch, sizeof scratch, &t) != 0) t = {"", 0};
  releaseOperand(&v);
  setIntResult(vm, int32_t(t.length));
  return 0;
}

int numFormat(ScriptObject* vm) {
  int32_t code, n;
  if (argInt(vm, &code) != 0) return -1;
  // A missing second argument is logged and fails the command instead of defaulting.
  if (!argFollows(vm)) {
    logOut(kErrNoSecondArg, vm, 0);
    return -1;
  }
  if (argInt(vm, &n) != 0) return -1;
  char text[kNumFormatSize];
  size_t len = formatNumber(uint32_t(code), n, text);
  if (setStrResultN(vm, text, uint32_t(len)) != 0) return -1;
  return 0;
}

// key, then the sub-command's own arguments. Each handler reads them and sets the value; endR
// closes the list only after a success, while an unknown key returns unknownKey's result without
// it.
int strCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  int r;
  switch (uint32_t(key)) {
    case StrKeyGetCh: r = charAt(vm); break;
    case StrKeySetCh: r = setCharAt(vm); break;
    case StrKeyGetStr: r = substr(vm); break;
    case StrKeySetStr: r = setSubstr(vm); break;
    case StrKeyRefine: r = replaceAll(vm, false); break;
    case StrKeyRefEx: r = replaceAll(vm, true); break;
    case StrKeyGetWrd: r = token(vm); break;
    case StrKeyStrInt: r = parseIntCmd(vm); break;
    case StrKeySetMem: r = setMem(vm); break;
    case StrKeyGetMem: r = getMem(vm); break;
    case StrKeyPeek: r = peekUnits(vm, 1); break;
    case StrKeyPoke: r = pokeUnits(vm, 1); break;
    case StrKeyPeekW: r = peekUnits(vm, 2); break;
    case StrKeyPokeW: r = pokeUnits(vm, 2); break;
    case StrKeyPeekD: r = peekUnits(vm, 4); break;
    case StrKeyPokeD: r = pokeUnits(vm, 4); break;
    case StrKeyCrc32: r = memCrc(vm); break;
    case StrKeyMAlloc:
    case StrKeyZAlloc: r = memAlloc(vm); break;
    case StrKeyAlloc: r = allocVar(vm); break;
    case StrKeyMFree: r = memFree(vm); break;
    default: return unknownKey(vm, kErrStrCtrlKey, uint32_t(key));
  }
  if (r != 0) return -1;
  return endR(vm);
}
