// inputCtrl as scripts call it: the poll and the polled values, key states, clicks through
// getInputKey, injected keys, the pointer position and the joystick selectors.
#include <gtest/gtest.h>

#include <string>

#include "ground/input.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "render2d/work_area.h"
#include "support/script_run.h"

namespace {

// Each test starts with a reset headless platform, a fresh input run and an active window, both
// event words at 0 and the pointer mapped straight onto the screen. TearDown clears these again so
// they do not carry into the next test.
class InputCtrl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    initInputRun(0);
    windowActive.store(1);
    inputEventWord.store(0);
    buttonEventWord.store(0);
    setScreenScale(PointerMapScreen, 0, 0, 0, 0);
  }
  void TearDown() override {
    windowActive.store(0);
    inputEventWord.store(0);
    setScreenScale(0, 0, 0, 0, 0);
    headlessReset();
  }
};

// One line that reads inputCtrl(args) into r and checks it against a condition on r.
std::string expectRead(const std::string& args, const std::string& condition, int id) {
  // The id goes to check along with the condition, so a failed read can be told apart from the
  // others.
  return "    r = inputCtrl(" + args + ")\n    check(" + condition + ", " + std::to_string(id) + ")\n";
}

TEST_F(InputCtrl, PollClicksAndKeyStates) {
  pointerSetScreen(30, 40);
  // This pending event is what 'GETKEY returns only after the click reported by the two earlier
  // 'GETKEY reads and one more UPDATE. The read after it gives 0.
  inputEventWord.store(0x777);
  // sendKey with no focused window changes the key state alone; key 1 is the left button.
  ScriptRun run = runScript(
      "    inputCtrl('UPDATE)\n" +
      expectRead("'POSX", "r == 30", 2) + expectRead("'POSY", "r == 40", 3) +
      "    inputCtrl('SNDKEY, 1)\n"
      "    inputCtrl('SNDKEY, 0x10)\n"
      "    inputCtrl('SNDKEY, 9)\n"
      "    inputCtrl('UPDATE)\n" +
      expectRead("'KEY", "r == 0x12200", 4) + expectRead("'LBTN", "r == 0x8001", 5) +
      expectRead("'LBTN/L", "r == 0", 6) + expectRead("'KEY/L", "r == 0", 7) +
      "    inputCtrl('SNDKEY, 1, 'KEYUP)\n"
      "    inputCtrl('SNDKEY, 0x10, 'EXTUP)\n"
      "    inputCtrl('SNDKEY, 9, 2)\n"
      "    inputCtrl('UPDATE)\n" +
      expectRead("'LBTN", "r == 0", 8) + expectRead("'LBTN/L", "r == 0x8001", 9) +
      expectRead("'KEY", "r == 0", 10) + expectRead("'KEY/L", "r == 0x12200", 11) +
      expectRead("'GETKEY", "r == 'LBTN", 12) + expectRead("'GETKEY", "r == 'LBTN", 13) +
      "    inputCtrl('UPDATE)\n" +
      expectRead("'GETKEY", "r == 0x777", 14) + expectRead("'GETKEY", "r == 0", 15) +
      "    inputCtrl('SNDKEY, 0x41, 'EXTEND)\n" +
      expectRead("0x41", "r < 0", 16) + expectRead("0x241", "r == -32767", 17) +
      expectRead("0x42", "r == 0", 18) + expectRead("'3BTN", "r == 0", 19) + expectRead("'3BTN/L", "r == 0", 20) +
      "    inputCtrl('SETPOS, 700, 650)\n"
      "    inputCtrl('UPDATE)\n" +
      expectRead("'POSX", "r == 700", 21) + expectRead("'POSY", "r == 650", 22) +
      expectRead("'POSY/L", "r == 40", 23) + expectRead("'POSX/L", "r == 30", 24));
  // Keys sent with SNDKEY show in 'KEY and 'LBTN only after the next UPDATE. The /L forms give the
  // values from the UPDATE before that, so after the release they hold what the plain forms held
  // earlier, and 'POSX/L keeps 30 after the pointer moves to 700.
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(inputState.onScreen, 0) << "(700, 650) lies below the screen";
}

// With windowActive at 0, a read of key 0x41 answers 0 unless the selector carries 0x100 (0x141).
// After an UPDATE, 'KEY stays 0 too.
TEST_F(InputCtrl, InactiveWindowReadsKeysOnlyWithTheAnyTimeBit) {
  windowActive.store(0);
  ScriptRun run = runScript(
      "    inputCtrl('SNDKEY, 0x41)\n" + expectRead("0x41", "r == 0", 1) + expectRead("0x141", "r < 0", 2) +
      "    inputCtrl('SNDKEY, 0x20)\n"
      "    inputCtrl('UPDATE)\n" +
      expectRead("'KEY", "r == 0", 3));
  EXPECT_SCRIPT_OK(run);
}

TEST_F(InputCtrl, UnknownSelectorFailsWithoutALogLine) {
  // Only assembly has to succeed here. r keeping 5 shows the failing call assigned nothing.
  ScriptRun run = runScript("    r = 5\n    r = inputCtrl(0x3FF)\n    r2 = 6\n");
  EXPECT_TRUE(run.assembled) << run.errors;
  EXPECT_EQ(run.intAt(kGlobalR), 5) << "the failed call assigns nothing";
  EXPECT_EQ(run.log.size(), 0u) << run.logText();
}

TEST_F(InputCtrl, JoystickSetupAndQuery) {
  headlessJoystickConnect(0, 4, 6);
  headlessJoystickButton(0, 3, true);
  // Axes are read back shifted by 32768: -32768 reads as 0 and 100 reads as 32868, as a[0] and
  // a[5] show.
  headlessJoystickAxis(0, 0, -32768);
  headlessJoystickAxis(0, 5, 100);
  ScriptRun run = runScript(
      expectRead("'INI/JO, 0, 3, 2", "r == 4", 1) +
      expectRead("'GETPAD, 0, &r2, &r3", "r == 0 && r2 == 0x80 && r3 == 0x90009", 2) +
      "    a[5] = -1\n" +
      expectRead("'GETPAD, 0, &r2, &r3, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]",
                 "r == 0 && a[0] == 0 && a[1] == 32768 && a[5] == 32868", 3) +
      expectRead("'INI/JO, 8", "r == -1", 4) + expectRead("'INI/JO, 1", "r == -1", 5) +
      "    r2 = 5\n"
      "    r3 = 5\n"
      "    a[0] = 9\n" +
      expectRead("'GETPAD, 1, &r2, &r3, &a[0]", "r == -2 && r2 == 0 && r3 == 0 && a[0] == 9", 6));
  // 'INI/JO on joystick 0 answers 4, while 8 and the unconnected 1 answer -1. 'GETPAD on joystick
  // 1 answers -2, sets r2 and r3 to 0 and leaves a[0] alone.
  EXPECT_SCRIPT_OK(run);
}

}  // namespace
