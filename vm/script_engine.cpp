#include "vm/script_engine.h"

#include <cstring>

#include "script_object.h"
#include "shell/engine_state.h"
#include "shell/log.h"

// The project file, module loading and the interpreter are not in this build yet: the
// engine cannot start, and every game ends with the start failure "Sini".

namespace {
// "スクリプトエンジンの初期化に失敗しました"
constexpr char kStartFailedText[] =
    "\x83X\x83N\x83\x8A\x83v\x83g\x83G\x83\x93\x83W\x83\x93\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
constexpr int kStartFailed = 0x696E6953;  // "Sini"
}  // namespace

int startupScriptEngine(int32_t, int32_t) {
  logOut("-- startupScriptEngine --", nullptr, 0);
  std::strncpy(engineErrorText, kStartFailedText, sizeof engineErrorText - 1);
  return kStartFailed;
}

int freeScriptEngine() { return 0; }

int runScript(std::atomic<int32_t>*, ScriptObject*, int32_t, int32_t, int32_t, const void*) {
  // Without a project there is no module to run.
  return -1;
}
