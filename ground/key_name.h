// The readable form of radix-40 packed selectors.
#pragma once
#include <cstdint>

// The readable form of a radix-40 packed selector (at most six characters), in a static
// buffer that every call overwrites.
const char* codeToName(uint32_t code);
