// The sys statement: "SY" selector-expr, arguments. pc just past "SY"; the statement's result.
#pragma once
#include <cstdint>

#include "include/key.h"

struct ScriptObject;

int sysCommand(ScriptObject* vm);

// Sub-command keys the statement dispatches to bodies of their own.
constexpr uint32_t SysKeyReset = key("RESET");

// Releases the 3D device's default-pool textures and sets the restart request of the object
// table; the statement's result 'EX' ends the calling machine's run.
int sysRequestRestart(ScriptObject* vm);
