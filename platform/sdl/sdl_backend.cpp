// The sdl backend: a real window per top-level window, keyboard and mouse, message boxes. It
// starts SDL video on the thread that chooses it, which owns the screen from then on.
#include "platform/sdl/sdl_backend.h"

#include <thread>

#include "platform/backend_internal.h"

namespace {

std::thread::id videoThread;

}  // namespace

bool sdlOnThread() { return std::this_thread::get_id() == videoThread; }

bool startSdlBackend(Backend& b) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  uint32_t wake = SDL_RegisterEvents(1);
  if (wake == uint32_t(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  videoThread = std::this_thread::get_id();
  b.name = "sdl";
  b.window = makeSdlWindowBackend(wake);
  b.input = makeSdlInputBackend();
  b.frontBuffer = makeSdlFrontBufferBackend();
  b.messageBox = makeSdlMessageBoxBackend();
  return true;
}
