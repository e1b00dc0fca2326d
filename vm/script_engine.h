// Engine life cycle: the script engine's start and release, and running one script entry
// on a machine.
#pragma once
#include <cstdint>

struct ScriptObject;

// Runs the initial script from startPosition with startArgument; returns when it ends.
// 0 when it ended normally, else a failure code (four characters, e.g. "Sini") or the
// script's last result. A failure stores its text in engineErrorText.
int startupScriptEngine(int32_t startPosition, int32_t startArgument);

// Releases the object table, the module table and the global table. 0, or -1.
int freeScriptEngine();

// Runs the entry (module, pc) on vm to its end. n >= 0: n integers from args go into the
// machine's params words; n < 0: -n tagged values are passed into its locals. handshake,
// when not null, is set to -1 once the arguments have been taken.
int runScript(volatile int32_t* handshake, ScriptObject* vm, int32_t module, int32_t pc, int32_t n, const void* args);
