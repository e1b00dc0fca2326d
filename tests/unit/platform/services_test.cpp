// Settings files, message boxes, the clock and the processor check.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "platform/text_codec.h"
#include "platform_fixture.h"

namespace {

// Each test gets its own file in the temp directory, named by process id so concurrent test
// processes never share one. The contents cover: a key before any section, two sections that
// differ only in case and blanks, a commented-out key, a line with no '=', an empty value, and a
// last line with no line end.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "qm_settings_" + std::to_string(getpid()) + ".ini";
    // Binary mode keeps the "\r\n" line ends byte for byte on every platform, so the reader is
    // tested against CRLF input.
    std::ofstream f(path, std::ios::binary);
    f << "; debug switches\r\n"
         "fps=8\r\n"  // before any section: belongs to none
         "[Debug]\r\n"
         "fps = 1\r\n"
         "  PAGE=  2  \r\n"
         ";snap=6\r\n"
         "pause=3x\r\n"
         "fps=7\r\n"
         "noequals\r\n"
         "[ debug ]\r\n"
         "fps=9\r\n"
         "snap=5\r\n"
         "[other]\r\n"
         "long=hello world\r\n"
         "empty=\r\n"
         "[last]\n"
         "tail=no newline";
  }
  // Removing the file here keeps the temp directory from filling up across runs; a failed remove
  // is ignored.
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

}  // namespace

TEST_F(SettingsFile, LookupsFollowProfileRules) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* want;
  } cases[] = {
      {"debug", "fps", "", 32, "1"},           // first section and first key win
      {"DEBUG", "FPS", "", 32, "1"},           // names ignore case
      {"debug", "page", "", 32, "2"},          // blanks around names and values
      {"debug", "pause", "", 32, "3x"},
      {"debug", "snap", "0", 32, "0"},         // only the first matching section is read
      {"other", "long", "", 6, "hello"},       // truncated to the buffer
      {"other", "long", "", 1, ""},
      {"other", "empty", "d", 32, ""},         // present but empty is not missing
      {"other", "missing", "dflt", 32, "dflt"},
      {"other", "missing", nullptr, 32, ""},
      {"nosection", "fps", "x", 32, "x"},
      {"last", "tail", "", 32, "no newline"},
      {"debug", "noequals", "d", 32, "d"},
  };
  for (const auto& c : cases) {
    char buf[32];
    // Filling the buffer with 'Z' first makes a missing terminator or an overlong write show up as
    // a STREQ or length mismatch.
    std::memset(buf, 'Z', sizeof buf);
    uint32_t n = settingsReadString(path.c_str(), c.section, c.key, c.def, buf, c.size);
    EXPECT_STREQ(buf, c.want) << c.section << "/" << c.key;
    // The return value is the number of characters copied, without the terminator. For example,
    // "hello world" read with size 6 yields "hello" and 5, and with size 1 yields "" and 0.
    EXPECT_EQ(n, std::strlen(c.want)) << c.section << "/" << c.key;
  }
}

TEST_F(SettingsFile, MissingFileGivesDefaultAndZeroSizeWritesNothing) {
  char buf[8] = "keep";
  // With no file, the default is copied and its length returned: "12" gives 2.
  EXPECT_EQ(settingsReadString("/nonexistent/qm.ini", "debug", "fps", "12", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "12");
  std::strcpy(buf, "keep");
  // A size of 0 writes nothing, not even a terminator, so the earlier "keep" survives.
  EXPECT_EQ(settingsReadString(path.c_str(), "debug", "fps", "", buf, 0), 0u);
  EXPECT_STREQ(buf, "keep");
}

using Boxes = PlatformTest;

TEST_F(Boxes, BoxesAreRecordedInUtf8AndAnsweredFromTheQueue) {
  WindowId w = makeWindow();
  // Only one answer is queued, so it is used by the first box, and the second box falls back to
  // OK.
  headlessQueueBoxAnswer(BoxAnswerNo);
  const std::string text = utf8ToSjis("未対応のCPUです");
  const std::string caption = utf8ToSjis("エラー");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(messageBox(w, text.c_str(), caption.c_str(), BoxYesNo | BoxIconStop), BoxAnswerNo);
  // The newline in the text is printed as a space on stderr, and the style word 0x50010 is
  // recorded unchanged.
  EXPECT_EQ(messageBox(0, "second\nline", "c", 0x50010), BoxAnswerOk) << "no queued answer: OK";
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "quillmere: box \"エラー\": 未対応のCPUです\nquillmere: box \"c\": second line\n");
  auto boxes = headlessBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, w);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].text, "未対応のCPUです");
  EXPECT_EQ(boxes[0].style, uint32_t(BoxYesNo | BoxIconStop));
  EXPECT_EQ(boxes[1].owner, 0u);
  EXPECT_EQ(boxes[1].style, 0x50010u);
  // headlessReset also clears the recorded boxes.
  headlessReset();
  EXPECT_TRUE(headlessBoxes().empty());
}

TEST(Clock, VirtualClockMovesOnlyWhenToldAndSleepReturnsAtOnce) {
  // Starting at 0xFFFFFFF0 and sleeping 0x20 ticks gives 0x10 after the 32-bit wrap; advancing 5
  // more gives 0x15.
  clockSetVirtual(true, 0xFFFFFFF0u);
  EXPECT_TRUE(clockIsVirtual());
  EXPECT_EQ(clockTicks(), 0xFFFFFFF0u);
  clockSleep(0x20);
  EXPECT_EQ(clockTicks(), 0x10u) << "ticks wrap at 32 bits";
  clockAdvance(5);
  EXPECT_EQ(clockTicks(), 0x15u);
  clockSetVirtual(false);
  EXPECT_FALSE(clockIsVirtual());
  clockAdvance(1000);  // ignored on the real clock
  uint32_t a = clockTicks();
  clockSleep(2);
  // The unsigned difference stays correct even if the real tick count wraps between the two reads.
  EXPECT_GE(clockTicks() - a, 2u);
  LocalTime t = clockLocalTime();
  // The second may reach 60 to allow a leap second.
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 61);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
}

TEST(Cpu, X86ProcessorsAnswerCpuidAndHaveMmx) {
  EXPECT_TRUE(cpuHasCpuid());
  EXPECT_TRUE(cpuHasMmx());
}
