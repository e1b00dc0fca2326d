// Input as the backend delivers it: key messages, hot keys, polled key and pointer state.
#include "platform/input.h"
#include "platform_fixture.h"

using Input = PlatformTest;

// Two Print Screen hot keys are registered, Alt under id -1 and bare under id -2. A second bare
// registration fails because that key and modifier set is taken, and id -2 cannot be reused even
// with Shift. Each case then checks only the first message its key press produced.
TEST_F(Input, KeysBecomeKeyDownSysKeyDownOrHotKeys) {
  WindowId w = makeWindow();
  ASSERT_TRUE(hotKeyRegister(w, -1, HotKeyAlt, KeyPrintScreen));
  ASSERT_TRUE(hotKeyRegister(w, -2, 0, KeyPrintScreen));
  EXPECT_FALSE(hotKeyRegister(w, -3, 0, KeyPrintScreen)) << "the combination is taken";
  EXPECT_FALSE(hotKeyRegister(w, -2, HotKeyShift, KeyPrintScreen)) << "the id is taken";
  // Drains what window creation queued, so each case starts from an empty queue.
  pumpAll();
  struct Case {
    uint32_t key, modifiers;
    uint32_t msg;
    // Expected wparams as the cases show them: keypad 7 gives 0x67 but top-row 7 gives 0x37; F10
    // is a system key even without Alt; Control+Print Screen matches neither hot key and arrives
    // as plain key 0x2C; a hot key carries its negative id cast to uintptr_t.
    uintptr_t wparam;
  } cases[] = {
      {KeyPad0 + 7, 0, MsgKeyDown, 0x67},
      {Key0 + 7, 0, MsgKeyDown, 0x37},
      {KeyEnter, HotKeyAlt, MsgSysKeyDown, 0x0D},
      {KeyF10, HotKeyAlt, MsgSysKeyDown, 0x79},
      {KeyF10, 0, MsgSysKeyDown, 0x79},
      {KeyA, HotKeyAlt, MsgSysKeyDown, 0x41},
      {KeyPrintScreen, 0, MsgHotKey, uintptr_t(intptr_t(-2))},
      {KeyPrintScreen, HotKeyAlt, MsgHotKey, uintptr_t(intptr_t(-1))},
      {KeyPrintScreen, HotKeyControl, MsgKeyDown, 0x2C},
      {KeyShift, 0, MsgKeyDown, 0x10},
  };
  for (const auto& c : cases) {
    clearSeen();
    headlessKeyDown(w, c.key, c.modifiers);
    pumpAll();
    auto s = seenMessages();
    ASSERT_FALSE(s.empty()) << c.key;
    EXPECT_EQ(s[0].id, c.msg) << c.key << " mods " << c.modifiers;
    EXPECT_EQ(s[0].wparam, c.wparam) << c.key;
    // Alt and Control are released too, so no modifier stays down into the next case.
    headlessKeyUp(w, c.key);
    headlessKeyUp(w, KeyAlt);
    headlessKeyUp(w, KeyControl);
    pumpAll();
  }
  // With id -2 gone, bare Print Screen arrives as an ordinary key down, and a second unregister of
  // the same id fails.
  ASSERT_TRUE(hotKeyUnregister(w, -2));
  EXPECT_FALSE(hotKeyUnregister(w, -2));
  clearSeen();
  headlessKeyDown(w, KeyPrintScreen);
  pumpAll();
  ASSERT_FALSE(seenMessages().empty());
  EXPECT_EQ(seenMessages()[0].id, MsgKeyDown);
}

