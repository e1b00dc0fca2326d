// The polled input over the headless backend's injected state: the pointer mapping and the
// screen's edges, the key mask, inactive windows, key-state selectors, the click edges of
// getInputKey, and the joysticks.
#include "ground/input.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/input_backend.h"
#include "platform/window.h"

namespace {

class InputPoll : public ::testing::Test {
 protected:
  // Each test starts from a reset headless backend with an 800 x 600 window at (10, 20), fresh
  // input state and both event words cleared, since getInputKey reads those words.
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    classRegister("inputPollTest", windowDefaultProc);
    window = windowCreate("inputPollTest", "t", StyleCaption, 10, 20, 800, 600, 0, 0, 0);
    ASSERT_NE(window, 0u);
    initInputRun(0);
    inputEventWord.store(0);
    buttonEventWord.store(0);
  }
  void TearDown() override {
    windowDestroy(window);
    Message m;
    // Drains the messages queued by the destroyed window before the backend is reset again.
    while (msgPeek(&m, true)) {
    }
    headlessReset();
  }
  // The engine's poll: previous = current, then a new sample (screen coordinates as they are).
  void poll(bool active = true, int32_t mode = PointerMapScreen) {
    // Copying current into previous first is what lets the click edges compare the two latest
    // samples.
    inputState.previous = inputState.current;
    inputState.onScreen = pollInput(&inputState.current, window, active, mode, 0, 0, 100, 100);
  }
  void press(uint32_t key, bool down) {
    if (down)
      headlessKeyDown(window, key);
    else
      headlessKeyUp(window, key);
  }
  WindowId window = 0;
};

TEST_F(InputPoll, PointerMappingAndScreenEdges) {
  struct Case {
    int32_t mode, ox, oy, sx, sy;
    int screenX, screenY;
    int32_t x, y, onScreen;
  } cases[] = {
      {PointerMapScreen, 0, 0, 100, 100, 799, 599, 799, 599, 1},
      {PointerMapScreen, 0, 0, 100, 100, 0, 0, 0, 0, 1},
      {PointerMapScreen, 0, 0, 100, 100, 800, 0, 800, 0, 0},
      {PointerMapScreen, 0, 0, 100, 100, 0, 600, 0, 600, 0},
      {PointerMapScreen, 0, 0, 100, 100, -1, 5, -1, 5, 0},
      // Client coordinates of the window at (10, 20).
      {PointerMapClient, 0, 0, 100, 100, 809, 619, 799, 599, 1},
      {PointerMapClient, 0, 0, 100, 100, 810, 20, 800, 0, 0},
      {PointerMapClient, 0, 0, 100, 100, 9, 20, -1, 0, 0},
      // A 1000 x 750 screen with the picture from (100, 50): scales 80000/1000 and 60000/750.
      {2, 100, 50, 80, 80, 1099, 799, 799, 599, 1},
      {2, 100, 50, 80, 80, 1100, 50, 800, 0, 0},
      {3, 100, 50, 80, 80, 99, 50, 0, 0, 1},  // -1 * 80 / 100 truncates to 0
      {4, 100, 50, 80, 80, 98, 48, -1, -1, 0},
  };
  // The left button stays down through every case, so each case shows whether the button words
  // survive at that pointer position.
  press(KeyMouseLeft, true);
  // Modes 2 to 4 map as (screen - origin) * scale / 100 with truncation. So (1099 - 100) * 80 /
  // 100 = 799 and (799 - 50) * 80 / 100 = 599 are on screen, (1100 - 100) * 80 / 100 = 800 is past
  // the right edge, and (98 - 100) * 80 / 100 = -1 is past the left. The screen is 0 to 799 by 0
  // to 599 in every mode; client mode first subtracts the window's (10, 20).
  for (const Case& c : cases) {
    pointerSetScreen(c.screenX, c.screenY);
    inputState.previous = inputState.current;
    int32_t on = pollInput(&inputState.current, window, true, c.mode, c.ox, c.oy, c.sx, c.sy);
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.screenX << "," << c.screenY);
    EXPECT_EQ(on, c.onScreen);
    EXPECT_EQ(inputState.current.screenX, c.screenX);
    EXPECT_EQ(inputState.current.screenY, c.screenY);
    EXPECT_EQ(inputState.current.x, c.x);
    EXPECT_EQ(inputState.current.y, c.y);
    EXPECT_EQ(inputState.current.keyMask, uint32_t(InputMaskMouseLeft)) << "the mask keeps the button off screen";
    if (c.onScreen)
      EXPECT_NE(inputState.current.button[ButtonLeft] & KeyStateDown, 0);
    else
      for (uint16_t w : inputState.current.button) EXPECT_EQ(w, 0) << "off screen the button words are cleared";
  }
}

