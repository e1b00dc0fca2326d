// Input of the headless backend: the tests inject it, as the sdl backend would deliver it.
// The cursor is only remembered (cursorGet).
#include "platform/headless/headless.h"
#include "platform/headless/headless_backend.h"

namespace {

// Nothing is drawn here, so applyCursor has nothing to do; the cursor lives only in input.cpp's
// state, where cursorGet reads it.
class HeadlessInput final : public InputBackend {
 public:
  void applyCursor() override {}
};

}  // namespace

std::unique_ptr<InputBackend> makeHeadlessInputBackend() { return std::make_unique<HeadlessInput>(); }

// Each modifier is marked down before deliverKeyDown, so keyState and keyInject see it as held.
// Nothing releases it here: a test must call headlessKeyUp for KeyAlt, KeyControl or KeyShift. For
// example, modifiers 6 (HotKeyControl|HotKeyShift) leave KeyControl and KeyShift down and match
// hot keys registered with modifiers 6.
void headlessKeyDown(WindowId window, uint32_t key, uint32_t modifiers) {
  if (modifiers & HotKeyAlt) keySetDown(KeyAlt, true);
  if (modifiers & HotKeyControl) keySetDown(KeyControl, true);
  if (modifiers & HotKeyShift) keySetDown(KeyShift, true);
  deliverKeyDown(window, key, modifiers);
}

void headlessKeyUp(WindowId window, uint32_t key) { deliverKeyUp(window, key); }

void headlessWheel(WindowId window, int32_t delta) { deliverWheel(window, delta); }

void headlessMouseMove(WindowId window, int x, int y) { deliverMouseMove(window, x, y); }

void headlessMouseButton(WindowId window, uint32_t buttonKey, bool down) {
  deliverMouseButton(window, buttonKey, down);
}

void headlessHotKey(WindowId window, int32_t id) { deliverHotKey(window, id); }

// Changes only what mouseButtonsSwapped reports; the key state that headlessMouseButton sets is
// not remapped.
void headlessSetButtonsSwapped(bool swapped) { setMouseButtonsSwapped(swapped); }

// Ids outside 0..kJoystickSlots-1 are ignored; the counts are capped at 32 buttons and 6 axes.
void headlessJoystickConnect(int32_t id, uint32_t buttons, uint32_t axes) { deliverJoystickAdded(id, buttons, axes); }

void headlessJoystickAxis(int32_t id, uint32_t axis, int32_t value) { deliverJoystickAxis(id, axis, value); }

void headlessJoystickButton(int32_t id, uint32_t button, bool down) { deliverJoystickButton(id, button, down); }

void headlessJoystickDisconnect(int32_t id) { deliverJoystickRemoved(id); }
