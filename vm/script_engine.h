// Engine life cycle: the script engine's start and release for one engine run, the project
// file and the module table, module loading and linking, machines' local arrays, running one
// script entry to its end on a machine, and script threads.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"
#include "script_object.h"
#include "tagged_value.h"

// ---- Life cycle --------------------------------------------------------------------------

// Runs the initial script from startPosition with startArgument; returns when it ends.
// 0 when it ended normally ('RT' or 'EX'), else a failure code ("Sini": the engine could not
// start, "DMDL": the initial module could not be loaded) or the script's last result. A start
// failure stores its text in engineErrorText.
int startupScriptEngine(int32_t startPosition, int32_t startArgument);

// Frees the object table, the module table and every module, the global table, every slot's
// locals and value register, and the blocks scripts still hold. Window-event handlers and
// script threads still running are stopped and waited for first. 0, or -1.
int freeScriptEngine();

// The script engine's part of an engine run: at the run's end the script threads are stopped
// and the script engine freed.
void freeScriptRun(WindowId window);

// Allocates the object table, chooses packed or loose script files by the file times, loads
// and checks the project file and allocates the global table. 0 / -1 (logged).
int initScriptEngine();

// ---- Modules -----------------------------------------------------------------------------

// Loads module i's file "./<name>.p" (checked before use). i when it was already loaded, the
// loaded size when it was loaded now, 0 for a negative i, -1 on failure (logged).
int loadModuleFile(int32_t i);
// Links the machine's code and message-table pointers to loaded module i. 0 / -1 (logged).
int unlock(int32_t i, ScriptObject* vm);
// Index of the module of that name, loaded; -1 (logged when no entry has the name; silent for
// a null name, a pending restart or an ending engine). vm only names the machine in the log.
int32_t findModule(const char* name, const ScriptObject* vm = nullptr);
// Index of the module of that name without loading it; -1.
int32_t moduleNo(const char* name);
// Index of the entry that now holds the name (the lowest free entry, or a new one at the end
// of a grown table); -1.
int32_t addModule(const char* name);
// Frees the module's code and clears its name. 0 / -1 for an index out of range.
int deleteModule(int32_t i);
// Frees the module's code and keeps its name (it loads again on its next use). 0 / -1.
int unloadModule(int32_t i);
// Frees the code blocks of modules unloaded or deleted during the engine run (machines may
// still run a retired block until the run ends).
void freeRetiredModules();

// The checks a project file and a module file pass before the engine uses them.
bool checkProjectFile(const uint8_t* data, uint32_t size);
bool checkModuleFile(const uint8_t* data, uint32_t size);

// ---- Machines ----------------------------------------------------------------------------

// (Re)allocates the machine's zeroed local array (local count cells); frame depth and frame
// base 0. 0 / -1 (logged).
int allocLocals(ScriptObject* vm);
// Releases the texts and blocks the machine's local cells own, then the array.
void freeLocals(ScriptObject* vm);

// Runs the entry (module, pc) on vm to its end. n >= 0: n integers from args (int32_t[n])
// go into the machine's params words; n < 0: -n TaggedValue arguments from args are passed
// into the callee's locals and released. handshake, when not null, is set to -1 once the
// arguments have been taken, or to kHandshakeNotTaken when the run fails before taking them;
// that store is runScript's last access to it, so its owner may go at once. Machines outside
// the object table's slots (window-event and thread machines) leave the live count as it was.
// Result: 'EX', 'RT', another code runVm passed up (a failed statement gives a negative one),
// or -1 module out of range, -2 load or link failure, -3 no code, -4 no locals, -5 no frame
// (these five before the arguments are taken), -6 the arguments could not be passed.
constexpr int32_t kHandshakeNotTaken = 1;
int runScript(std::atomic<int32_t>* handshake, ScriptObject* vm, int32_t module, int32_t pc, int32_t n,
              const void* args);

// ---- Script threads ----------------------------------------------------------------------

// A script thread's block: a whole machine followed by the thread's handle (0 once ended).
constexpr uint32_t kScriptThreadSize = 9736;
constexpr uint32_t kScriptThreadHandleOffset = 9732;

// Starts a thread that runs (module, pc) on the machine inside block with the count
// TaggedValue arguments (taken over by the thread, or released here when the run fails before
// taking them). priority: 1 above normal, 2 highest, 3 time critical, -1 below normal,
// -2 lowest, -3 idle, else normal. Returns once the thread has taken its arguments: the
// thread's handle (never 0), or 0 when no thread could be started.
uint32_t startScriptThread(int32_t module, int32_t pc, int32_t count, void* block, int32_t priority,
                           TaggedValue* args);
// Ends every running script thread (each machine's next statement ends its script) and joins
// them. Returns the number of threads that were still running.
int stopScriptThreads();
// Called when a variable releases a script-thread block: when that block's thread still runs,
// the thread takes the block over and frees it when it ends (true); else false and the
// caller frees it.
bool releaseThreadBlock(void* block);

// ---- Script-owned blocks -----------------------------------------------------------------

// Blocks that scripts allocated (memAlloc) and have not freed yet. freeScriptEngine frees the
// ones still held, so none outlives its run.
// Records a block. False (and nothing recorded) when the record cannot grow.
bool keepScriptBlock(void* block);
// Frees the block when it is one of them (true); false for any other address.
bool freeScriptBlock(uint32_t addr);
size_t scriptBlockCount();
void freeScriptBlocks();

// ---- Window-event machines ---------------------------------------------------------------

// The close and size handlers (quick-call slots 0 and 1) run on the window thread, each on a
// machine of its own, while the engine thread runs the scripts. A handler starts only while an
// object table is installed and its run is not ending; the end of a run ends every handler
// still running at its next statement and waits for it before anything is freed.
constexpr int kEventHandlerSlots = 2;

// Runs quick-call slot's handler with one integer argument on a new event machine. False when
// nothing ran: no table, no handler bound, the slot's handler already running, the run ending,
// or no machine to be had. *answer gets the machine's first params word.
bool runEventHandler(int slot, uint32_t argument, int32_t* answer);
// Ends every event machine at its next statement and waits until none runs; no handler starts
// again until the next object table is installed. freeScriptEngine calls it first.
void stopEventMachines();
// Installs the object table (null: none) under the event machines' lock, so that the window
// thread sees a whole table or none; the next run's handlers may start again.
void installObjectTable(ObjectTable* table);

// Quick-call slots: set by scripts on any thread and read by the window thread, one word each.
QuickCall loadQuickCall(const ObjectTable* table, int slot);
void storeQuickCall(ObjectTable* table, int slot, QuickCall call);