TEST_F(InputPoll, KeyMaskBits) {
  struct Case {
    std::vector<uint32_t> keys;
    uint32_t mask;
  } cases[] = {
      {{}, 0},
      {{KeySpace}, InputMaskSpace},
      {{KeyEscape}, InputMaskEscape},
      {{KeyEnter}, InputMaskReturn},
      {{KeyAlt, KeyEnter}, InputMaskAlt},  // Alt+Return: no Return bit
      {{KeyTab}, InputMaskTab},
      {{KeyShift, KeyTab}, InputMaskShift | InputMaskShiftTab},
      {{KeyDown, KeyUp, KeyRight, KeyLeft}, 0xF0},
      {{KeyPageDown, KeyPageUp}, 0xC00},
      {{KeyControl}, InputMaskControl},
      {{KeyMouseRight, KeyMouseMiddle, KeyMouseX1, KeyMouseX2}, 0x1E0000},
      {{KeyA, KeyF1, KeyHome}, 0},
  };
  pointerSetScreen(400, 300);
  // Each case presses its keys, polls once and releases them, so no key leaks into the next case.
  // Alt suppresses the Return bit and Shift with Tab sets both Shift bits, while letters, function
  // keys and Home set nothing. Bits 0 and 12 never come from any key here.
  for (const Case& c : cases) {
    for (uint32_t k : c.keys) press(k, true);
    poll();
    EXPECT_EQ(inputState.current.keyMask, c.mask) << "case with " << c.keys.size() << " keys, mask " << c.mask;
    EXPECT_EQ(inputState.current.keyMask & 0x1001, 0u);
    for (uint32_t k : c.keys) press(k, false);
  }
}

TEST_F(InputPoll, ButtonWordsFollowTheLogicalButtons) {
  pointerSetScreen(400, 300);
  press(KeyMouseRight, true);  // the physical right button
  poll();
  // The first poll after a press adds the pressed edge to the down bit.
  EXPECT_EQ(inputState.current.button[ButtonRight], KeyStateDown | KeyStatePressed);
  EXPECT_EQ(inputState.current.button[ButtonLeft], 0);
  headlessSetButtonsSwapped(true);
  poll();
  // After the swap the same held button is reported on the left word, with only the down bit.
  EXPECT_EQ(inputState.current.button[ButtonLeft], KeyStateDown) << "swapped: the right button is the primary one";
  EXPECT_EQ(inputState.current.button[ButtonRight], 0);
  EXPECT_EQ(inputState.current.keyMask, uint32_t(InputMaskMouseRight)) << "the mask keeps the physical button";
}

TEST_F(InputPoll, InactiveWindowReportsNoKeysAndKeepsButtons) {
  pointerSetScreen(400, 300);
  press(KeyMouseLeft, true);
  press(KeyA, true);
  poll();
  const uint16_t left = inputState.current.button[ButtonLeft];
  ASSERT_NE(left, 0);
  press(KeyMouseLeft, false);
  pointerSetScreen(500, 310);
  poll(false);
  EXPECT_EQ(inputState.onScreen, 0);
  EXPECT_EQ(inputState.current.keyMask, 0u);
  EXPECT_EQ(inputState.current.button[ButtonLeft], left) << "the button words keep their old values";
  EXPECT_EQ(inputState.current.x, 500) << "the position is still sampled";

  struct Case {
    uint32_t selector;
    bool active;
    int32_t expected;
  } cases[] = {
      {KeyA, true, int16_t(KeyStateDown | KeyStatePressed)},
      {KeyA, true, int16_t(KeyStateDown)},  // the pressed bit went to the previous query
      {KeyA, false, 0},
      {kKeyStateAnyTime | KeyA, false, int16_t(KeyStateDown)},
      {kKeyStateThread | KeyA, true, int16_t(KeyStateDown | KeyStateToggled)},
      {kKeyStateThread | KeyA, false, 0},
      {kKeyStateAnyTime | kKeyStateThread | KeyA, false, int16_t(KeyStateDown | KeyStateToggled)},
      {KeyA + 1, true, 0},
  };
  // Results are 16-bit words widened with sign, so the down bit makes them negative. A plain query
  // answers only while active and hands out the pressed bit once. kKeyStateAnyTime answers while
  // inactive, and kKeyStateThread answers with the down and toggled bits. A key that is not held
  // reads 0.
  for (const Case& c : cases)
    EXPECT_EQ(inputKeyState(c.selector, c.active), c.expected) << std::hex << c.selector << " active " << c.active;
  EXPECT_LT(inputKeyState(kKeyStateAnyTime | KeyA, false), 0) << "down reads negative";
}

TEST_F(InputPoll, ReleaseIsReportedUntilTheNextPoll) {
  pointerSetScreen(100, 100);
  press(KeyMouseLeft, true);
  poll();
  press(KeyMouseLeft, false);
  poll();
  // The button event word is set only after the release poll, to show that the click edge wins
  // over it.
  buttonEventWord.store(0x1234);
  EXPECT_EQ(getInputKey(), InputKeyLBtn);
  EXPECT_EQ(getInputKey(), InputKeyLBtn) << "the same click until the next poll";
  // The next poll sees no edge, so getInputKey falls through to the button event, then the window
  // event, and returns 0 once both are taken.
  poll();
  EXPECT_EQ(getInputKey(), 0x1234u) << "then the button event";
  inputEventWord.store(InputKeyGetKey);
  EXPECT_EQ(getInputKey(), InputKeyGetKey) << "then the window event";
  EXPECT_EQ(getInputKey(), 0u);

  // Clicks in button order; X2 after X1.
  press(KeyMouseX2, true);
  press(KeyMouseMiddle, true);
  poll();
  press(KeyMouseX2, false);
  press(KeyMouseMiddle, false);
  // X2 and middle are released at the same poll, and the middle button comes first in the order
  // checked, so its click is reported.
  poll();
  EXPECT_EQ(getInputKey(), InputKeyMBtn);

  // Off screen at the last poll: no click.
  press(KeyMouseRight, true);
  poll();
  press(KeyMouseRight, false);
  pointerSetScreen(100, 600);
  // (100, 600) is one row below the screen, so the release at this poll is not a click.
  poll();
  EXPECT_EQ(getInputKey(), 0u);
}

