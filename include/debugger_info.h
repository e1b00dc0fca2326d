// The record the step hook hands to the host debugger callback, built afresh on each call.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebuggerInfo {
  uint32_t subject;      // the machine about to execute a statement, or an event code
  uint32_t objectTable;  // arena address of the object table
  uint32_t engineState;  // the engine's state records (the text renderer first); 0 until they exist
  uint32_t mainWindow;   // hWndMain
  uint32_t instance;     // hInstApp
  uint32_t workBitmap;   // the description of the work area's bitmap; 0 until it exists
};
static_assert(sizeof(DebuggerInfo) == 24);
static_assert(offsetof(DebuggerInfo, mainWindow) == 12);
