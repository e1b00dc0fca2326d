/*
 * Formats one log line with a single word-sized argument without a varargs call. formatLogLine
 * scans the format and copies literal text through a bounded Sink. Only the first recognised
 * conversion is rebuilt into a short spec, which snprintf fills with the argument cast to one
 * fixed type. escapeLogText doubles '%' so that literal text passes through formatLogLine
 * unchanged, and hostLogText formats a line, drops its BEL bytes and converts it from Shift-JIS to
 * UTF-8.
 */
#include "ground/log_format.h"

#include "platform/text_codec.h"

#include <cstdio>
#include <cstring>

namespace {

bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length of the longest prefix of text[0, len) that ends on a whole Shift-JIS character.
size_t wholeLength(const char* text, size_t len) {
  size_t i = 0;
  while (i < len) {
    size_t step = isLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // A lead byte counts as two bytes, and the loop stops before a pair that would cross len; e.g.
    // "a", lead, trail with len 2 gives 1.
    if (i + step > len) break;
    i += step;
  }
  return i;
}

// Bounded appender that leaves room for the terminator the caller writes at out[len]. Once a piece
// does not fit, it writes what fits on whole characters and sets full, and every later put is
// ignored.
struct Sink {
  char* out;
  size_t size;
  size_t len = 0;
  bool full = false;
  void put(const char* s, size_t n) {
    if (full || size == 0) return;
    // Cannot underflow: len never exceeds size - 1, because each put adds at most room.
    size_t room = size - 1 - len;
    if (n > room) {
      n = wholeLength(s, room);
      full = true;
    }
    std::memcpy(out + len, s, n);
    len += n;
  }
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

}  // namespace

size_t formatLogLine(char* out, size_t size, const char* format, intptr_t value) {
  Sink sink{out, size};
  if (size == 0) return 0;
  // Only the first recognised conversion consumes value; any later one is copied as text.
  bool used = false;
  const char* p = format ? format : "";
  while (*p && !sink.full) {
    const char* pct = std::strchr(p, '%');
    if (!pct) {
      sink.put(p, std::strlen(p));
      break;
    }
    sink.put(p, size_t(pct - p));
    if (pct[1] == '%') {
      sink.put("%", 1);
      p = pct + 2;
      continue;
    }
    // Parse one conversion: flags, width, precision, length, conversion letter.
    const char* q = pct + 1;
    while (isFlag(*q)) ++q;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '.') {
      ++q;
      while (*q >= '0' && *q <= '9') ++q;
    }
    const char* lengthStart = q;
    while (*q == 'h' || *q == 'l' || *q == 'j' || *q == 'z' || *q == 't' || *q == 'L') ++q;
    char conv = *q;
    bool known = conv && std::strchr("diuxXocsp", conv);
    if (!known || used) {
      // An unknown letter is copied along with its spec; at the terminator (conv 0) the copy stops
      // before it so the outer loop ends. E.g. "%q" copies two bytes, and a trailing "%5" copies
      // two.
      size_t n = conv ? size_t(q + 1 - pct) : size_t(q - pct);
      sink.put(pct, n);
      p = pct + n;
      continue;
    }
    used = true;
    // Rebuild the conversion without its length modifier and with a fixed argument type.
    char spec[32];
    size_t head = size_t(lengthStart - pct);
    // head covers '%', flags, width and precision, capped at 28 so the letter and terminator still
    // fit in spec; the length modifier is dropped because the argument type is fixed below.
    if (head > sizeof spec - 4) head = sizeof spec - 4;
    std::memcpy(spec, pct, head);
    char piece[1100];
    int n = 0;
    switch (conv) {
      case 'd':
      case 'i':
        spec[head] = 'd';
        spec[head + 1] = 0;
        // value is narrowed to 32 bits: -1 prints -1, and 0x100000005 prints 5.
        n = std::snprintf(piece, sizeof piece, spec, int32_t(value));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        spec[head] = conv;
        spec[head + 1] = 0;
        n = std::snprintf(piece, sizeof piece, spec, uint32_t(value));
        break;
      case 'c':
        spec[head] = 'c';
        spec[head + 1] = 0;
        n = std::snprintf(piece, sizeof piece, spec, int(static_cast<unsigned char>(value)));
        break;
      case 's':
        spec[head] = 's';
        spec[head + 1] = 0;
        n = std::snprintf(piece, sizeof piece, spec, value ? reinterpret_cast<const char*>(value) : "(null)");
        break;
      case 'p':
        spec[head] = 'p';
        spec[head + 1] = 0;
        n = std::snprintf(piece, sizeof piece, spec, reinterpret_cast<void*>(value));
        break;
    }
    // snprintf returns the full length even when piece was too small, so n is clipped to what
    // piece holds; a negative n adds nothing.
    if (n > 0) sink.put(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
    p = q + 1;
  }
  out[sink.len] = 0;
  return sink.len;
}

size_t escapeLogText(char* out, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t len = 0;
  const char* p = text ? text : "";
  while (*p) {
    size_t step = isLead(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
    size_t need = *p == '%' ? 2 : step;
    // Stops before a piece that would not fit, so a '%' is never half-doubled. E.g. size 4 with
    // "a%b": 'a' makes 1, "%%" makes 3, 'b' would need 4, so the result is 3.
    if (len + need > size - 1) break;
    if (*p == '%') {
      out[len++] = '%';
      out[len++] = '%';
    } else {
      std::memcpy(out + len, p, step);
      len += step;
    }
    p += step;
  }
  out[len] = 0;
  return len;
}

std::string hostLogText(const char* line, intptr_t value) {
  char text[2048];
  formatLogLine(text, sizeof text, line, value);
  std::string plain;
  // Every BEL byte is removed, not only a leading one.
  for (const char* p = text; *p; ++p)
    if (*p != '\a') plain += *p;
  return sjisToUtf8(plain);
}
