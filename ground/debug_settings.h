// Debug switches from the "debug" section of the host's settings file.
#pragma once
#include <cstdint>

// All 0 without the file.
struct DebugSettings {
  int32_t fps;    // frame meter in the title area
  int32_t page;   // Alt+Shift snapshot keys and the Alt+1/2/3 page view
  int32_t pause;  // F1 pause and step keys in the frame wait
  int32_t snap;   // PrintScreen hot keys not registered
};
extern DebugSettings debugSettings;

// Fills debugSettings from "<host name>.ini" (the main archive's name with the extension
// "ini") in the current folder.
void loadDebugIni();
// The value of the leading decimal digits of text (none gives 0).
int32_t leadingDecimal(const char* text);
