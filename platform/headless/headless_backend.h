// Inside the headless backend: its service implementations and the records its reset clears.
#pragma once
#include <memory>

#include "platform/audio_backend.h"
#include "platform/front_buffer_backend.h"
#include "platform/input_backend.h"
#include "platform/message_box_backend.h"
#include "platform/window_backend.h"

std::unique_ptr<WindowBackend> makeHeadlessWindowBackend();
std::unique_ptr<InputBackend> makeHeadlessInputBackend();
std::unique_ptr<FrontBufferBackend> makeHeadlessFrontBufferBackend();
std::unique_ptr<MessageBoxBackend> makeHeadlessMessageBoxBackend();
std::unique_ptr<AudioBackend> makeHeadlessAudioBackend();

// Forgets the recorded boxes and the queued answers.
void headlessResetBoxes();
