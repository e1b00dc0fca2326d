// The audio mixer through the headless capture sink: every rendered sample is checked.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform_fixture.h"

namespace {

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    ASSERT_TRUE(audioOpen());
  }
  void TearDown() override {
    for (AudioBufferId b : made) audioRelease(b);
    EXPECT_EQ(audioBufferCount(), 0u);
  }
  // A buffer filled with the given samples (16-bit signed or 8-bit unsigned values).
  AudioBufferId make(uint16_t bits, uint16_t channels, uint32_t rate, const std::vector<int32_t>& samples) {
    uint32_t bytes = uint32_t(samples.size()) * (bits / 8);
    AudioBufferId b = audioCreate({bits, channels, rate}, bytes);
    EXPECT_NE(b, 0u);
    if (!b) return 0;
    made.push_back(b);
    uint8_t* p = audioLock(b, 0, bytes);
    EXPECT_NE(p, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
      if (bits == 8) {
        p[i] = uint8_t(samples[i]);
      } else {
        int16_t v = int16_t(samples[i]);
        std::memcpy(p + 2 * i, &v, 2);
      }
    }
    EXPECT_TRUE(audioUnlock(b));
    return b;
  }
  AudioBufferId dup(AudioBufferId b) {
    AudioBufferId d = audioDuplicate(b);
    EXPECT_NE(d, 0u);
    made.push_back(d);
    return d;
  }
  void release(AudioBufferId b) {
    audioRelease(b);
    std::erase(made, b);
  }
  std::vector<AudioBufferId> made;
};

