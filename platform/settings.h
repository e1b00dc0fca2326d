// Settings files: "[section]" lines and "key=value" lines, ';' comment lines.
#pragma once
#include <cstdint>

// Reads the value of key in section of the settings file at hostPath (a host path, UTF-8).
// Section and key names compare case-insensitively; blanks around names and values are trimmed;
// the first matching section and key win. A missing file, section or key gives defaultValue
// (null counts as empty). The result is truncated to size - 1 bytes and terminated; returns the
// number of bytes stored without the terminator (0 when size is 0).
uint32_t settingsReadString(const char* hostPath, const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t size);
