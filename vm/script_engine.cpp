// The script engine's life for one engine run: the object table, the project file with its
// module table and the global table are made by initScriptEngine and released by
// freeScriptEngine; startupScriptEngine runs the initial script on the system machine.
// runScript runs one entry to its end on any machine (the initial script, a window-event
// handler, a script thread).
#include "vm/script_engine.h"
#include "vm/snapshot.h"

#include <cstdio>
#include <cstring>

#include "debugger_info.h"
#include "key.h"
#include "pcode.h"
#include "platform/arena.h"
#include "project.h"
#include "script_object.h"
#include "ground/archive.h"
#include "ground/process_state.h"
#include "ground/file_util.h"
#include "ground/log.h"
#include "shell_exports.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/values.h"

namespace {

constexpr const char* kLogInitStart = "** initScriptEngine:start";
constexpr const char* kLogInitSuccess = "** initScriptEngine:success";
constexpr const char* kErrFree = "error:freeScriptEngine";
constexpr const char* kErrNoMemory = "\xD2\xD3\xD8\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1(%d"; // "ﾒﾓﾘが足りません(%d"
constexpr const char* kLogPacked = "+++ packed mode [%s] +++";
constexpr const char* kLogUnpacked = "--- unpacked mode [%s]---";
constexpr const char* kErrProject = "\xCC\xDF\xDB\xBC\xDE\xAA\xB8\xC4\x8F\xEE\x95\xF1[%s]\x82\xAA\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1"; // "ﾌﾟﾛｼﾞｪｸﾄ情報[%s]が読み込めません"
constexpr const char* kLogModuleCount = "countTblPcode:%d";
constexpr const char* kLogGlobalCount = "countTblVar:%d";
constexpr const char* kLogStartup = "-- startupScriptEngine --";
constexpr const char* kLogEnd = "\x8FI\x97\xB9$%X"; // "終了$%X"
constexpr const char* kLogFree = "freeScriptEngine";
constexpr const char* kErrNoCode = "\x93\xE0\x95\x94\xB4\xD7\xB0/no-code(%d"; // "内部ｴﾗｰ/no-code(%d"
constexpr const char* kErrLocals = "\xDB\xB0\xB6\xD9\x95\xCF\x90\x94\x8Am\x95\xDB\xB4\xD7\xB0(%d"; // "ﾛｰｶﾙ変数確保ｴﾗｰ(%d"
constexpr const char* kErrArgOver = "\x88\xF8\x90\x94\xB5\xB0\xCA\xDE\xB0(%d"; // "引数ｵｰﾊﾞｰ(%d"

constexpr char kProjectFile[] = "./projectInfo";

// Engine text (Shift-JIS) for the final box: "スクリプトエンジンの初期化に失敗しました",
// "初期スクリプトの読み込みに失敗しました".
constexpr char kStartFailedText[] =
    "\x83X\x83N\x83\x8A\x83v\x83g\x83G\x83\x93\x83W\x83\x93\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
constexpr char kInitialFailedText[] =
    "\x8F\x89\x8A\xFA\x83X\x83N\x83\x8A\x83v\x83g\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
constexpr int kStartFailed = chars("Sini");
constexpr int kInitialFailed = chars("DMDL");

constexpr int32_t kMaxIntArgs = 16;  // the params words

void setErrorText(const char* text) {
  std::strncpy(engineErrorText, text, kEngineErrorTextSize - 1);
  engineErrorText[kEngineErrorTextSize - 1] = 0;
}

// Slot machines of the object table; window-event and thread machines live in blocks of their own.
bool isSlotMachine(const ScriptObject* vm) {
  const ObjectTable* t = objectTable;
  return t && vm >= &t->slots[0] && vm < &t->slots[kObjectSlots];
}

// The script files' mode: packed when the main archive exists and projectInfo does not, or
// the archive was written after it.
void choosePackMode() {
  uint64_t projectTime = 0, archiveTime = 0;
  getFileTimes(kProjectFile, nullptr, nullptr, &projectTime);
  getFileTimes(mainArchiveName, nullptr, nullptr, &archiveTime);
  uint32_t field = 0;
  if (pathExists(mainArchiveName)) {
    if (!pathExists(kProjectFile) || archiveTime > projectTime) field = 1;
  }
  setPackModeField(kPackModeScripts, field);
  logOut(field ? kLogPacked : kLogUnpacked, nullptr, reinterpret_cast<intptr_t>(mainArchiveName));
}

// After a run that ended with an error the host's debugger hears of it: first the code 3,
// then the machine.
void reportFailedRun(ScriptObject* vm) {
  intptr_t d = funcDebugger.load();
  if (d == kDebuggerSilent || d == kDebuggerEnding || d == kDebuggerConsole) return;
  auto callback = reinterpret_cast<HostCallback>(d);
  DebuggerInfo info{3, arenaAddr(objectTable), 0, hWndMain, uint32_t(hInstApp), 0};
  callback(3, reinterpret_cast<intptr_t>(&info), intptr_t(hWndMain));
  info.subject = arenaAddr(vm);
  callback(reinterpret_cast<intptr_t>(vm), reinterpret_cast<intptr_t>(&info), intptr_t(hWndMain));
}

}  // namespace

