// Input: the polled key and pointer state, hot keys, the cursor, and the input a backend
// reports (it updates the state and posts the messages to the window's thread).
#include "platform/input.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/backend_internal.h"
#include "platform/input_backend.h"
#include "platform/window_internal.h"

namespace {

// down is the current state; pressed latches a press until keyAsyncState reads it; toggled flips
// on each transition from up to down.
struct KeyWord {
  std::atomic<bool> down{false};
  std::atomic<bool> pressed{false};
  std::atomic<bool> toggled{false};
};
// Indexed by key code; every accessor ignores codes above 0xFF.
KeyWord keys[256];

// Screen coordinates, stored as two separate atomics, so a reader can see a new x together with an
// old y.
std::atomic<int> pointerX{0}, pointerY{0};
std::atomic<bool> buttonsSwapped{false};

struct Joystick {
  bool connected;
  uint32_t buttons;  // count
  uint32_t axes;     // count
  // Stored offset by 32768, so reported values -32768..32767 read back as 0..65535.
  uint32_t axis[6];  // 0..65535
  uint32_t down;     // button bits
};
std::mutex joystickLock;
Joystick joysticks[kJoystickSlots];
constexpr uint32_t kAxisCentre = 32768;

bool validSlot(int32_t slot) { return slot >= 0 && slot < kJoystickSlots; }
// Set by any thread; consumed once by takePointerWarp and takeCursorChange.
std::atomic<bool> warpPending{false};
std::atomic<CursorId> cursor{0};
std::atomic<bool> cursorPending{false};

struct HotKey {
  WindowId window;
  int32_t id;
  uint32_t modifiers;
  uint32_t key;
};
std::vector<HotKey> hotKeys;  // guarded by the window table's lock

constexpr uint32_t kModifierBits = HotKeyAlt | HotKeyControl | HotKeyShift;

void pointerStore(int screenX, int screenY) {
  pointerX.store(screenX);
  pointerY.store(screenY);
}

// Cursor and pointer changes are put on screen by the thread that owns it.
void wakeBackendThread() {
  // Without a backend thread queue nothing is woken, and the pending flag stays set until it is
  // taken.
  if (auto q = backendThreadQueue()) requestThreadWork(*q);
}

}  // namespace

void keySetDown(uint32_t key, bool down) {
  if (key > 0xFF) return;
  KeyWord& k = keys[key];
  if (down) {
    // exchange returns the previous state, so repeated downs while the key is held do not flip
    // toggled. For example, down, down, up, down leaves toggled true, true, true, false.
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
  // The exchange clears the latch, so a second query right after returns only KeyStateDown.
  if (k.pressed.exchange(false)) s |= KeyStatePressed;
  return s;
}

uint16_t keyState(uint32_t key) {
  if (key > 0xFF) return 0;
  KeyWord& k = keys[key];
  return uint16_t((k.down.load() ? KeyStateDown : 0) | (k.toggled.load() ? KeyStateToggled : 0));
}

void pointerGetScreen(int* x, int* y) {
  if (x) *x = pointerX.load();
  if (y) *y = pointerY.load();
}

bool pointerSetScreen(int x, int y) {
  // The position is stored at once, so pointerGetScreen sees it before the backend thread performs
  // the warp.
  pointerStore(x, y);
  warpPending.store(true);
  wakeBackendThread();
  return true;
}

bool pointerGetClient(WindowId window, int* x, int* y) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return false;
  // Client coordinates are the screen position minus the window's origin: a pointer at (150, 120)
  // over a window at (100, 100) gives (50, 20).
  if (x) *x = pointerX.load() - r.x;
  if (y) *y = pointerY.load() - r.y;
  return true;
}

bool pointerSetClient(WindowId window, int x, int y) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return false;
  return pointerSetScreen(r.x + x, r.y + y);
}

bool mouseButtonsSwapped() { return buttonsSwapped.load(); }

void setMouseButtonsSwapped(bool swapped) { buttonsSwapped.store(swapped); }

