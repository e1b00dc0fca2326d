// The built-in function dispatcher: every word of an expression whose low byte is 0xF0..0xFF
// comes here with the code position just past it. The body reads its own arguments, leaves its
// result in the machine's value register and returns 0, or non-zero on failure.
#pragma once
#include <cstdint>

struct ScriptObject;

// Runs the body of token with the machine positioned just past it; 0 at once (nothing read,
// nothing stored) for a word that names no built-in.
int evalFunction(uint16_t token, ScriptObject* vm);