// ---- Life cycle --------------------------------------------------------------------------

int initScriptEngine() {
  logOut(kLogInitStart, nullptr, 0);
  if (freeScriptEngine() != 0) {
    logOut(kErrFree, nullptr, 0);
    return -1;
  }
  auto* table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
  if (!table) {
    logOut(kErrNoMemory, nullptr, int32_t(sizeof(ObjectTable)));
    return -1;
  }
  installObjectTable(table);

  choosePackMode();
  uint8_t* block = nullptr;
  int size = loadFile(packModeField(kPackModeScripts), kProjectFile, &block);
  if (size <= 0 || !checkProjectFile(block, uint32_t(size))) {
    if (size > 0 && block) arenaFree(block);
    logOut(kErrProject, nullptr, reinterpret_cast<intptr_t>(kProjectFile));
    return -1;
  }
  auto* project = reinterpret_cast<ProjectInfo*>(block);
  logOut(kLogModuleCount, nullptr, project->moduleCount);
  for (int32_t i = 0; i < project->moduleCount; ++i) project->modules[i].code = 0;
  table->moduleTable = arenaAddr(project);

  logOut(kLogGlobalCount, nullptr, project->globalCount);
  void* globals = arenaAlloc(sizeof(TaggedValue) * size_t(project->globalCount));
  if (!globals) return -1;
  table->globalTable = arenaAddr(globals);
  logOut(kLogInitSuccess, nullptr, 0);
  return 0;
}

int startupScriptEngine(int32_t startPosition, int32_t startArgument) {
  logOut(kLogStartup, nullptr, 0);
  if (initScriptEngine() != 0) {
    setErrorText(kStartFailedText);
    return kStartFailed;
  }
  int32_t module = findModule(currentProject()->initialModule);
  if (module < 0) {
    setErrorText(kInitialFailedText);
    return kInitialFailed;
  }
  ScriptObject* vm = &objectTable->slots[0];
  vm->module = -1;
  vm->id = kSystemMachineId;
  int32_t args[1] = {startArgument};
  int r = runScript(nullptr, vm, module, startPosition, 1, args);
  logOut(kLogEnd, nullptr, r);
  return r == ResultReturn || r == ResultExit ? 0 : r;
}

void freeScriptRun(WindowId) {
  stopScriptThreads();
  freeScriptEngine();
}

int freeScriptEngine() {
  logOut(kLogFree, nullptr, 0);
  // No window-event handler and no script thread may run on the tables about to go (a handler
  // could start a thread, so the handlers end first).
  stopEventMachines();
  stopScriptThreads();
  ObjectTable* table = objectTable;
  if (!table) {
    installObjectTable(nullptr);
    return 0;
  }
  for (ScriptObject& slot : table->slots) {
    slot.pc = 0;
    clearValue(&slot);
    freeLocals(&slot);
  }
  table->liveCount = 0;
  table->pendingKills = 0;
  table->pendingActivations = 0;

  if (ProjectInfo* p = currentProject()) {
    for (int32_t i = 0; i < p->moduleCount; ++i) {
      if (p->modules[i].code) arenaFree(arenaPtr(p->modules[i].code));
      p->modules[i].code = 0;
      p->modules[i].name[0] = 0;
    }
    p->moduleCount = 0;
  }
  freeRetiredModules();
  freeScriptBlocks();
  if (table->globalTable) {
    auto* globals = static_cast<TaggedValue*>(arenaPtr(table->globalTable));
    size_t cells = arenaBlockSize(globals) / sizeof(TaggedValue);
    for (size_t i = 0; i < cells; ++i) {
      releaseCell(&globals[i]);
      globals[i] = {TagNone, 0, 0};
    }
    arenaFree(globals);
    table->globalTable = 0;
  }
  if (table->moduleTable) arenaFree(arenaPtr(table->moduleTable));
  table->moduleTable = 0;
  installObjectTable(nullptr);
  arenaFree(table);
  freeUserMem();
  return 0;
}

