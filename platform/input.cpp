// Polled key and pointer state, fed by the backends on the window thread.
#include "platform/input.h"

#include <atomic>

#include "platform/window_internal.h"

namespace {

struct KeyWord {
  std::atomic<bool> down{false};
  std::atomic<bool> pressed{false};
  std::atomic<bool> toggled{false};
};
KeyWord keys[256];

std::atomic<int> pointerX{0}, pointerY{0};
std::atomic<bool> warpPending{false};
std::atomic<CursorId> cursor{0};
std::atomic<bool> cursorPending{false};

}  // namespace

void keySetDown(uint32_t key, bool down) {
  if (key > 0xFF) return;
  KeyWord& k = keys[key];
  if (down) {
    if (!k.down.exchange(true)) k.toggled.store(!k.toggled.load());
    k.pressed.store(true);
  } else {
    k.down.store(false);
  }
}

uint16_t keyAsyncState(uint32_t key) {
  if (key > 0xFF) return 0;
  KeyWord& k = keys[key];
  uint16_t s = k.down.load() ? KeyStateDown : 0;
  if (k.pressed.exchange(false)) s |= KeyStatePressed;
  return s;
}

uint16_t keyState(uint32_t key) {
  if (key > 0xFF) return 0;
  KeyWord& k = keys[key];
  return uint16_t((k.down.load() ? KeyStateDown : 0) | (k.toggled.load() ? KeyStateToggled : 0));
}

void pointerStore(int screenX, int screenY) {
  pointerX.store(screenX);
  pointerY.store(screenY);
}

void pointerGetScreen(int* x, int* y) {
  if (x) *x = pointerX.load();
  if (y) *y = pointerY.load();
}

bool pointerSetScreen(int x, int y) {
  pointerStore(x, y);
  warpPending.store(true);
  wakeBackendThread();
  return true;
}

bool pointerGetClient(WindowId window, int* x, int* y) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return false;
  if (x) *x = pointerX.load() - r.x;
  if (y) *y = pointerY.load() - r.y;
  return true;
}

bool pointerSetClient(WindowId window, int x, int y) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return false;
  return pointerSetScreen(r.x + x, r.y + y);
}

bool mouseButtonsSwapped() { return false; }

bool takePointerWarp(int* x, int* y) {
  if (!warpPending.exchange(false)) return false;
  pointerGetScreen(x, y);
  return true;
}

// The arrow is the only cursor shape the layer draws; other ids show it too.
constexpr CursorId kArrowCursor = 0x10001;

CursorId cursorArrow() { return kArrowCursor; }

CursorId cursorSet(CursorId c) {
  CursorId old = cursor.exchange(c);
  if (old != c) {
    cursorPending.store(true);
    wakeBackendThread();
  }
  return old;
}

CursorId cursorGet() { return cursor.load(); }

bool takeCursorChange(CursorId* c) {
  if (!cursorPending.exchange(false)) return false;
  *c = cursor.load();
  return true;
}

void inputReset() {
  for (auto& k : keys) {
    k.down.store(false);
    k.pressed.store(false);
    k.toggled.store(false);
  }
  pointerStore(0, 0);
  warpPending.store(false);
  cursor.store(0);
  cursorPending.store(false);
}
