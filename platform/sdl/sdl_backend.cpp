// The sdl backend: a real window per top-level window, keyboard and mouse, message boxes. It
// starts SDL video on the thread that chooses it, which owns the screen from then on.
#include "platform/sdl/sdl_backend.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/backend_internal.h"

namespace {

std::thread::id videoThread;

}  // namespace

bool sdlOnThread() { return std::this_thread::get_id() == videoThread; }

bool startSdlBackend(Backend& b) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // When no display answers, SDL falls back to video drivers that show nothing, and a game
  // would run unseen. Those are taken only when SDL_VIDEODRIVER asks for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
    const char* x = SDL_getenv("DISPLAY");
    const char* w = SDL_getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "quillmere: no display answered (DISPLAY=%s, WAYLAND_DISPLAY=%s); SDL offered only its %s driver\n",
                 x ? x : "", w ? w : "", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  uint32_t wake = SDL_RegisterEvents(1);
  if (wake == uint32_t(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Pads are optional: without the subsystem no joystick connects.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    std::fprintf(stderr, "quillmere: no joystick support: %s\n", SDL_GetError());
  videoThread = std::this_thread::get_id();
  b.name = "sdl";
  b.window = makeSdlWindowBackend(wake);
  b.input = makeSdlInputBackend();
  b.frontBuffer = makeSdlFrontBufferBackend();
  b.messageBox = makeSdlMessageBoxBackend();
  b.audio = makeSdlAudioBackend();
  return true;
}