// ---- Locals ------------------------------------------------------------------------------

int allocLocals(ScriptObject* vm) {
  freeLocals(vm);
  size_t bytes = sizeof(TaggedValue) * size_t(localCount());
  void* cells = arenaAlloc(bytes);
  if (!cells) {
    logOut(kErrLocals, vm, intptr_t(bytes));
    return -1;
  }
  vm->locals = arenaAddr(cells);
  vm->frameDepth = 0;
  vm->frameBase = 0;
  return 0;
}

void freeLocals(ScriptObject* vm) {
  if (!vm->locals) return;
  void* block = arenaPtr(vm->locals);
  vm->locals = 0;
  // Only a live block is the machine's array (a restored state may name anything).
  if (!arenaIsBlock(block)) return;
  auto* cells = static_cast<TaggedValue*>(block);
  size_t n = arenaBlockSize(block) / sizeof(TaggedValue);
  for (size_t i = 0; i < n; ++i) releaseCell(&cells[i]);
  arenaFree(block);
}

// ---- Running one entry -------------------------------------------------------------------

int runScript(std::atomic<int32_t>* handshake, ScriptObject* vm, int32_t module, int32_t pc, int32_t n,
              const void* args) {
  // A failure before the arguments are taken tells the handshake so; the caller keeps them.
  auto notTaken = [handshake](int code) {
    if (handshake) handshake->store(kHandshakeNotTaken);
    return code;
  };
  ProjectInfo* p = currentProject();
  if (!p || module < 0 || module >= p->moduleCount) return notTaken(-1);
  if (loadModuleFile(module) < 0 || unlock(module, vm) != 0) return notTaken(-2);
  if (codeLength(vm) == 0) {
    logOut(kErrNoCode, vm, pc);
    return notTaken(-3);
  }
  if (allocLocals(vm) != 0) return notTaken(-4);

  // Slot machines count as live while they run; window-event and thread machines hold no
  // slot and leave the count as it was.
  if (isSlotMachine(vm)) std::atomic_ref<int32_t>(objectTable->liveCount).fetch_add(1);
  vm->showPage = 0;
  vm->drawPage = 0;

  int32_t count = n < 0 ? -n : 0;
  auto* values = static_cast<TaggedValue*>(const_cast<void*>(args));
  for (int32_t j = 0; j < count; ++j) {
    // A message text travels as a text of its own: the callee's module has other messages.
    if (values[j].tag == TagConstText) {
      TextView t;
      uint32_t copy = msgTextView(vm, int32_t(values[j].payload), &t) == 0 ? newText(t.data, t.length) : 0;
      values[j] = copy ? TaggedValue{TagTempText, 0, copy} : TaggedValue{TagNone, 0, 0};
    }
  }

  if (pushIp(vm, 0) != 0 || setEntry(vm, module, pc, 1, count) != 0) {
    freeLocals(vm);
    return notTaken(-5);
  }

  int passed = 0;
  if (n < 0) {
    // Argument j lands in the callee's local (frame base + k - 1 - j), k its "FN" count.
    int32_t k = 0;
    uint16_t first, size;
    if (codeAt(vm, pc, &first) && first == CodeFrame && codeAt(vm, pc + 1, &size)) k = size;
    if (count > k) {
      logOut(kErrArgOver, vm, count);
      passed = -1;
    }
    for (int32_t j = 0; j < count; ++j) {
      if (passed == 0 && passArg(vm, &values[j], vm->frameBase + k - 1 - j) != 0) passed = -1;
      releaseOperand(&values[j]);
    }
  } else {
    const auto* ints = static_cast<const int32_t*>(args);
    for (int32_t j = 0; j < n && j < kMaxIntArgs; ++j) vm->params[j] = ints[j];
  }
  if (handshake) handshake->store(-1);
  if (passed != 0) {
    freeLocals(vm);
    return -6;
  }

  int r = runVm(vm);
  if (r < 0) reportFailedRun(vm);
  freeLocals(vm);
  return r;
}