// The down bit follows the key's current state, and the pressed bit records a press since the last
// keyAsyncState query. That query clears the pressed bit.
TEST_F(Input, AsyncKeyStateReportsDownAndPressedSinceLastQuery) {
  WindowId w = makeWindow();
  EXPECT_EQ(keyAsyncState(KeyF1), 0);
  headlessKeyDown(w, KeyF1);
  EXPECT_EQ(keyAsyncState(KeyF1), KeyStateDown | KeyStatePressed);
  EXPECT_EQ(keyAsyncState(KeyF1), KeyStateDown) << "the pressed bit is cleared by the query";
  headlessKeyUp(w, KeyF1);
  EXPECT_EQ(keyAsyncState(KeyF1), 0);
  // Pressed and released between two queries: only the pressed bit.
  headlessKeyDown(w, KeySpace);
  headlessKeyUp(w, KeySpace);
  EXPECT_EQ(keyAsyncState(KeySpace), KeyStatePressed);
  // The toggled bit flips on each press. After one press it is set; after a second press and
  // release keyState is 0.
  EXPECT_EQ(keyState(KeySpace) & KeyStateToggled, KeyStateToggled) << "pressed once: toggled";
  headlessKeyDown(w, KeySpace);
  headlessKeyUp(w, KeySpace);
  EXPECT_EQ(keyState(KeySpace), 0);
  // Modifiers passed with a key show up as Alt and Shift being down in the async state.
  headlessKeyDown(w, KeyEnter, HotKeyAlt | HotKeyShift);
  EXPECT_EQ(keyAsyncState(KeyAlt) & KeyStateDown, KeyStateDown);
  EXPECT_EQ(keyAsyncState(KeyShift) & KeyStateDown, KeyStateDown);
  // The code is masked or range-checked: 0x100 | KeyAlt answers 0 even while Alt is down.
  EXPECT_EQ(keyAsyncState(0x100 | KeyAlt), 0) << "only 0-255 are keys";
  // Mouse buttons share the key state table under KeyMouseLeft and get the same down and pressed
  // bits.
  headlessMouseButton(w, KeyMouseLeft, true);
  EXPECT_EQ(keyAsyncState(KeyMouseLeft), KeyStateDown | KeyStatePressed);
  headlessMouseButton(w, KeyMouseLeft, false);
  EXPECT_EQ(keyAsyncState(KeyMouseLeft), 0);
  pumpAll();
}

// Each event yields exactly one message, in call order, six in all. Screen position is client
// position plus the client origin: 799 + 10 = 809 and 599 + 20 = 619. Setting client (-5, 3) gives
// screen (5, 23), so negative client coordinates are accepted.
TEST_F(Input, PointerMovesWheelAndActivationReachTheWindow) {
  WindowId w = makeWindow();  // client area at (10, 20)
  pumpAll();
  clearSeen();
  headlessMouseMove(w, 799, 599);
  headlessWheel(w, 120);
  headlessWheel(w, -240);
  headlessActivate(w, true);
  headlessActivate(w, false);
  headlessSize(w, SizeMinimized);
  pumpAll();
  auto s = seenMessages();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].id, MsgMouseMove);
  // lparam packs x in its low word and y in its high word.
  EXPECT_EQ(lowWord(uintptr_t(s[0].lparam)), 799u);
  EXPECT_EQ(highWord(uintptr_t(s[0].lparam)), 599u);
  EXPECT_EQ(s[1].id, MsgMouseWheel);
  // wheelDelta recovers the signed delta, so -240 survives the round trip through an unsigned
  // wparam.
  EXPECT_EQ(wheelDelta(s[1].wparam), 120);
  EXPECT_EQ(wheelDelta(s[2].wparam), -240);
  EXPECT_EQ(s[3].id, MsgActivate);
  EXPECT_EQ(s[3].wparam, ActivateActive);
  EXPECT_EQ(s[4].wparam, ActivateInactive);
  EXPECT_EQ(s[5].id, MsgSize);
  EXPECT_EQ(s[5].wparam, SizeMinimized);
  EXPECT_EQ(windowShowState(w), StateMinimized);
  int x, y;
  pointerGetScreen(&x, &y);
  EXPECT_EQ(x, 809);
  EXPECT_EQ(y, 619);
  ASSERT_TRUE(pointerGetClient(w, &x, &y));
  EXPECT_EQ(x, 799);
  EXPECT_EQ(y, 599);
  ASSERT_TRUE(pointerSetClient(w, -5, 3));
  pointerGetScreen(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 23);
  EXPECT_FALSE(mouseButtonsSwapped());
}