// Counts how often a notification fired.
void countFire(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

// Left and right channels of rendered output.
std::vector<int16_t> side(const std::vector<int16_t>& out, int channel) {
  std::vector<int16_t> s;
  for (size_t i = channel; i < out.size(); i += 2) s.push_back(out[i]);
  return s;
}

TEST_F(Audio, CreateAcceptsOnlyWholeFramesOfKnownFormats) {
  struct Case {
    AudioFormat format;
    uint32_t bytes;
    bool ok;
  } cases[] = {
      {{16, 2, 44100}, 4, true},    {{8, 1, 8000}, 1, true},       {{8, 2, 200000}, 2, true},
      {{16, 1, 11025}, 3, false},   {{16, 2, 44100}, 6, false},    {{16, 2, 44100}, 0, false},
      {{12, 1, 44100}, 4, false},   {{16, 3, 44100}, 6, false},    {{16, 0, 44100}, 2, false},
      {{16, 1, 0}, 2, false},       {{16, 1, 200001}, 2, false},   {{8, 1, 44100}, (1u << 30) + 1, false},
  };
  for (const Case& c : cases) {
    AudioBufferId b = audioCreate(c.format, c.bytes);
    EXPECT_EQ(b != 0, c.ok) << c.format.bitsPerSample << " bits, " << c.format.channels << " ch, " << c.format.rate
                            << " Hz, " << c.bytes << " bytes";
    if (b) made.push_back(b);
  }
  // New buffers hold silence in their own format.
  AudioBufferId u8 = audioCreate({8, 1, 44100}, 3);
  made.push_back(u8);
  uint8_t* p = audioLock(u8, 0, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[2], 0x80);
  audioUnlock(u8);
}

TEST_F(Audio, OneShotPlaysEverySampleOnceThenStops) {
  std::vector<int32_t> s;
  for (int i = 0; i < 100; ++i) s.push_back(i * 300 - 15000), s.push_back(-i * 7);
  AudioBufferId b = make(16, 2, 44100, s);
  std::atomic<int> stops{0}, middle{0};
  AudioNotify n[] = {{AudioNotifyStop, countFire, &stops}, {50 * 4, countFire, &middle}};
  ASSERT_TRUE(audioSetNotifications(b, n, 2));
  ASSERT_TRUE(audioPlay(b, false));
  EXPECT_EQ(audioStatus(b), AudioStatusPlaying);

  std::vector<int16_t> first = headlessAudioRender(50);
  EXPECT_EQ(middle.load(), 1);  // the cursor reached frame 50 at the end of this render
  EXPECT_EQ(audioPosition(b), 200u);
  std::vector<int16_t> rest = headlessAudioRender(60);
  first.insert(first.end(), rest.begin(), rest.end());
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(first[i], s[i]) << i;
  for (size_t i = 200; i < first.size(); ++i) ASSERT_EQ(first[i], 0) << i;
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(middle.load(), 1);
  EXPECT_EQ(audioStatus(b), 0u);
  EXPECT_EQ(audioPosition(b), 0u);
  // A stopped buffer stays quiet and fires nothing more.
  EXPECT_TRUE(audioStop(b));
  EXPECT_EQ(stops.load(), 1);
}

TEST_F(Audio, LoopWrapsAndNotifiesAcrossTheSeam) {
  // 8-bit mono: both sides hear the same values, (u - 128) * 256.
  AudioBufferId b = make(8, 1, 44100, {0x80, 0x90, 0xA0, 0x70, 0x00});
  std::atomic<int> atStart{0}, atThree{0}, stops{0};
  AudioNotify n[] = {{0, countFire, &atStart}, {3, countFire, &atThree}, {AudioNotifyStop, countFire, &stops}};
  ASSERT_TRUE(audioSetNotifications(b, n, 3));
  ASSERT_TRUE(audioSetPosition(b, 2));
  ASSERT_TRUE(audioPlay(b, true));
  EXPECT_EQ(audioStatus(b), AudioStatusPlaying | AudioStatusLooping);
  std::vector<int16_t> out = headlessAudioRender(12);
  const int16_t want[] = {0x2000, -0x1000, -0x8000, 0, 0x1000, 0x2000, -0x1000, -0x8000, 0, 0x1000, 0x2000, -0x1000};
  for (int ch = 0; ch < 2; ++ch) {
    std::vector<int16_t> got = side(out, ch);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << "channel " << ch << " frame " << i;
  }
  EXPECT_EQ(atStart.load(), 2);  // two wraps
  EXPECT_EQ(atThree.load(), 3);  // reached frame 3 after output frames 0, 5 and 10
  EXPECT_EQ(audioPosition(b), 4u);
  EXPECT_EQ(stops.load(), 0);
  ASSERT_TRUE(audioStop(b));
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(audioStatus(b), 0u);
  EXPECT_EQ(audioPosition(b), 4u);  // stop keeps the cursor
  // Notifications change only while stopped, and only to offsets inside the buffer.
  AudioNotify outside{5, countFire, &stops};
  EXPECT_FALSE(audioSetNotifications(b, &outside, 1));
  audioPlay(b, true);
  EXPECT_FALSE(audioSetNotifications(b, n, 1));
  audioStop(b);
}

TEST_F(Audio, DuplicatesShareSamplesWithTheirOwnVolumeAndPan) {
  const int16_t level = 20000;
  AudioBufferId b = make(16, 1, 44100, {level, level, level, level});
  AudioBufferId d = dup(b);
  // Both voices play the same memory: a write through the duplicate reaches the original.
  uint8_t* p = audioLock(d, 2, 2);
  ASSERT_NE(p, nullptr);
  int16_t other = -level;
  std::memcpy(p, &other, 2);
  ASSERT_TRUE(audioUnlock(d));

  struct Case {
    int32_t volume1, pan1, volume2, pan2;
  } cases[] = {
      {0, 0, -10000, 0},          // the duplicate silenced exactly
      {-600, 0, 0, 10000},        // original at about half; duplicate only on the right
      {-10000, 0, -1200, -2000},  // duplicate at a quarter, its right side 10 dB lower
      {0, -10000, 0, 10000},      // one voice per side
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(audioSetVolume(b, c.volume1));
    ASSERT_TRUE(audioSetPan(b, c.pan1));
    ASSERT_TRUE(audioSetVolume(d, c.volume2));
    ASSERT_TRUE(audioSetPan(d, c.pan2));
    ASSERT_TRUE(audioSetPosition(b, 0));
    ASSERT_TRUE(audioSetPosition(d, 0));
    audioPlay(b, false);
    audioPlay(d, false);
    std::vector<int16_t> out = headlessAudioRender(4);
    auto gain = [](int32_t a) { return a <= -10000 ? 0.0 : std::pow(10.0, a / 2000.0); };
    for (int i = 0; i < 4; ++i) {
      double x = i == 1 ? -level : level;
      double left = x * gain(c.volume1 - std::max(c.pan1, 0)) + x * gain(c.volume2 - std::max(c.pan2, 0));
      double right = x * gain(c.volume1 + std::min(c.pan1, 0)) + x * gain(c.volume2 + std::min(c.pan2, 0));
      EXPECT_NEAR(out[2 * i], left, 2.5) << "frame " << i << " volume " << c.volume1 << "/" << c.volume2;
      EXPECT_NEAR(out[2 * i + 1], right, 2.5) << "frame " << i << " volume " << c.volume1 << "/" << c.volume2;
      if (left == 0) {
        EXPECT_EQ(out[2 * i], 0);
      }
      if (right == 0) {
        EXPECT_EQ(out[2 * i + 1], 0);
      }
    }
  }
  ASSERT_TRUE(audioSetVolume(d, -1234));
  EXPECT_EQ(audioVolume(d), -1234);
  EXPECT_FALSE(audioSetVolume(b, 1));
  EXPECT_FALSE(audioSetVolume(b, -10001));
  EXPECT_FALSE(audioSetPan(b, 10001));
  EXPECT_EQ(audioPan(d), 10000);
  // The samples live while any voice uses them.
  release(b);
  audioSetPosition(d, 0);
  audioSetPan(d, 0);
  audioSetVolume(d, 0);
  audioPlay(d, false);
  std::vector<int16_t> out = headlessAudioRender(2);
  EXPECT_EQ(out[0], level);
  EXPECT_EQ(out[2], -level);
}

TEST_F(Audio, FrequencyResamplesByLinearInterpolation) {
  AudioBufferId b = make(16, 1, 22050, {0, 1000, -1000, 3000});
  EXPECT_EQ(audioFrequency(b), 22050u);
  audioPlay(b, true);
  std::vector<int16_t> l = side(headlessAudioRender(10), 0);
  const int16_t half[] = {0, 500, 1000, 0, -1000, 1000, 3000, 1500, 0, 500};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l[i], half[i]) << i;
  audioStop(b);

  struct Case {
    uint32_t frequency;
    bool ok;
    uint32_t inUse;
  } cases[] = {{99, false, 22050}, {100, true, 100}, {200000, true, 200000}, {200001, false, 200000},
               {88200, true, 88200}, {0, true, 22050}};
  for (const Case& c : cases) {
    EXPECT_EQ(audioSetFrequency(b, c.frequency), c.ok) << c.frequency;
    EXPECT_EQ(audioFrequency(b), c.inUse) << c.frequency;
  }
  // Twice the output rate skips every other frame; the notification on a skipped frame fires.
  ASSERT_TRUE(audioSetFrequency(b, 88200));
  std::atomic<int> atOne{0};
  AudioNotify n{2, countFire, &atOne};
  audioSetPosition(b, 0);
  audioSetNotifications(b, &n, 1);
  audioPlay(b, false);
  l = side(headlessAudioRender(3), 0);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[1], -1000);
  EXPECT_EQ(l[2], 0);
  EXPECT_EQ(atOne.load(), 1);
  EXPECT_EQ(audioStatus(b), 0u);
}

