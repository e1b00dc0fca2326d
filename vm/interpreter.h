// The statement interpreter: one statement at a time (stepVm), runs until a script, a called
// function or a block ends (runVm), block codes resolved against the IP stack (blockCtrl),
// calls with arguments and local frames, loops, switches, jumps and the debugger step hook.
#pragma once
#include <cstdint>

#include "debugger_info.h"
#include "pcode.h"
#include "script_object.h"

int stepVm(ScriptObject* vm);
int runVm(ScriptObject* vm);
int blockCtrl(int32_t code, ScriptObject* vm);

// Calls by "CA", "CL", "CF", "CM" or a quick-call word; pc just past the opcode word.
int callModule(uint16_t opcode, ScriptObject* vm);

int pushIp(ScriptObject* vm, int32_t kind);
int popIp(ScriptObject* vm);
int returnFrame(ScriptObject* vm);
int findLoopFrame(ScriptObject* vm);
int findSwitchFrame(ScriptObject* vm);
int pushLocals(ScriptObject* vm, int32_t n);
void popLocals(ScriptObject* vm);
int setEntry(ScriptObject* vm, int32_t module, int32_t pc, int32_t blockFlag, int32_t argc);
int jumpTo(ScriptObject* vm, int32_t module, int32_t pc, bool returnFirst);
int whileStep(ScriptObject* vm);
int forStep(ScriptObject* vm);
int switchStep(ScriptObject* vm);
int skipBlock(ScriptObject* vm);
int skipStatement(ScriptObject* vm);
int debuggerHook(ScriptObject* vm);

// Points the machine's code and message-table pointers at module i, loading it first when it
// is not loaded. 0 / -1 (logged). linkIfOther links only when i is not the machine's current module.
int linkModule(ScriptObject* vm, int32_t module);
int linkIfOther(ScriptObject* vm, int32_t module);


// Nesting of skipped statements is bounded like that of evaluations.
constexpr int kMaxSkipNesting = 512;
