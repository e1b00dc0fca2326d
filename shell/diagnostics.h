// Diagnostics: the statement-end resynchronisation and p-code dumps, the readable form of a
// packed selector, the debug settings and BMP snapshots.
#pragma once
#include <cstdint>

struct ScriptObject;

constexpr uint16_t kStatementEnd = 0x203A;

// Debug switches from the "debug" section of the host's settings file; all 0 without it.
struct DebugSettings {
  int32_t fps;    // frame meter in the title area
  int32_t page;   // Alt+Shift snapshot keys and the Alt+1/2/3 page view
  int32_t pause;  // F1 pause and step keys in the frame wait
  int32_t snap;   // PrintScreen hot keys not registered
};
extern DebugSettings debugSettings;

// After a command's last argument: steps back onto a statement end just behind the
// position, or logs the nine code words around the position when none is there. Returns 0.
int dumpPcodeAround(ScriptObject* vm);
// Logs the nine code words around the position (those inside the module).
void dumpCodeAround(const ScriptObject* vm);
// Logs the machine's position and the 20 code words around it.
void dumpPcode(const ScriptObject* vm);

// The readable form of a radix-40 packed selector (at most six characters), in a static
// buffer that every call overwrites.
const char* codeToName(uint32_t code);

// Fills debugSettings from "<host name>.ini" (the main archive's name with the extension
// "ini") in the current folder.
void loadDebugIni();
// The value of the leading decimal digits of text (none gives 0).
int32_t leadingDecimal(const char* text);

// Snapshot modes.
enum : int32_t { SnapshotShown = 0, SnapshotAlpha = 1, SnapshotWorkArea = 2 };

// Writes a 24-bit bottom-up BMP of the shown page's window (mode 0 or negative), its alpha
// view (1) or the whole work area (2) to fileName (engine text, relative to the current
// folder). Other modes, a missing work area or a file that cannot be made write nothing.
void saveSnapshot(const char* fileName, int32_t mode);