// cursorSet returns the cursor it replaces. In this fixture the first set returns 0, and setting 0
// hands back the arrow and leaves no cursor.
TEST_F(Input, CursorIsRememberedAndArrowIsNotZero) {
  EXPECT_NE(cursorArrow(), 0u);
  EXPECT_EQ(cursorSet(cursorArrow()), 0u);
  EXPECT_EQ(cursorGet(), cursorArrow());
  EXPECT_EQ(cursorSet(0), cursorArrow());
  EXPECT_EQ(cursorGet(), 0u);
}

// Injected keys go to the focused window. Alt itself arrives as a plain key down, Z pressed while
// Alt is held becomes a system key down, and releases are plain key ups. A is never released, so
// it stays down in keyState.
TEST_F(Input, InjectedKeysReachTheFocusedWindow) {
  WindowId w = makeWindow();
  windowSetFocus(w);
  pumpAll();
  clearSeen();
  keyInject(KeyA, 0);
  keyInject(KeyAlt, KeyInjectExtended);
  keyInject(KeyZ, 0);
  keyInject(KeyZ, KeyInjectUp | KeyInjectExtended);
  keyInject(KeyAlt, KeyInjectUp);
  pumpAll();
  // Other message kinds are dropped so that only the key sequence is compared.
  std::vector<std::pair<uint32_t, uintptr_t>> keys;
  for (const auto& m : seenMessages())
    if (m.id == MsgKeyDown || m.id == MsgSysKeyDown || m.id == MsgKeyUp) keys.push_back({m.id, m.wparam});
  const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
      {MsgKeyDown, KeyA}, {MsgKeyDown, KeyAlt}, {MsgSysKeyDown, KeyZ}, {MsgKeyUp, KeyZ}, {MsgKeyUp, KeyAlt}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(keyState(KeyA) & KeyStateDown, KeyStateDown);
  EXPECT_EQ(keyState(KeyZ) & KeyStateDown, 0);

  // Without focus, injection changes only keyState. Code 0x1FF lies outside 0-255 and produces
  // nothing.
  windowSetFocus(0);
  pumpAll();
  clearSeen();
  keyInject(KeyA, KeyInjectUp);
  keyInject(0x1FF, 0);
  pumpAll();
  EXPECT_TRUE(seenMessages().empty()) << "without a focused window only the key state changes";
  EXPECT_EQ(keyState(KeyA) & KeyStateDown, 0);
}

// Slot 3 is empty until connected. Connecting with 40 buttons and 9 axes reports 32 buttons and 6
// axes. Axis 4 reads back as u, clamped to kJoystickAxisMax. The untouched x axis reads 32768.
// Button 32 is ignored and button 31 sets the top bit. headlessReset disconnects the joystick and
// clears the button swap.
TEST_F(Input, JoysticksAndButtonSwapAreResetByTheBackend) {
  JoystickCaps caps{};
  EXPECT_FALSE(joystickCaps(3, &caps));
  headlessJoystickConnect(3, 40, 9);
  ASSERT_TRUE(joystickCaps(3, &caps));
  EXPECT_EQ(caps.buttons, 32u) << "at most 32 buttons";
  EXPECT_EQ(caps.axes, 6u);
  EXPECT_EQ(caps.xMax, kJoystickAxisMax);
  headlessJoystickAxis(3, 4, 99999);
  headlessJoystickButton(3, 32, true);  // no such button: ignored
  headlessJoystickButton(3, 31, true);
  JoystickPosition p{};
  ASSERT_TRUE(joystickRead(3, &p));
  EXPECT_EQ(p.u, kJoystickAxisMax) << "axis values are clamped";
  EXPECT_EQ(p.x, 32768u);
  EXPECT_EQ(p.buttons, 0x80000000u);
  EXPECT_FALSE(joystickRead(kJoystickSlots, &p));
  EXPECT_FALSE(joystickRead(-1, &p));
  headlessSetButtonsSwapped(true);
  EXPECT_TRUE(mouseButtonsSwapped());
  headlessReset();
  EXPECT_FALSE(mouseButtonsSwapped());
  EXPECT_FALSE(joystickRead(3, &p));
}
