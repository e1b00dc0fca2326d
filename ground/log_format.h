// Formatting of one log line: a printf-style format with at most one argument. Log lines
// carry their single argument as a pointer-sized word; this formatter reads it safely
// whatever the format asks for, so a line is never an unchecked varargs call.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes format with value into out (at most size - 1 bytes, always terminated) and
// returns the length written. The first conversion consumes value (d i u x X o c s p,
// with flags, width, precision and length modifiers; a null pointer for s prints
// "(null)"); "%%" is one '%'; any further or unknown conversion is copied as it stands.
size_t formatLogLine(char* out, size_t size, const char* format, intptr_t value);

// Copies text into out with every '%' doubled, so that formatting it gives text back
// unchanged. Returns the length written (cut at a whole character when out is short).
size_t escapeLogText(char* out, size_t size, const char* text);

#include <string>

// What a host shows for one log line it receives: the line formatted with its argument,
// without the leading BEL, in UTF-8 (log lines are Shift-JIS).
std::string hostLogText(const char* line, intptr_t value);
