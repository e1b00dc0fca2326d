// Inside the platform layer: the backend in use, one implementation per service. Each backend
// folder fills this record in its start function; backend.cpp chooses which one runs.
#pragma once
#include <memory>

#include "platform/audio_backend.h"
#include "platform/front_buffer_backend.h"
#include "platform/input_backend.h"
#include "platform/message_box_backend.h"
#include "platform/window_backend.h"

struct Backend {
  const char* name = "";
  std::unique_ptr<WindowBackend> window;
  std::unique_ptr<InputBackend> input;
  std::unique_ptr<FrontBufferBackend> frontBuffer;
  std::unique_ptr<MessageBoxBackend> messageBox;
  std::unique_ptr<AudioBackend> audio;
};

// The backend in use; chosen at the first call.
Backend& backend();
// The backend when one was chosen, else null (never chooses).
Backend* chosenBackend();
// Chooses the headless backend when none was chosen yet; false when another one runs.
bool selectHeadlessBackend();
// The queue of the thread that owns the screen (null for the headless backend).
std::shared_ptr<ThreadQueue> backendThreadQueue();

// Start functions of the backends (sdl/sdl_backend.cpp, headless/headless_backend.cpp): each
// fills every service of the record. startSdlBackend is false when SDL video cannot start.
bool startSdlBackend(Backend& b);
void startHeadlessBackend(Backend& b);
