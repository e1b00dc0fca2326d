/*
 * Reads one value from a settings file by opening and scanning the file again on every call. trim
 * and sameName normalise names, and findValue stops at the first matching key inside the first
 * section with that name. settingsReadString falls back to the trimmed default and copies the
 * result into the caller's buffer, truncating it to fit.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Case folding applies to ASCII only: 'A'..'Z' become lowercase by adding 32, and bytes from
    // 0x80 up compare as they are.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Looks the key up; true with the value when found.
bool findValue(const char* hostPath, std::string_view section, std::string_view key, std::string* value) {
  FILE* f = std::fopen(hostPath, "rb");
  if (!f) return false;
  std::string line;
  bool inSection = false;
  bool found = false;
  bool end = false;
  while (!found && !end) {
    line.clear();
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line.push_back(char(ch));
    if (ch == EOF) end = true;
    std::string_view s = trim(line);
    if (s.empty() || s[0] == ';') continue;
    if (s[0] == '[') {
      size_t close = s.find(']');
      // A header without ']' takes the rest of the line as its name, so "[Video" names "Video".
      std::string_view name = trim(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      // Only the first section of that name is read.
      if (inSection) break;
      inSection = sameName(name, section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first '=' splits the line, so "a=b=c" gives the value "b=c". Keys before any
    // section header never match.
    if (sameName(trim(s.substr(0, eq)), key)) {
      *value = std::string(trim(s.substr(eq + 1)));
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

uint32_t settingsReadString(const char* hostPath, const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  std::string value;
  if (!hostPath || !section || !key || !findValue(hostPath, trim(section), trim(key), &value))
    value = defaultValue ? std::string(trim(defaultValue)) : std::string();
  // For example, size 4 with the value "hello" stores "hel" plus the terminator and returns 3.
  uint32_t n = uint32_t(std::min<size_t>(value.size(), size - 1));
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return n;
}
