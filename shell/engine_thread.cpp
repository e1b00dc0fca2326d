// The engine thread: the command line's start mode, the engine runs with their set-up and
// teardown, the restart loop and the final boxes.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "commands/data_commands.h"
#include "commands/file_commands.h"
#include "d3d/device.h"
#include "ground/debug_settings.h"
#include "ground/file_util.h"
#include "ground/input.h"
#include "ground/process_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render2d/run_parts.h"
#include "script_object.h"
#include "shell/engine_run.h"
#include "shell/engine_state.h"
#include "shell/pacing.h"
#include "shell_exports.h"
#include "sound/sound.h"
#include "text/text_renderer.h"
#include "vm/script_engine.h"

namespace {

// "画面の初期化に失敗しました。", "フォントの初期化に失敗しました。"
constexpr char kWorkAreaFailedText[] =
    "\x89\xE6\x96\xCA\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81""B";
constexpr char kFontFailedText[] =
    "\x83t\x83H\x83\x93\x83g\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
    "\x81""B";
// "エラー:%X/", "終了:%X"
constexpr char kErrorFormat[] = "\x83G\x83\x89\x81[:%X/";
constexpr char kEndFormat[] = "\x8FI\x97\xB9:%X";

constexpr int32_t kDefaultStartArgument = -1;
constexpr int32_t kMode3Argument = 0x1EAF;
constexpr int kThreadWaitSteps = 50;  // x 50 ms
constexpr uint32_t kFinalBoxStyle = BoxTopmost | BoxSetForeground;

// A run starts with fEnd clear: nothing has asked it to end yet.
int clearEndFlag(WindowId) {
  fEnd.store(0);
  return 0;
}

// The parts of an engine run in the order a run makes them; it frees them in reverse. The
// order is the engine's: the device is dropped before the window is handed to the run, the
// work area is made before the font, and the cells are emptied last.
const EngineRunPart kEngineRunParts[] = {
    // clear            init              failedText           free
    {nullptr,           initDeviceRun,    nullptr,             freeDeviceRun},    // 3D device, engine window
    {nullptr,           initRenderTables, nullptr,             nullptr},          // sine table, cell table, queue
    {nullptr,           clearEndFlag,     nullptr,             nullptr},          // fEnd
    {nullptr,           initInputRun,     nullptr,             nullptr},          // polled input
    {nullptr,           initWorkAreaRun,  kWorkAreaFailedText, freeWorkAreaRun},  // work area
    {clearTextRenderer, initTextRun,      kFontFailedText,     freeTextRun},      // text renderer, fonts
    {clearCells,        initCellsRun,     nullptr,             freeCellsRun},     // cells, draw queue
    {nullptr,           nullptr,          nullptr,             freeSoundRun},     // sound (window thread)
    {nullptr,           nullptr,          nullptr,             freeFileRun},      // scripts' open files and searches
    {nullptr,           nullptr,          nullptr,             freeScriptRun},    // script threads, script engine
    {clearPacing,       nullptr,          nullptr,             nullptr},          // pacing words
    {clearRandom,       nullptr,          nullptr,             nullptr},          // last random number
    {clearPackModes,    nullptr,          nullptr,             nullptr},          // pack modes
};

}  // namespace

uint32_t parseHex(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; *p && *p != ':'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    uint32_t digit = c >= '0' && c <= '9' ? uint32_t(c - '0') : uint32_t(c & 7) + 9;
    value = (value << 4) + digit;
  }
  return value;
}

void applyStartMode(const char* cmdLine, int32_t* startPosition, int32_t* startArgument) {
  if (!cmdLine) return;
  switch (cmdLine[0]) {
    case 1:
      *startPosition = int32_t(parseHex(cmdLine + 1));
      break;
    case 2:
      *startArgument = int32_t(parseHex(cmdLine + 1));
      break;
    case 3:
      *startArgument = kMode3Argument;
      break;
    default:
      break;
  }
}

void formatResultText(int32_t result, char* out) {
  int len = std::snprintf(out, kEngineErrorTextSize, kErrorFormat, unsigned(result));
  uint32_t bytes = uint32_t(result);
  for (int i = 0; i < 4 && len < int(kEngineErrorTextSize) - 1; ++i) {
    char c = char((bytes >> (8 * i)) & 0xFF);
    if (c == 0) break;
    out[len++] = c;
  }
  out[len] = 0;
}

int runEngine(WindowId mainWindow) {
  // Engine records that start from zero once for the thread's whole life; a restart keeps them.
  for (const EngineRunPart& part : kEngineRunParts)
    if (part.clear) part.clear();

  int32_t startPosition = 0;
  int32_t startArgument = kDefaultStartArgument;
  applyStartMode(commandLine, &startPosition, &startArgument);

  loadDebugIni();
  windowBringToFront(mainWindow);

  int32_t result = 0;
  for (;;) {
    // A run whose screen or font cannot be made ends the engine at once, without teardown.
    // Its failure code becomes the result, so that root does not report the end of a game
    // that never started as a normal one (and the final box shows the code).
    int failure = 0;
    for (const EngineRunPart& part : kEngineRunParts) {
      if (!part.init) continue;
      failure = part.init(mainWindow);
      if (failure != 0) {
        if (part.failedText) messageBox(hWndMain, part.failedText, kBoxCaption, BoxSetForeground);
        break;
      }
    }
    if (failure != 0) {
      result = failure;
      break;
    }
    result = startupScriptEngine(startPosition, startArgument);

    // End of the run.
    bool restart = objectTable && (objectTable->flags & kRestartRequest);
    if (restart) {
      startPosition = 0;
      startArgument = kDefaultStartArgument;
    }
    for (int i = 0; i < kThreadWaitSteps && objectTable &&
                    std::atomic_ref<int32_t>(objectTable->runningThreads).load() > 0;
         ++i)
      clockSleep(50);
    fEnd.store(2);
    // The parts go in reverse; script threads still running end at their next statement and
    // are joined before their tables go.
    for (size_t i = std::size(kEngineRunParts); i-- > 0;)
      if (kEngineRunParts[i].free) kEngineRunParts[i].free(mainWindow);
    if (!restart) break;
  }

  // End of the engine.
  fEnd.store(2);
  clockSleep(200);
  freeDevice();

  if (engineErrorText[0]) {
    messageBox(0, engineErrorText, kBoxCaption, kFinalBoxStyle);
  } else if (result != 0) {
    formatResultText(result, engineErrorText);
    messageBox(0, engineErrorText, kBoxCaption, kFinalBoxStyle);
  }
  if (commandLine && commandLine[0] == '*') {
    char text[32];
    std::snprintf(text, sizeof text, kEndFormat, unsigned(result));
    messageBox(0, text, kBoxCaption, kFinalBoxStyle);
  }
  return result;
}

void engineThread(WindowId mainWindow) {
  exitCode = runEngine(mainWindow);
  msgPost(mainWindow, MsgDestroy, 0, 0);
}