TEST_F(InputPoll, JoystickMapAndDirections) {
  headlessJoystickConnect(0, 4);
  const int32_t list[] = {3, 2};
  // initJoystick returns the connected pad's button count, four here.
  EXPECT_EQ(initJoystick(0, list, 2), 4);
  const uint8_t map[] = {3, 2, 2, 3, 255, 255};
  // The map starts with the listed buttons 3 and 2, continues with 2 and 3, and marks its last two
  // entries 255 for no button.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(joystickCalib[0].buttonMap[k], map[k]) << k;
  // The axis thresholds split 0 to 65535 into thirds: 21845 and 43690.
  EXPECT_EQ(joystickCalib[0].xLow, 65535u / 3);
  EXPECT_EQ(joystickCalib[0].xHigh, 65535u - 65535u / 3);

  headlessJoystickButton(0, 3, true);
  uint32_t x = 0, y = 0, dir = 1, buttons = 1;
  EXPECT_EQ(readJoystick(&x, &dir, &buttons, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // For entry k, each map entry that names a held button sets bit k and bit 16 + k. Button 3 is
  // entries 0 and 3, giving 0x1, 0x8, 0x10000 and 0x80000; button 2 below is entries 1 and 2.
  EXPECT_EQ(buttons, 0x1u | 0x8u | 0x10000u | 0x80000u);
  EXPECT_EQ(dir, 0u);
  // A centred axis reads 32768, the raw value plus 32768.
  EXPECT_EQ(x, 32768u);
  headlessJoystickButton(0, 3, false);
  headlessJoystickButton(0, 2, true);
  readJoystick(&x, &dir, &buttons, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(buttons, 0x2u | 0x4u | 0x20000u | 0x40000u);

  struct Case {
    int32_t ax, ay;
    uint32_t dir;
  } cases[] = {
      {-32768, 0, JoystickLeft},    {32767, 0, JoystickRight},   {0, -32768, JoystickUp},
      {0, 32767, JoystickDown},     {-32768, 32767, JoystickLeft | JoystickDown},
      {-10923, 0, JoystickLeft},  // 21845 = the low threshold
      {-10922, 0, 0},
  };
  // Positions are the axis value plus 32768. So -10923 gives 21845, equal to xLow, and counts as
  // left, while -10922 gives 21846 and counts as no direction.
  for (const Case& c : cases) {
    headlessJoystickAxis(0, 0, c.ax);
    headlessJoystickAxis(0, 1, c.ay);
    EXPECT_EQ(readJoystick(&x, &dir, &buttons, 0, &y, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dir, c.dir) << c.ax << "," << c.ay;
    EXPECT_EQ(x, uint32_t(c.ax + 32768));
    EXPECT_EQ(y, uint32_t(c.ay + 32768));
  }
}

TEST_F(InputPoll, JoystickRefusals) {
  const int32_t list[] = {1};
  headlessJoystickConnect(9, 4);
  // Ids are accepted only from 0 to 7, so the pad connected as 9 cannot be set up, and id 1 has
  // nothing connected.
  EXPECT_EQ(initJoystick(8, list, 1), -1) << "ids above 7";
  EXPECT_EQ(initJoystick(-1, list, 1), -1);
  EXPECT_EQ(initJoystick(1, list, 1), -1) << "nothing connected";
  uint32_t x, dir = 7, buttons = 7;
  // Reading id 1 returns -2 and clears direction and buttons; a null direction pointer returns -1
  // instead.
  EXPECT_EQ(readJoystick(&x, &dir, &buttons, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(dir, 0u);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(readJoystick(&x, &dir, &buttons, 9, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(readJoystick(&x, nullptr, &buttons, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);

  // Entries mapped to no button test bit 31, which a two-button pad never sets.
  headlessJoystickConnect(2, 2);
  // With an empty list the count is still the pad's two buttons, and holding button 1 sets only
  // bits 1 and 17.
  EXPECT_EQ(initJoystick(2, list, 0), 2);
  headlessJoystickButton(2, 1, true);
  ASSERT_EQ(readJoystick(&x, &dir, &buttons, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(buttons, 0x2u | 0x20000u);
  headlessJoystickDisconnect(2);
  // Once disconnected the pad reads -2 again.
  EXPECT_EQ(readJoystick(&x, &dir, &buttons, 2, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
}

}  // namespace
