// Shift-JIS (code page 932) and UTF-8. Engine text is Shift-JIS; it becomes UTF-8 only at
// the edges (terminal, titles, message boxes, file names, the log file).
#pragma once
#include <string>
#include <string_view>

// Characters that cannot be converted become '?'.
std::string sjisToUtf8(std::string_view sjis);
std::string utf8ToSjis(std::string_view utf8);

// True when b is a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC).
constexpr bool isSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
