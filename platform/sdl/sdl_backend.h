// Inside the sdl backend: what its service files share. Every SDL call runs on the thread that
// started SDL video (the window thread), except SDL_PushEvent (the wake) and the message box,
// which SDL allows from any thread.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/audio_backend.h"
#include "platform/front_buffer_backend.h"
#include "platform/input_backend.h"
#include "platform/message_box_backend.h"
#include "platform/window_backend.h"

// The screen window of a top-level window (WindowRec::backendData).
struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::string title;
  bool visible = false;
  ShowState state = StateRestored;
  FullScreenMode fullScreen = WindowedMode;
};

// True on the thread that started SDL video.
bool sdlOnThread();
// Our window shown in the SDL window with this id; 0 when none (sdl_window.cpp).
WindowId sdlWindowOf(uint32_t sdlWindowId);
// Turns a keyboard, text or mouse event into key state and messages (sdl_input.cpp).
void sdlInputEvent(const SDL_Event& e);
// Creates the arrow cursor with the first screen window (sdl_input.cpp).
void sdlPrepareCursor();

std::unique_ptr<WindowBackend> makeSdlWindowBackend(uint32_t wakeEvent);
std::unique_ptr<InputBackend> makeSdlInputBackend();
std::unique_ptr<FrontBufferBackend> makeSdlFrontBufferBackend();
std::unique_ptr<MessageBoxBackend> makeSdlMessageBoxBackend();
std::unique_ptr<AudioBackend> makeSdlAudioBackend();