TEST_F(Audio, MixSaturates) {
  AudioBufferId a = make(16, 2, 44100, {30000, -30000, 100, -100});
  AudioBufferId b = make(16, 2, 44100, {30000, -30000, 200, -200});
  audioPlay(a, false);
  audioPlay(b, false);
  std::vector<int16_t> out = headlessAudioRender(2);
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 300, -300}));
}

TEST_F(Audio, LockHandsOutAStagingCopyCommittedAtUnlock) {
  AudioBufferId b = make(16, 1, 44100, {1, 2, 3, 4});
  EXPECT_EQ(audioLock(b, 6, 4), nullptr);  // past the end
  EXPECT_EQ(audioLock(b, 0, 0), nullptr);
  EXPECT_FALSE(audioUnlock(b));
  uint8_t* p = audioLock(b, 4, 4);
  ASSERT_NE(p, nullptr);
  int16_t v;
  std::memcpy(&v, p, 2);
  EXPECT_EQ(v, 3);  // the copy starts as the current samples
  EXPECT_EQ(audioLock(b, 0, 2), nullptr);  // one lock at a time
  v = 77;
  std::memcpy(p, &v, 2);
  audioPlay(b, true);
  std::vector<int16_t> l = side(headlessAudioRender(4), 0);
  EXPECT_EQ(l, (std::vector<int16_t>{1, 2, 3, 4}));  // not committed yet
  ASSERT_TRUE(audioUnlock(b));
  l = side(headlessAudioRender(4), 0);
  EXPECT_EQ(l, (std::vector<int16_t>{1, 2, 77, 4}));
  audioStop(b);
  EXPECT_FALSE(audioSetPosition(b, 8));
  EXPECT_TRUE(audioSetPosition(b, 7));
  EXPECT_EQ(audioPosition(b), 6u);  // rounded down to a frame
}

