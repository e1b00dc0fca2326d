/*
 * Tokenizer and replace-all over Shift-JIS byte strings, with character classes held in 256-entry
 * tables. The blank and separator sets are file-wide, and nextToken overwrites both on each call,
 * so skipBlanks uses whatever blank set the last nextToken chose. replaceAll, built for plain and
 * '?'-wildcard patterns, writes through a Writer that keeps going after overflow and makes the
 * result -1 if any byte was dropped.
 */
#include "ground/text_util.h"

#include <cstring>

namespace {

// Character sets as membership tables; the terminator is never a member.
struct CharSet {
  bool has[256];
};

constexpr CharSet makeSet(const char* text) {
  CharSet set{};
  // The loop stops at the terminator, so byte 0 is never a member.
  for (; *text; ++text) set.has[static_cast<unsigned char>(*text)] = true;
  return set;
}

CharSet blankSet = makeSet(" \t");
CharSet separatorSet = makeSet(", \t");

void setChars(CharSet* set, const char* text) {
  std::memset(set->has, 0, sizeof set->has);
  // The table is cleared first, so the previous set is discarded.
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) set->has[*p] = true;
}

bool inSet(const CharSet& set, char c) { return set.has[static_cast<unsigned char>(c)]; }

// Lead bytes of two-byte characters for the replace routines.
bool isLeadByte(unsigned char b) { return (b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFC); }

struct Writer {
  char* out;
  size_t size;
  size_t used = 0;
  bool full = false;
  void put(char c) {
    // Keeps one byte for the terminator; once a byte is dropped, used stops growing, so every
    // later byte is dropped too and out keeps a prefix.
    if (used + 1 < size) {
      out[used++] = c;
    } else {
      full = true;
    }
  }
  int finish(int count) {
    if (size > 0) out[used] = 0;
    return full ? -1 : count;
  }
};

template <bool Wild>
int replaceAll(const char* source, const char* pattern, const char* replacement, char* out, size_t outSize) {
  Writer w{out, outSize};
  if (!source || !out) return w.finish(-1);
  size_t len = std::strlen(source);
  size_t patLen = pattern ? std::strlen(pattern) : 0;
  const char* rep = replacement ? replacement : "";
  int count = 0;
  size_t i = 0;
  // Stops once fewer than patLen bytes remain; the tail loop copies those bytes.
  while (patLen > 0 && len - i >= patLen) {
    bool match = true;
    for (size_t k = 0; k < patLen; ++k) {
      // '?' matches any byte, including either byte of a two-byte character.
      if (Wild && pattern[k] == '?') continue;
      if (source[i + k] != pattern[k]) {
        match = false;
        break;
      }
    }
    if (match) {
      size_t nextCapture = 0;
      for (const char* r = rep; *r; ++r) {
        if (Wild && *r == '?') {
          while (nextCapture < patLen && pattern[nextCapture] != '?') ++nextCapture;
          if (nextCapture < patLen) {
            w.put(source[i + nextCapture++]);
            continue;
          }
        }
        w.put(*r);
      }
      // Scanning resumes after the match, so matches never overlap.
      i += patLen;
      ++count;
      continue;
    }
    w.put(source[i]);
    // After a non-match on a lead byte, its trail byte is copied too, so no match starts on a
    // trail byte.
    if (isLeadByte(static_cast<unsigned char>(source[i])) && i + 1 < len) w.put(source[++i]);
    ++i;
  }
  for (; i < len; ++i) w.put(source[i]);
  return w.finish(count);
}

}  // namespace

int skipBlanks(const char** cursor) {
  if (!cursor || !*cursor) return -2;
  const char* p = *cursor;
  while (*p && inSet(blankSet, *p)) ++p;
  int skipped = int(p - *cursor);
  *cursor = p;
  // -1 only when the blanks run to the terminator; text with no leading blank returns 0.
  return *p ? skipped : -1;
}

int scanToDelimiter(const char* set, const char** cursor) {
  if (!cursor || !*cursor) return -2;
  CharSet s;
  // A null set is empty, so the cursor moves to the terminator.
  setChars(&s, set ? set : "");
  const char* p = *cursor;
  while (*p && !inSet(s, *p)) ++p;
  int moved = int(p - *cursor);
  *cursor = p;
  return moved;
}

int nextToken(const char* separators, const char* blanks, const char** cursor, char* out) {
  setChars(&separatorSet, separators ? separators : ", \t");
  setChars(&blankSet, blanks ? blanks : " \t");
  const char* p = cursor ? *cursor : nullptr;
  int r = skipBlanks(&p);
  // A null cursor makes skipBlanks return -2, which becomes -1 here; text that is all blanks ends
  // as 0.
  if (r == -2) return -1;
  if (r == -1) return 0;
  const char* start = p;
  while (*p && !inSet(blankSet, *p)) ++p;
  size_t length = size_t(p - start);
  while (*p && !inSet(separatorSet, *p)) ++p;
  // The length check comes before the cursor is stored, so a token over kTokenMax leaves *cursor
  // unchanged, though both sets were already replaced.
  if (length > size_t(kTokenMax)) return -2;
  std::memcpy(out, start, length);
  out[length] = 0;
  *cursor = p;
  return int(length);
}

int strReplace(const char* source, const char* pattern, const char* replacement, char* out, size_t outSize) {
  return replaceAll<false>(source, pattern, replacement, out, outSize);
}

int strReplaceWild(const char* source, const char* pattern, const char* replacement, char* out, size_t outSize) {
  return replaceAll<true>(source, pattern, replacement, out, outSize);
}