void keyInject(uint32_t key, uint32_t flags) {
  if (key > 0xFF) return;
  const bool up = (flags & KeyInjectUp) != 0;
  WindowId focus = windowGetFocus();
  // With no focused window, no message is posted and only the polled state changes.
  if (!focus) {
    keySetDown(key, !up);
    return;
  }
  if (up) {
    deliverKeyUp(focus, key);
    return;
  }
  // Modifiers come from the generic Alt, Control and Shift keys, not from their left and right
  // variants.
  uint32_t modifiers = 0;
  if (keyState(KeyAlt) & KeyStateDown) modifiers |= HotKeyAlt;
  if (keyState(KeyControl) & KeyStateDown) modifiers |= HotKeyControl;
  if (keyState(KeyShift) & KeyStateDown) modifiers |= HotKeyShift;
  deliverKeyDown(focus, key, modifiers);
}

// -----------------------------------------------------------------------------------------------
// Joysticks

bool joystickCaps(int32_t id, JoystickCaps* out) {
  if (!validSlot(id)) return false;
  std::lock_guard<std::mutex> lk(joystickLock);
  const Joystick& j = joysticks[id];
  if (!j.connected) return false;
  // The x and y ranges are always 0..kJoystickAxisMax, whatever the device.
  if (out) *out = JoystickCaps{0, kJoystickAxisMax, 0, kJoystickAxisMax, j.buttons, j.axes};
  return true;
}

bool joystickRead(int32_t id, JoystickPosition* out) {
  if (!validSlot(id)) return false;
  std::lock_guard<std::mutex> lk(joystickLock);
  const Joystick& j = joysticks[id];
  if (!j.connected) return false;
  if (out) *out = JoystickPosition{j.axis[0], j.axis[1], j.axis[2], j.axis[3], j.axis[4], j.axis[5], j.down};
  return true;
}

int32_t joystickFreeSlot() {
  std::lock_guard<std::mutex> lk(joystickLock);
  for (int32_t k = 0; k < kJoystickSlots; ++k)
    if (!joysticks[k].connected) return k;
  return -1;
}

void deliverJoystickAdded(int32_t slot, uint32_t buttons, uint32_t axes) {
  if (!validSlot(slot)) return;
  std::lock_guard<std::mutex> lk(joystickLock);
  Joystick& j = joysticks[slot];
  // Reconnecting a slot clears its buttons and recentres all six axes, so axes a device lacks read
  // as the centre.
  j = Joystick{true, std::min(buttons, 32u), std::min(axes, 6u), {}, 0};
  std::fill(std::begin(j.axis), std::end(j.axis), kAxisCentre);
}

void deliverJoystickRemoved(int32_t slot) {
  if (!validSlot(slot)) return;
  std::lock_guard<std::mutex> lk(joystickLock);
  joysticks[slot] = Joystick{};
}

void deliverJoystickAxis(int32_t slot, uint32_t axis, int32_t value) {
  // The slot is not checked for a connected device; deliverJoystickAdded overwrites whatever is
  // stored.
  if (!validSlot(slot) || axis >= 6) return;
  std::lock_guard<std::mutex> lk(joystickLock);
  value = std::clamp(value, -32768, 32767);
  // -32768 becomes 0, 0 becomes 32768, and 32767 becomes 65535.
  joysticks[slot].axis[axis] = uint32_t(value + 32768);
}

void deliverJoystickButton(int32_t slot, uint32_t button, bool down) {
  if (!validSlot(slot) || button >= 32) return;
  std::lock_guard<std::mutex> lk(joystickLock);
  const uint32_t bit = 1u << button;
  if (down)
    joysticks[slot].down |= bit;
  else
    joysticks[slot].down &= ~bit;
}

bool takePointerWarp(int* x, int* y) {
  // Only one caller gets the warp. It reads the current position, so several warps made before it
  // is taken collapse into the last one.
  if (!warpPending.exchange(false)) return false;
  pointerGetScreen(x, y);
  return true;
}

// The arrow is the only cursor shape the layer draws; other ids show it too.
constexpr CursorId kArrowCursor = 0x10001;

CursorId cursorArrow() { return kArrowCursor; }

CursorId cursorSet(CursorId c) {
  CursorId old = cursor.exchange(c);
  // Setting the same cursor again neither flags a change nor wakes the backend thread.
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
  buttonsSwapped.store(false);
  // The lock is held only for the joystick part; the atomics above need none.
  std::lock_guard<std::mutex> lk(joystickLock);
  for (auto& j : joysticks) j = Joystick{};
}

