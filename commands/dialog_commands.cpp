// The user-interface group's built-ins that report to the developer and the player: the log
// line, the message box and the debugger trap. Script text is shown and logged literally.
#include <cstring>

#include "include/key.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "platform/message_box.h"
#include "ground/file_util.h"
#include "ground/log.h"
#include "shell_exports.h"
#include "vm/values.h"

namespace {

constexpr size_t kBoxCaptionSize = 128;

// Message-box style keys and the button sets they choose; any other value is a raw style.
struct BoxStyleKey {
  uint32_t key;
  uint32_t style;
};
constexpr BoxStyleKey kBoxStyleKeys[] = {
    {key("OK"), BoxOk},
    {key("O/C"), BoxOkCancel},
    {key("A/R/I"), BoxAbortRetryIgnore},
    {key("Y/N/C"), BoxYesNoCancel},
    {key("Y/N"), BoxYesNo},
    {key("R/C"), BoxRetryCancel},
};

// The pressed button as the key scripts compare with; other answers pass as they are.
struct BoxAnswerKey {
  int32_t answer;
  uint32_t key;
};
constexpr BoxAnswerKey kBoxAnswerKeys[] = {
    {1, key("OK")},     {2, key("CANCEL")}, {3, key("ABORT")},    {4, key("RETRY")}, {5, key("IGNORE")},
    {6, key("YES")},    {7, key("NO")},     {10, key("TRYAGN")},  {11, key("CONTNU")},
};

// The box toggles these two bits of the style it is given: a plain style comes to the front
// and stays on top.
constexpr uint32_t kBoxStyleToggle = BoxSetForeground | BoxTopmost;

uint32_t boxStyleOf(int32_t selector) {
  for (const BoxStyleKey& k : kBoxStyleKeys)
    if (k.key == uint32_t(selector)) return k.style;
  return uint32_t(selector);
}

int32_t boxAnswerKey(int32_t answer) {
  for (const BoxAnswerKey& k : kBoxAnswerKeys)
    if (k.answer == answer) return int32_t(k.key);
  return answer;
}

// The main archive's name up to and with its last '.': "game." for game.a.
void defaultBoxCaption(char* caption) {
  std::strncpy(caption, mainArchiveName, kBoxCaptionSize - 1);
  caption[kBoxCaptionSize - 1] = 0;
  if (char* dot = std::strrchr(caption, '.')) dot[1] = 0;
}

}  // namespace

// logPrint [text]: one log line with the text as it stands; without an argument an empty line
// (the console clears its shown text, the host callback gets a null line).
int logPrint(ScriptObject* vm) {
  if (argListEmpty(vm)) {
    logText(nullptr, vm);
  } else {
    TaggedValue v;
    if (argValue(vm, &v) != 0) return -1;
    endR(vm);
    char text[kArgTextSize];
    if (valueToStr(vm, &v, text, sizeof text) != 0) text[0] = 0;
    releaseOperand(&v);
    logText(text, vm);
  }
  setNoResult(vm);
  return 0;
}

// msgBox text [, style [, caption]]: a modal box owned by the main window; the result is the
// pressed button's key.
int msgBox(ScriptObject* vm) {
  char caption[kBoxCaptionSize];
  defaultBoxCaption(caption);
  char text[kArgTextSize];
  if (argText(vm, text, sizeof text) != 0) return -1;
  uint32_t style = BoxOk;
  if (argFollows(vm)) {
    int32_t selector = 0;
    if (argInt(vm, &selector) != 0) return -1;
    style = boxStyleOf(selector);
    if (argFollows(vm) && argText(vm, caption, sizeof caption) != 0) return -1;
  }
  endR(vm);
  int32_t answer = messageBox(hWndMain, text, caption, style ^ kBoxStyleToggle);
  setIntResult(vm, boxAnswerKey(answer));
  return 0;
}

// trap: hands control to the attached debugger. No argument list.
int trap(ScriptObject* vm) {
  intptr_t debugger = funcDebugger.load();
  if (debugger == kDebuggerSilent) return 0;  // the register stays as it is
  if (debugger == kDebuggerConsole || debugger == kDebuggerEnding) {
    setIntResult(vm, int32_t(debugger));
    return 0;
  }
  logOut("trap", vm, 0);
  reinterpret_cast<HostCallback>(debugger)(3, 0, 0);
  setIntResult(vm, 0);
  return 0;
}
