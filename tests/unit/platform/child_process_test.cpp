// Tests that need a second process: the single-instance lookup and the SDL backend.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/front_buffer.h"
#include "platform/input.h"
#include "platform/instance.h"
#include "platform_fixture.h"

namespace {

// Embeds this process's id in the class name, so separate test runs on one machine never find each
// other's windows. The child receives the name through QM_CHILD_CLASS instead of building it,
// because its own pid differs.
std::string instanceClass() { return "QmInstance" + std::to_string(getpid()) + ".app"; }

// Unset variables read as an empty string, so callers can test presence with *env(...) and compare
// with strcmp without a null check.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

using SingleInstance = PlatformTest;

TEST_F(SingleInstance, SecondProcessFindsTheWindowAndRaisesIt) {
  std::string cls = instanceClass();
  // Held in static storage so the pointer handed to classRegister stays valid after this test body
  // returns.
  static std::string name;
  name = cls;
  // Every message goes to the default procedure. The test then depends only on the raise count and
  // the show state that the default handling produces.
  ASSERT_TRUE(classRegister(name.c_str(), [](WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return windowDefaultProc(w, m, wp, lp);
  }));
  WindowId w = windowCreate(cls.c_str(), "", StyleCaption, 0, 0, 800, 600, 0, 0, 0);
  ASSERT_NE(w, 0u);
  // The window starts minimized, so a later StateRestored can only come from the child's raise.
  windowShow(w, ShowMinimize);
  EXPECT_EQ(windowFind(cls.c_str()), w) << "this process finds its own window";
  // Runs ChildProcess.FindsAndRaises in a second process, with the class name and the expected
  // outcome in its environment. The child reports through its exit status.
  int status = runChild("ChildProcess.FindsAndRaises", {"QM_CHILD_CLASS=" + cls, "QM_CHILD_EXPECT=1"}, true);
  EXPECT_EQ(status, 0);
  // The child's raise reaches this window only as queued work, so the queue must be pumped before
  // the raise count and the show state can change.
  pumpAll();
  EXPECT_EQ(headlessRaiseCount(w), 1u) << "the raise reached this process's window thread";
  EXPECT_EQ(windowShowState(w), StateRestored);
  // Once the window is gone the name is free: another process finds nothing.
  windowDestroy(w);
  // The same child runs again, now told by QM_CHILD_EXPECT=0 to expect that the lookup finds no
  // window.
  status = runChild("ChildProcess.FindsAndRaises", {"QM_CHILD_CLASS=" + cls, "QM_CHILD_EXPECT=0"}, true);
  EXPECT_EQ(status, 0);
  classUnregister(cls.c_str());
}

TEST(ChildProcess, FindsAndRaises) {
  // Has work only when the parent launches it with QM_CHILD_CLASS set; in a normal run it is
  // skipped.
  if (!*env("QM_CHILD_CLASS")) GTEST_SKIP() << "runs as a child of SingleInstance";
  ASSERT_TRUE(headlessReset());
  std::string cls = env("QM_CHILD_CLASS");
  WindowId w = windowFind(cls.c_str());
  // "0" means the parent has already destroyed its window. Any other value means the window must
  // be found.
  if (std::strcmp(env("QM_CHILD_EXPECT"), "0") == 0) {
    EXPECT_EQ(w, 0u);
    return;
  }
  ASSERT_NE(w, 0u);
  // The window belongs to the parent process, so the handle found here must be marked remote.
  EXPECT_TRUE(windowIsRemote(w));
  // A name one character longer finds nothing, so a lookup must match the registered name in full.
  EXPECT_EQ(windowFind((cls + "x").c_str()), 0u) << "another class has no window";
  // The parent then checks that exactly one raise arrived and that its window was restored.
  EXPECT_TRUE(windowBringToFront(w));
}

TEST(SdlBackend, DummyVideoWindowTakesEventsAndPresents) {
  // Every ChildProcess.Sdl* test runs in one fresh child, with the SDL backend chosen through the
  // environment and SDL's dummy video driver, so no display is needed.
  int status = runChild("ChildProcess.Sdl*", {"QM_CHILD_SDL=1", "QUILLMERE_BACKEND=sdl", "SDL_VIDEODRIVER=dummy"},
                        false);
  EXPECT_EQ(status, 0);
}

TEST(ChildProcess, SdlWindow) {
  if (!*env("QM_CHILD_SDL")) GTEST_SKIP() << "runs as a child of SdlBackend";
  ASSERT_STREQ(platformBackend(), "sdl");
  WindowId w = windowCreate(recordingClass(), "\x83\x65\x83\x58\x83\x67", StyleCaption | StyleSysMenu, 0, 0, 800, 600,
                            0, 0, 0);
  ASSERT_NE(w, 0u);
  windowShow(w, ShowNormal);
  // Registers hot-key id -2 for print screen. The PRINTSCREEN key-down pushed below must therefore
  // come back as MsgHotKey with wparam -2.
  ASSERT_TRUE(hotKeyRegister(w, -2, 0, KeyPrintScreen));
  pumpAll();
  SDL_Window* sw = nullptr;
  // Scans the first fifteen SDL window ids and keeps the first window that exists.
  for (uint32_t id = 1; id < 16 && !sw; ++id) sw = SDL_GetWindowFromID(id);
  ASSERT_NE(sw, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(sw), "テスト");
  uint32_t sdlId = SDL_GetWindowID(sw);

  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = sdlId;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  // Return with left Alt held is expected as MsgSysKeyDown. The next event, with no modifier, is
  // expected as a plain MsgKeyDown.
  e.key.keysym.mod = KMOD_LALT;
  // SDL_PushEvent copies the event, so e can be changed and pushed again for the next key.
  SDL_PushEvent(&e);
  e.key.keysym.scancode = SDL_SCANCODE_KP_7;
  e.key.keysym.sym = SDLK_KP_7;
  e.key.keysym.mod = 0;
  SDL_PushEvent(&e);
  e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
  e.key.keysym.sym = SDLK_PRINTSCREEN;
  SDL_PushEvent(&e);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = sdlId;
  // One notch down (y = -1) is expected to reach the procedure as a wheel delta of -120.
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = sdlId;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  // The close is pushed last. Its default handling destroys the window, so every earlier event is
  // delivered before it.
  SDL_PushEvent(&close);

  // Drops messages left over from creation and showing, so only the pushed events are compared.
  clearSeen();
  // The events are already queued: one wait and one pass take them all.
  msgWaitFor(1000);
  pumpAll();
  std::vector<std::pair<uint32_t, uintptr_t>> got;
  // Keeps only the five message kinds the pushed events should produce; others the backend sends
  // alongside are ignored. The order must match the push order.
  for (auto& m : seenMessages())
    if (m.id == MsgSysKeyDown || m.id == MsgKeyDown || m.id == MsgHotKey || m.id == MsgMouseWheel || m.id == MsgClose)
      got.push_back({m.id, m.id == MsgMouseWheel ? uintptr_t(wheelDelta(m.wparam)) : m.wparam});
  std::vector<std::pair<uint32_t, uintptr_t>> want = {{MsgSysKeyDown, 0x0D},
                                                      {MsgKeyDown, 0x67},
                                                      {MsgHotKey, uintptr_t(intptr_t(-2))},
                                                      {MsgMouseWheel, uintptr_t(-120)}};
  // The recording procedure passes MsgClose to the default procedure, which destroys the window.
  want.push_back({MsgClose, 0});
  EXPECT_EQ(got, want);
  EXPECT_FALSE(windowExists(w));
  EXPECT_EQ(SDL_GetWindowFromID(sdlId), nullptr) << "the screen window went with it";
}

TEST(ChildProcess, SdlPresentFromAnotherThread) {
  if (!*env("QM_CHILD_SDL")) GTEST_SKIP() << "runs as a child of SdlBackend";
  ASSERT_STREQ(platformBackend(), "sdl");
  WindowId w = windowCreate(recordingClass(), "", StyleCaption, 0, 0, 800, 600, 0, 0, 0);
  ASSERT_NE(w, 0u);
  windowShow(w, ShowNormal);
  pumpAll();
  // Records the present count first, so the test can wait for exactly one more present.
  uint32_t before = frontBufferPresents(w);
  // Bytes B, G, R and an alpha byte that must not matter on screen.
  uint32_t px[4] = {0x00FF0000u, 0x8000FF00u, 0x000000FFu, 0x80123456u};
  // The copy is made from a thread other than the window thread, so the present must happen later
  // on the window thread.
  std::thread engine([&] { frontBufferCopy(w, 0, 0, px, 8, 2, 2); });
  engine.join();
  // Waits at most 100 × 10 ms and stops as soon as the present count moves.
  for (int i = 0; i < 100 && frontBufferPresents(w) == before; ++i) msgWaitFor(10);
  EXPECT_EQ(frontBufferPresents(w), before + 1);
  // The software renderer keeps what it presented, so the screen pixels can be read back.
  SDL_Window* sw = nullptr;
  for (uint32_t id = 1; id < 16; ++id)
    if (SDL_Window* c = SDL_GetWindowFromID(id); c && !sw) sw = c;
  ASSERT_NE(sw, nullptr);
  SDL_Renderer* r = SDL_GetRenderer(sw);
  SDL_RendererInfo info{};
  // Pixels are checked only under SDL's software renderer; with any other renderer the test skips
  // the readback.
  if (r && SDL_GetRendererInfo(r, &info) == 0 && std::strcmp(info.name, "software") == 0) {
    uint32_t shown[2] = {};
    SDL_Rect row{0, 0, 2, 1};
    // The row is read back as ARGB words. The 0xFFFFFF mask drops alpha, so the 0x80 alpha byte in
    // px[1] cannot affect the result.
    ASSERT_EQ(SDL_RenderReadPixels(r, &row, SDL_PIXELFORMAT_ARGB8888, shown, 8), 0);
    EXPECT_EQ(shown[0] & 0xFFFFFF, 0xFF0000u) << "bytes B, G, R: red";
    EXPECT_EQ(shown[1] & 0xFFFFFF, 0x00FF00u);
  }
  // Changes asked from another thread reach the screen through the window thread.
  std::thread engine2([&] {
    windowSetText(w, "[PAUSE]");
    windowSetFullScreen(w, DesktopMode);
  });
  engine2.join();
  // Checked right after the join, before any wait: the title change is still queued.
  EXPECT_STRNE(SDL_GetWindowTitle(sw), "[PAUSE]") << "not applied before the window thread runs";
  // A zero-timeout wait runs the queued changes on this thread.
  msgWaitFor(0);
  EXPECT_STREQ(SDL_GetWindowTitle(sw), "[PAUSE]");
  EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
  // Called on the window thread itself, so the change is applied before the next line, with no
  // wait.
  windowSetFullScreen(w, WindowedMode);
  EXPECT_EQ(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN, 0u);
  windowDestroy(w);
}

TEST(ChildProcess, SdlUserSizeChangesAskTheProcedure) {
  if (!*env("QM_CHILD_SDL")) GTEST_SKIP() << "runs as a child of SdlBackend";
  ASSERT_STREQ(platformBackend(), "sdl");
  WindowId w = windowCreate(recordingClass(), "", StyleCaption | StyleMaximizeBox, 0, 0, 800, 600, 0, 0, 0);
  ASSERT_NE(w, 0u);
  windowShow(w, ShowNormal);
  pumpAll();
  SDL_Window* sw = nullptr;
  for (uint32_t id = 1; id < 16; ++id)
    if (SDL_Window* c = SDL_GetWindowFromID(id); c && SDL_GetWindowID(c) == id && !sw) sw = c;
  ASSERT_NE(sw, nullptr);
  // Each step pushes one SDL window event and names the message the procedure must see and the
  // show state afterwards. A minimize arrives as MsgSize, while restore and maximize arrive as
  // system commands.
  struct Step {
    uint8_t event;
    uint32_t msg;
    uintptr_t wparam;
    ShowState after;
  } steps[] = {
      {SDL_WINDOWEVENT_MINIMIZED, MsgSize, SizeMinimized, StateMinimized},
      {SDL_WINDOWEVENT_RESTORED, MsgSysCommand, SysCmdRestore, StateRestored},
      {SDL_WINDOWEVENT_MAXIMIZED, MsgSysCommand, SysCmdMaximize, StateMaximized},
  };
  for (const auto& st : steps) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sw);
    e.window.event = st.event;
    SDL_PushEvent(&e);
    // Cleared after the push but before the wait, because the pushed event has not yet been
    // processed.
    clearSeen();
    msgWaitFor(1000);
    pumpAll();
    bool found = false;
    for (auto& m : seenMessages())
      if (m.window == w && m.id == st.msg && m.wparam == st.wparam) found = true;
    // The step's event number is streamed so a failure names its step.
    EXPECT_TRUE(found) << int(st.event);
    EXPECT_EQ(windowShowState(w), st.after) << int(st.event);
  }
  windowDestroy(w);
}

