// The library's exported entry and data words, and the host callback's type.
#pragma once
#include <atomic>
#include <cstdint>

// Host debugger callback: three pointer-sized arguments (see README, "Host contract").
using HostCallback = intptr_t (*)(intptr_t, intptr_t, intptr_t);

// funcDebugger values other than a callback address.
constexpr intptr_t kDebuggerSilent = 0;
constexpr intptr_t kDebuggerEnding = -1;
constexpr intptr_t kDebuggerConsole = -3;

extern "C" {
__attribute__((visibility("default"))) extern std::atomic<int32_t> fEnd;
__attribute__((visibility("default"))) extern std::atomic<intptr_t> funcDebugger;
__attribute__((visibility("default"))) extern uintptr_t hInstApp;
__attribute__((visibility("default"))) extern uint32_t hWndMain;

__attribute__((visibility("default"))) int root(uintptr_t instance, uintptr_t unused1, const char* commandLine,
                                                const char* hostPath, uintptr_t unused2, HostCallback callback);
__attribute__((visibility("default"))) uintptr_t setCursor(uintptr_t cursor);
}
