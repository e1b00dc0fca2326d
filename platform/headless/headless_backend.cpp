// The headless backend: no screen. Windows live in their records, input comes from the tests,
// boxes are recorded and answered from a queue.
#include "platform/headless/headless_backend.h"

#include "platform/backend_internal.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/input_backend.h"
#include "platform/window_internal.h"

void startHeadlessBackend(Backend& b) {
  b.name = "headless";
  b.window = makeHeadlessWindowBackend();
  b.input = makeHeadlessInputBackend();
  b.frontBuffer = makeHeadlessFrontBufferBackend();
  b.messageBox = makeHeadlessMessageBoxBackend();
  b.audio = makeHeadlessAudioBackend();
}

bool headlessReset() {
  if (!selectHeadlessBackend()) return false;
  headlessResetBoxes();
  inputReset();
  focusReset();
  clockSetVirtual(false);
  return true;
}