// The sdl audio output: SDL's dummy driver pulls frames in real time without a sound card; a
// driver that cannot open leaves the mixer working and silent.
TEST(SdlBackend, AudioOutputOpensOrStaysSilent) {
  // "dummy" opens a device without a sound card. "no_such_driver" cannot open, so the child then
  // expects audioOpen and audioIsOpen to return false.
  for (const char* driver : {"dummy", "no_such_driver"}) {
    int status = runChild("ChildProcess.AudioDevice",
                          {std::string("QM_CHILD_AUDIO=") + driver, "QUILLMERE_BACKEND=sdl", "SDL_VIDEODRIVER=dummy",
                           std::string("SDL_AUDIODRIVER=") + driver},
                          false);
    EXPECT_EQ(status, 0) << driver;
  }
}

TEST(ChildProcess, AudioDevice) {
  if (!*env("QM_CHILD_AUDIO")) GTEST_SKIP() << "runs as a child of SdlBackend";
  ASSERT_STREQ(platformBackend(), "sdl");
  bool real = std::strcmp(env("QM_CHILD_AUDIO"), "dummy") == 0;
  EXPECT_EQ(audioOpen(), real);
  EXPECT_EQ(audioIsOpen(), real);
  // 16 bits × 2 channels is 4 bytes per frame, and 4410 frames at 44100 Hz is 0.1 s.
  AudioBufferId b = audioCreate({16, 2, 44100}, 4410 * 4);  // 100 ms
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(audioPlay(b, false));
  // Polls for at most 200 × 10 ms = 2 s and leaves as soon as the buffer reports status 0.
  for (int i = 0; i < 200 && audioStatus(b); ++i) SDL_Delay(10);
  // Only an open device moves the cursor; without one the buffer waits where it is.
  EXPECT_EQ(audioStatus(b) == 0, real);
  audioRelease(b);
  audioClose();
  // Closing must clear the open state even when the device never opened.
  EXPECT_FALSE(audioIsOpen());
}
