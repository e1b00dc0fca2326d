/*
 * Drives the main window through the headless platform. It covers creation; the key, wheel,
 * activation and system-command messages that set inputEventWord; the close path with its wait on
 * the engine; repaint from the front buffer; background erase; command requests for services;
 * child edit windows; the cursor; full-screen switching; debug snapshots; and the console.
 * MainWindowTest::SetUp resets the platform, the arena and the shared engine words, registers a
 * class under a new name, creates the window and pumps the queue so creation messages are handled
 * before the test body. TearDown destroys the window, unregisters the class and puts the shared
 * words back. Tests either call msgSend for a direct answer or inject events and then pump.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <thread>

#include "include/sound_request.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/front_buffer.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "ground/debug_settings.h"
#include "ground/process_state.h"
#include "ground/requests.h"
#include "shell/main_window.h"
#include "ground/log.h"
#include "shell/pacing.h"
#include "shell_exports.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    ASSERT_TRUE(arenaInit());
    resetMainWindowState();
    fEnd.store(0);
    funcDebugger.store(kDebuggerSilent);
    frameBusy.store(0);
    objectTable = nullptr;
    commandLine = "";
    hostPath = nullptr;
    // The counter gives each test its own class name, because a class is registered again for
    // every test.
    static int serial = 0;
    className = "mwtest" + std::to_string(serial++) + ".app";
    registerMainClass(0, className.c_str());
    window = createMainWindow(0, className.c_str());
    ASSERT_NE(window, 0u);
    pump();
  }
  void TearDown() override {
    // The window is destroyed and its messages pumped before its class is unregistered.
    windowDestroy(window);
    pump();
    classUnregister(className.c_str());
    // Returns to the real clock for tests that do not set a virtual one.
    clockSetVirtual(false);
    fEnd.store(0);
    funcDebugger.store(kDebuggerSilent);
    frameBusy.store(0);
    objectTable = nullptr;
    hWndMain = 0;
    engineDc = 0;
    freeWorkArea();
    closeDebugWindow();
    table.reset();
  }
  // Dispatches queued messages until none are left; quit messages are taken off the queue without
  // being dispatched.
  void pump() {
    Message m;
    while (msgPeek(&m, true))
      if (m.id != MsgQuit) msgDispatch(m);
  }
  // An object table with the given quick-call slot bound.
  void withHandler(int slot) {
    // calloc leaves every other slot and count at zero. The Free deleter releases it with
    // std::free.
    table.reset(static_cast<ObjectTable*>(std::calloc(1, sizeof(ObjectTable))));
    table->quickCalls[slot] = {1, 0x20};
    // The close test checks that this count is unchanged after the handler runs.
    table->liveCount = 4;
    objectTable = table.get();
  }
  struct Free {
    void operator()(ObjectTable* t) const { std::free(t); }
  };
  std::unique_ptr<ObjectTable, Free> table;
  std::string className;
  WindowId window = 0;
};

TEST_F(MainWindowTest, CreationShowsTheWindowAndMakesItMain) {
  EXPECT_EQ(hWndMain, window);
  EXPECT_TRUE(windowIsVisible(window));
  EXPECT_EQ(cursorGet(), cursorArrow());
  EXPECT_FALSE(imeIsOpen(window));
  EXPECT_EQ(funcDebugger.load(), kDebuggerSilent);  // no '*': no console
  EXPECT_FALSE(consoleOpen());
}

TEST_F(MainWindowTest, KeysAndWindowEventsReachTheInputWord) {
  struct Case {
    const char* what;
    void (*inject)(WindowId);
    uint32_t expected;
  };
  // Keypad digits give the same codes as main-row digits. PrintScreen gives InputKeyPrtScr with or
  // without Alt.
  const Case cases[] = {
      {"keypad 7", [](WindowId w) { headlessKeyDown(w, KeyPad0 + 7); }, 0x37},
      {"keypad 0", [](WindowId w) { headlessKeyDown(w, KeyPad0); }, 0x30},
      {"main 7", [](WindowId w) { headlessKeyDown(w, '7'); }, 0x37},
      {"A", [](WindowId w) { headlessKeyDown(w, KeyA); }, 0x41},
      {"Alt+F10", [](WindowId w) { headlessKeyDown(w, KeyF10, HotKeyAlt); }, 0x79},
      {"Alt+Enter", [](WindowId w) { headlessKeyDown(w, KeyEnter, HotKeyAlt); }, InputKeyAltEnt},
      {"wheel away", [](WindowId w) { headlessWheel(w, 120); }, InputKeyMPrev},
      {"wheel toward", [](WindowId w) { headlessWheel(w, -120); }, InputKeyMNext},
      {"PrintScreen", [](WindowId w) { headlessKeyDown(w, KeyPrintScreen); }, InputKeyPrtScr},
      {"Alt+PrintScreen", [](WindowId w) { headlessKeyDown(w, KeyPrintScreen, HotKeyAlt); }, InputKeyPrtScr},
      {"activate", [](WindowId w) { headlessActivate(w, true); }, InputKeyAppAct},
      {"deactivate", [](WindowId w) { headlessActivate(w, false); }, InputKeyAppIna},
      {"restore", [](WindowId w) { headlessSysCommand(w, SysCmdRestore); }, InputKeyWRest},
      {"maximize", [](WindowId w) { headlessSysCommand(w, SysCmdMaximize); }, InputKeyWMax},
      {"screen saver", [](WindowId w) { headlessSysCommand(w, SysCmdScreenSave); }, InputKeyScrSvr},
      {"monitor power", [](WindowId w) { headlessSysCommand(w, SysCmdMonitorPower); }, InputKeyMonPow},
  };
  for (const Case& c : cases) {
    inputEventWord.store(0);
    c.inject(window);
    pump();
    EXPECT_EQ(inputEventWord.load(), c.expected) << c.what;
    // Alt is released after each case so it does not carry into the next key.
    headlessKeyUp(window, KeyAlt);
    pump();
  }
}

TEST_F(MainWindowTest, WheelWithoutDeltaAndSizeStatesStoreNothing) {
  // A preset word shows that a zero wheel delta and size messages leave it untouched.
  inputEventWord.store(0x1234);
  headlessWheel(window, 0);
  headlessSize(window, SizeMinimized);
  headlessSize(window, SizeRestored);
  pump();
  EXPECT_EQ(inputEventWord.load(), 0x1234u);
}

TEST_F(MainWindowTest, ActivationSetsWindowActive) {
  headlessActivate(window, true);
  pump();
  EXPECT_EQ(windowActive.load(), 1);
  headlessActivate(window, false);
  pump();
  EXPECT_EQ(windowActive.load(), 0);
}

TEST_F(MainWindowTest, SystemCommandsAnswerAndMaximizeLeavesTheWindowRestored) {
  // Maximize, screen saver, monitor power and hot key -2 answer 1, while restore answers 0.
  // Maximize leaves the window restored.
  EXPECT_EQ(msgSend(window, MsgSysCommand, SysCmdMaximize, 0), 1);
  EXPECT_EQ(windowShowState(window), StateRestored);
  EXPECT_EQ(msgSend(window, MsgSysCommand, SysCmdScreenSave, 0), 1);
  EXPECT_EQ(msgSend(window, MsgSysCommand, SysCmdMonitorPower, 0), 1);
  EXPECT_EQ(msgSend(window, MsgSysCommand, SysCmdRestore, 0), 0);
  EXPECT_EQ(msgSend(window, MsgHotKey, uintptr_t(intptr_t(-2)), 0), 1);
}

TEST_F(MainWindowTest, CloseWhileTheEngineEndsChangesOnlyTheInputWord) {
  // With fEnd at 2 the close only records InputKeyWClose and sets closeGuard to 1. fEnd and the
  // debugger keep their values.
  fEnd.store(2);
  msgSend(window, MsgClose, 0, 0);
  EXPECT_EQ(inputEventWord.load(), InputKeyWClose);
  EXPECT_EQ(fEnd.load(), 2);
  EXPECT_EQ(funcDebugger.load(), kDebuggerSilent);
  EXPECT_EQ(closeGuard.load(), 1);
}

TEST_F(MainWindowTest, AcceptedCloseEndsScriptsAndWaitsAtMostOneSecond) {
  clockSetVirtual(true, 1000);
  msgSend(window, MsgClose, 0, 0);
  EXPECT_EQ(fEnd.load(), 1);
  EXPECT_EQ(funcDebugger.load(), kDebuggerEnding);
  EXPECT_EQ(clockTicks(), 1000u + 100u * 10u);  // the engine never answered: 100 waits of 10 ms
  // Every later close is ignored.
  inputEventWord.store(0);
  msgSend(window, MsgClose, 0, 0);
  // 2000 = 1000 + 1000 from the first close, so the second close waited no further.
  EXPECT_EQ(clockTicks(), 2000u);
  EXPECT_EQ(inputEventWord.load(), 0u);
}

TEST_F(MainWindowTest, CloseWaitEndsWhenTheEngineLeavesStateOne) {
  std::atomic<bool> sawOne{false};
  std::thread engine([&] {
    // Stands in for the engine thread: it notices the close and tears its run down.
    for (int i = 0; i < 5000 && fEnd.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawOne = fEnd.load() == 1 && funcDebugger.load() == kDebuggerEnding;
    fEnd.store(2);
  });
  // msgSend waits in the close handshake until the thread sets fEnd to 2, which sawOne checks from
  // the thread's side.
  msgSend(window, MsgClose, 0, 0);
  engine.join();
  EXPECT_TRUE(sawOne.load());
  EXPECT_EQ(fEnd.load(), 2);
}

TEST_F(MainWindowTest, CloseHandlerThatDoesNotAnswerOneRefusesTheClose) {
  // The bound handler's machine does not answer 1, so each close only records InputKeyWClose, and
  // fEnd and the debugger stay as they were.
  withHandler(kCloseHandlerSlot);
  const size_t blocks = arenaLiveBlocks();
  for (int attempt = 0; attempt < 2; ++attempt) {
    inputEventWord.store(0);
    msgSend(window, MsgClose, 0, 0);
    EXPECT_EQ(inputEventWord.load(), InputKeyWClose);
    EXPECT_EQ(closeGuard.load(), 0) << "the next close runs the handler again";
    EXPECT_EQ(fEnd.load(), 0);
    EXPECT_EQ(funcDebugger.load(), kDebuggerSilent);
    EXPECT_EQ(table->liveCount, 4);
  }
  EXPECT_EQ(arenaLiveBlocks(), blocks);  // the handler's machine is freed
}

TEST_F(MainWindowTest, RepaintWaitsForTheFrameAndShowsTheFrontBufferAgain) {
  ASSERT_EQ(initWorkArea(), 0);
  uint32_t* page = workPageWindow(1);
  page[0] = 0x11223344;
  page[size_t(599) * kWorkWidth + 799] = 0x55667788;
  // Copies page 1 into the front buffer. Later repaints show that copy again.
  presentWorkPage(window, 1);
  pump();
  // The engine goes on drawing; a repaint shows what was presented, never the work area.
  page[0] = 0x99999999;
  const uint32_t presents = frontBufferPresents(window);

  clockSetVirtual(true, 0);
  // frameBusy 1 makes the paint wait for the frame to finish.
  frameBusy.store(1);
  msgSend(window, MsgPaint, 0, 0);
  pump();
  EXPECT_EQ(clockTicks(), 200u);  // ten waits of 20 ms, then nothing shown
  EXPECT_EQ(frontBufferPresents(window), presents);

  fEnd.store(1);  // ending: never shown
  frameBusy.store(0);
  msgSend(window, MsgPaint, 0, 0);
  pump();
  EXPECT_EQ(frontBufferPresents(window), presents);

  // Running and not busy, the repaint presents the front buffer again. It holds the presented
  // values, not the changed page[0].
  fEnd.store(0);
  msgSend(window, MsgPaint, 0, 0);
  pump();
  EXPECT_EQ(frontBufferPresents(window), presents + 1);
  std::vector<uint32_t> front(size_t(kFrontWidth) * kFrontHeight);
  ASSERT_TRUE(frontBufferRead(window, front.data()));
  EXPECT_EQ(front[0], 0x11223344u);
  EXPECT_EQ(front[size_t(599) * kFrontWidth + 799], 0x55667788u);
  EXPECT_EQ(page[0], 0x99999999u);
}

TEST_F(MainWindowTest, FrameColourDecidesWhetherTheBackgroundIsErased) {
  EXPECT_EQ(msgSend(window, MsgEraseBackground, 0, 0), 0);
  // Erase answers 0 until a frame colour is set through this window service. After that it fills
  // with the colour and answers 1; 0x0000FF is stored as 0xFF.
  EXPECT_EQ(msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceFrameColor), 0x0000FF), 0);
  EXPECT_EQ(frameColor, 0xFF);
  EXPECT_EQ(msgSend(window, MsgEraseBackground, 0, 0), 1);
  std::vector<uint32_t> front(size_t(kFrontWidth) * kFrontHeight);
  ASSERT_TRUE(frontBufferRead(window, front.data()));
  EXPECT_EQ(front[0] & 0xFFFFFF, 0xFF0000u);  // red in B, G, R, A order
  // The right edge at row 300 takes the frame colour, but the centre does not.
  EXPECT_EQ(front[size_t(300) * kFrontWidth + 799] & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(front[size_t(300) * kFrontWidth + 400] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(MainWindowTest, RequestsOfMissingServicesAnswerUnavailable) {
  struct Case {
    uint32_t id;
    intptr_t argument;
    intptr_t answer;
  };
  const Case cases[] = {
      {CmdDirectDraw, 0, -1},          {CmdDeviceCreate, 0, -1000},    {CmdDeviceFree, 0, 0},
      {CmdDeviceReset, 0, -999},       {CmdCdOpenByLabel, 0, -1},      {CmdMixerOpenClose, 0, 0},
      {CmdMixerOpenClose, 0x10000000, 0}, {CmdFontMenu, 0, -1},        {CmdPopupMenu, 0, -1},
      {CmdCdControl, 0, -1},
  };
  // The mixer request answers 0 with either argument.
  for (const Case& c : cases) EXPECT_EQ(msgSend(window, MsgCommand, c.id, c.argument), c.answer) << c.id;
}

TEST_F(MainWindowTest, SoundRequestsAreServedWhileSoundIsSetUp) {
  SoundRequest request{SoundPlay, {0, 0, 0, 0, 0, 0}};
  intptr_t address = reinterpret_cast<intptr_t>(&request);
  // Argument 1 sets sound up and -1 shuts it down. Requests are checked in each state.
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundInit, 1), 0);
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundRequest, address), -1) << "an empty slot does not play";
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundRequest, 0), -1) << "no request record";
  request.code = 18;
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundRequest, address), -1) << "an unknown code";
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundInit, -1), 0);
  EXPECT_EQ(msgSend(window, MsgCommand, CmdSoundRequest, address), 0) << "shut down: every request answers 0";
}

TEST_F(MainWindowTest, ChildEditWindowsAreSubclassedByExactClassName) {
  auto* request = static_cast<ChildWindowRequest*>(arenaAlloc(sizeof(ChildWindowRequest)));
  char* names = static_cast<char*>(arenaAlloc(16));
  // Three NUL-terminated names at offsets 0, 5 and 10, chosen below by names + 5*i.
  std::memcpy(names, "edit\0Edit\0EDIT\0", 15);
  ASSERT_NE(request, nullptr);
  WindowId children[3];
  for (int i = 0; i < 3; ++i) {
    *request = ChildWindowRequest{arenaAddr(names + 5 * i), 0, StyleChild, 0, 0, 100, 20, window, 0, 0, 0};
    children[i] = WindowId(msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceCreateChild),
                                   intptr_t(arenaAddr(request))));
    ASSERT_NE(children[i], 0u);
  }
  // "edit" and "Edit" swallow TAB; "EDIT" keeps the class's own procedure.
  EXPECT_NE(windowGetProc(children[0]), windowGetProc(children[2]));
  EXPECT_NE(windowGetProc(children[1]), windowGetProc(children[2]));
  // Only "Edit" opens the input method with the focus.
  for (int i = 0; i < 3; ++i) {
    msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceSetFocus), intptr_t(children[i]));
    EXPECT_EQ(msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceGetFocus), 0),
              intptr_t(children[i]));
    EXPECT_EQ(imeIsOpen(children[i]), i == 1) << i;
  }
  msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceSetFocus), 0);
  EXPECT_FALSE(imeIsOpen(children[1]));
  for (WindowId child : children)
    EXPECT_NE(msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceDestroy), intptr_t(child)), 0);
  EXPECT_FALSE(windowExists(children[0]));
  // A request that is not an arena block makes nothing.
  EXPECT_EQ(msgSend(window, MsgCommand, packWords(CmdWindowService, WindowServiceCreateChild), 0x20), 0);
  arenaFree(request);
  arenaFree(names);
}

TEST_F(MainWindowTest, SetCursorReturnsTheRememberedCursor) {
  // setCursor returns the remembered cursor and remembers the new one. The first call returns the
  // arrow set at creation.
  EXPECT_EQ(setCursor(0x77), cursorArrow());
  EXPECT_EQ(cursorGet(), CursorId(0x77));
  EXPECT_EQ(setCursor(0), CursorId(0x77));
  // A pointer move sets the remembered cursor again.
  cursorSet(0x99);
  headlessMouseMove(window, 5, 5);
  pump();
  // The move restores the cursor remembered by the second setCursor, which is 0.
  EXPECT_EQ(cursorGet(), CursorId(0));
}

TEST_F(MainWindowTest, FullScreenAndBack) {
  setFullScreen();  // no engine run: only the mode word changes
  EXPECT_NE(windowStyle(window) & StyleCaption, 0u);
  // A non-zero engineDc makes setFullScreen take effect and remove the caption. setWindowed puts
  // it back.
  engineDc = window;
  setFullScreen();
  EXPECT_EQ(windowStyle(window) & StyleCaption, 0u);
  EXPECT_NE(windowFullScreen(window), WindowedMode);
  setWindowed();
  EXPECT_EQ(windowStyle(window) & StyleCaption, StyleCaption);
  EXPECT_EQ(windowFullScreen(window), WindowedMode);
}

// Names of the files in dir that start with prefix.
std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST_F(MainWindowTest, AltShiftKeysWriteSnapshotsWhenPageDebuggingIsOn) {
  ASSERT_EQ(initWorkArea(), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = ::testing::TempDir() + "qmsnap" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(chdir(dir.c_str()), 0);

  debugSettings.page = 0;
  // With page debugging off, Alt+Shift+P writes nothing.
  headlessKeyDown(window, KeyA + ('P' - 'A'), HotKeyAlt | HotKeyShift);
  pump();
  EXPECT_TRUE(filesStartingWith(".", "snapShot ").empty());

  debugSettings.page = 1;
  const char* keys = "POL";
  const char* prefixes[3] = {"snapShot ", "alphaChannel ", "workPage "};
  for (int i = 0; i < 3; ++i) {
    // Each of P, O and L writes exactly one file with its own prefix. The file is removed at once
    // so the next count starts clean.
    headlessKeyDown(window, uint32_t(keys[i]), HotKeyAlt | HotKeyShift);
    pump();
    std::vector<std::string> files = filesStartingWith(".", prefixes[i]);
    ASSERT_EQ(files.size(), 1u) << prefixes[i];
    // "<prefix>HH：MM：SS.bmp" with full-width colons, as UTF-8 on disk.
    EXPECT_EQ(files[0].size(), std::strlen(prefixes[i]) + 6 + 2 * 3 + 4) << files[0];
    EXPECT_NE(files[0].find("\xEF\xBC\x9A"), std::string::npos) << files[0];
    std::remove(files[0].c_str());
  }
  headlessKeyUp(window, KeyShift);
  // Alt with a digit shows that work page.
  shownPage = 2;
  // Alt+1 shows page 0: the digit is one above the page index.
  headlessKeyDown(window, '1', HotKeyAlt);
  pump();
  EXPECT_EQ(shownPage, 0);
  headlessKeyUp(window, KeyAlt);
  pump();
  debugSettings.page = 0;
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir.c_str());
}

// The base SetUp is skipped so the test can set commandLine and hostPath before creating the
// window itself. The base TearDown still runs.
class ConsoleWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {}
};

TEST_F(ConsoleWindowTest, StarCommandLineOpensTheConsoleBesideTheGame) {
  ASSERT_TRUE(headlessReset());
  resetMainWindowState();
  funcDebugger.store(kDebuggerSilent);
  std::string base = ::testing::TempDir() + "qmconsole" + std::to_string(getpid());
  commandLine = "*";
  hostPath = base.c_str();
  className = "qmconsole.app";
  registerMainClass(0, className.c_str());
  window = createMainWindow(0, className.c_str());
  ASSERT_NE(window, 0u);
  // A "*" command line switches the debugger to console mode and opens a log named hostPath +
  // ".log".
  EXPECT_EQ(funcDebugger.load(), kDebuggerConsole);
  EXPECT_TRUE(consoleOpen());
  EXPECT_EQ(std::string(consoleLogPath()), base + ".log");
  WindowId console = consoleWindow();
  ASSERT_NE(console, 0u);
  debugPrint("hello %d", 3);
  char text[64];
  windowGetText(console, text, sizeof text);
  // debugPrint formats its arguments and ends the console line with CR LF.
  EXPECT_STREQ(text, "hello 3\r\n");
  std::remove((base + ".log").c_str());
  hostPath = nullptr;
}

}  // namespace
