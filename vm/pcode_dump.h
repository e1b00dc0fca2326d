// The p-code diagnostics: the statement-end resynchronisation after a command's arguments and
// the dumps of the code words around a machine's position.
#pragma once
#include <cstdint>

struct ScriptObject;

constexpr uint16_t kStatementEnd = 0x203A;

// After a command's last argument: steps back onto a statement end just behind the
// position, or logs the nine code words around the position when none is there. Returns 0.
int dumpPcodeAround(ScriptObject* vm);
// Logs the nine code words around the position (those inside the module).
void dumpCodeAround(const ScriptObject* vm);
// Logs the machine's position and the 20 code words around it.
void dumpPcode(const ScriptObject* vm);
