// Native libraries: loading a shared library, looking up its functions and calling one with
// integer arguments as a plain C function of pointer-sized arguments.
#pragma once
#include <cstddef>
#include <cstdint>

// Loads the library at path (a host path, or a bare name the system's library search finds).
// Its handle, or 0.
uintptr_t nativeLoad(const char* path);
// Unloads it. False when the system refused.
bool nativeFree(uintptr_t handle);
// Address of the named function, or 0.
uintptr_t nativeSymbol(uintptr_t handle, const char* name);

constexpr int kNativeMaxArgs = 63;
// Calls the function at address with count (0..63) arguments, each widened to pointer size
// with its sign; the callee's pointer-sized result.
intptr_t nativeCall(uintptr_t address, const int32_t* args, int count);