TEST_F(Audio, UnknownBuffersAreRefused) {
  AudioBufferId b = make(8, 1, 44100, {1});
  release(b);
  EXPECT_EQ(audioDuplicate(b), 0u);
  EXPECT_FALSE(audioPlay(b, false));
  EXPECT_FALSE(audioStop(b));
  EXPECT_FALSE(audioSetVolume(b, 0));
  EXPECT_EQ(audioLock(b, 0, 1), nullptr);
  EXPECT_EQ(audioStatus(b), 0u);
  EXPECT_EQ(audioFrequency(0), 0u);
  audioRelease(b);  // twice is harmless
}

// A writer refills one half while the renderer plays the other, woken by notifications, as a
// stream does: every rendered sample is one the writer committed whole.
TEST_F(Audio, RefillFromAnotherThreadNeverShowsHalfWrittenData) {
  constexpr uint32_t Half = 256;
  AudioBufferId b = audioCreate({16, 2, 44100}, Half * 2 * 4);
  ASSERT_NE(b, 0u);
  made.push_back(b);
  std::atomic<int> halves[2] = {0, 0};
  AudioNotify n[] = {{0, countFire, &halves[1]}, {Half * 4, countFire, &halves[0]}};
  ASSERT_TRUE(audioSetNotifications(b, n, 2));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int seen[2] = {0, 0};
    int16_t value = 1;
    while (!done.load()) {
      for (int h = 0; h < 2; ++h) {
        if (halves[h].load() == seen[h]) continue;
        seen[h] = halves[h].load();
        uint8_t* p = audioLock(b, h * Half * 4, Half * 4);
        if (!p) continue;
        for (uint32_t i = 0; i < Half * 2; ++i) std::memcpy(p + 2 * i, &value, 2);
        audioUnlock(b);
        ++value;
      }
      std::this_thread::yield();
    }
  });
  audioPlay(b, true);
  for (int round = 0; round < 200; ++round) {
    std::vector<int16_t> out = headlessAudioRender(100);
    // Within one frame both channels come from one committed write.
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << round;
  }
  done.store(true);
  writer.join();
  EXPECT_GT(halves[0].load() + halves[1].load(), 70);
}

}  // namespace