// -----------------------------------------------------------------------------------------------
// Hot keys

bool hotKeyRegister(WindowId window, int32_t id, uint32_t modifiers, uint32_t key) {
  auto rec = findWindow(window);
  // Remote windows, key 0 and codes above 0xFF are refused. An id must be unique per window, and a
  // combination unique across all windows.
  if (!rec || rec->remote || key == 0 || key > 0xFF) return false;
  std::lock_guard<std::mutex> lk(windowTableLock());
  for (auto& h : hotKeys)
    if ((h.window == window && h.id == id) || (h.modifiers == modifiers && h.key == key)) return false;
  // Only the Alt, Control and Shift bits are kept.
  hotKeys.push_back({window, id, modifiers & kModifierBits, key});
  return true;
}

bool hotKeyUnregister(WindowId window, int32_t id) {
  std::lock_guard<std::mutex> lk(windowTableLock());
  for (auto it = hotKeys.begin(); it != hotKeys.end(); ++it) {
    if (it->window == window && it->id == id) {
      hotKeys.erase(it);
      return true;
    }
  }
  return false;
}

// No lock is taken here; the caller already holds the window table's lock.
void dropWindowHotKeys(WindowId window) {
  hotKeys.erase(std::remove_if(hotKeys.begin(), hotKeys.end(), [&](auto& h) { return h.window == window; }),
                hotKeys.end());
}

// -----------------------------------------------------------------------------------------------
// Input from the backends

void deliverKeyDown(WindowId window, uint32_t key, uint32_t modifiers) {
  // The key state is updated before the hot key check, so a key taken as a hot key still reads as
  // down.
  keySetDown(key, true);
  WindowId hotWindow = 0;
  int32_t hotId = 0;
  {
    std::lock_guard<std::mutex> lk(windowTableLock());
    for (auto& h : hotKeys)
      if (h.key == key && h.modifiers == (modifiers & kModifierBits)) hotWindow = h.window, hotId = h.id;
  }
  if (hotWindow) {
    // The hot key goes to the window that registered it, not to the target window, and no key
    // message follows.
    msgPost(hotWindow, MsgHotKey, uintptr_t(intptr_t(hotId)), 0);
    return;
  }
  // Alt or F10 gives MsgSysKeyDown and no MsgChar. Otherwise MsgKeyDown is followed by MsgChar for
  // the four keys whose codes equal their ASCII control characters (8, 9, 13, 27).
  bool sys = (modifiers & HotKeyAlt) || key == KeyF10;
  msgPost(window, sys ? MsgSysKeyDown : MsgKeyDown, key, 0);
  if (!sys && (key == KeyBackspace || key == KeyTab || key == KeyEnter || key == KeyEscape))
    msgPost(window, MsgChar, key, 0);
}

void deliverKeyUp(WindowId window, uint32_t key) {
  keySetDown(key, false);
  msgPost(window, MsgKeyUp, key, 0);
}

void deliverChar(WindowId window, uint32_t ch) { msgPost(window, MsgChar, ch, 0); }

void deliverMouseMove(WindowId window, int clientX, int clientY) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return;
  // For an unknown window nothing is stored or posted.
  pointerStore(r.x + clientX, r.y + clientY);
  msgPost(window, MsgMouseMove, 0, intptr_t(packWords(uint32_t(clientX), uint32_t(clientY))));
}

void deliverMouseButton(WindowId, uint32_t buttonKey, bool down) {
  // Buttons are polled through the key state; the engine's procedures take no button messages.
  keySetDown(buttonKey, down);
}

void deliverWheel(WindowId window, int32_t delta) {
  // The delta is narrowed to 16 bits before packing, so -120 becomes 0xFF88.
  msgPost(window, MsgMouseWheel, packWords(0, uint32_t(uint16_t(int16_t(delta)))), 0);
}

// Posted as is, without looking for a registered hot key.
void deliverHotKey(WindowId window, int32_t id) { msgPost(window, MsgHotKey, uintptr_t(intptr_t(id)), 0); }
