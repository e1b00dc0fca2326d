// Wave slots and voices through the requests the window thread serves, heard through the
// headless capture sink.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <vector>

#include "include/sound_request.h"
#include "platform/arena.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "sound/sound.h"

namespace {

// Packs the code and five arguments into a SoundRequest whose sixth argument is 0, then passes the
// request's address as an intptr_t and returns soundRequest's answer unchanged.
intptr_t request(int32_t code, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0) {
  SoundRequest r{code, {a0, a1, a2, a3, a4, 0}};
  return soundRequest(reinterpret_cast<intptr_t>(&r));
}

// Every test starts from a reset headless platform and a fresh initSound; TearDown then checks
// that freeSound released every audio buffer the slots held and left no fade pending.
class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    ASSERT_EQ(initSound(0, 0), 0);
  }
  void TearDown() override {
    freeSound();
    EXPECT_EQ(audioBufferCount(), 0u) << "every voice's buffer was released";
    EXPECT_FALSE(soundFadesPending());
  }
  // Loads a 16-bit mono sound of `frames` frames at 44,100 Hz holding `level` into the slot.
  void load(int32_t slot, uint32_t frames, int16_t level) {
    // Each 16-bit mono frame is two bytes, so 1000 frames need a 2000-byte buffer.
    AudioBufferId b = audioCreate({16, 1, 44100}, frames * 2);
    ASSERT_NE(b, 0u);
    uint8_t* p = audioLock(b, 0, frames * 2);
    ASSERT_NE(p, nullptr);
    // memcpy writes each sample without assuming the locked pointer is aligned for int16_t.
    for (uint32_t i = 0; i < frames; ++i) std::memcpy(p + 2 * i, &level, 2);
    audioUnlock(b);
    ASSERT_TRUE(slotAttachBuffer(slot, b));
  }
};

// Linear values of 0 and above give 0, and values of -10000 and below give -10000; between those,
// -5000 gives -752.
TEST(SoundVolume, LinearVolumeAndAttenuationConvertBothWays) {
  struct Case {
    int32_t linear, attenuation;
  } cases[] = {{0, 0}, {-1, 0}, {-5000, -752}, {-9000, -2500}, {-9999, -9999}, {-10000, -10000}, {-20000, -10000},
               {5, 0}};
  for (const Case& c : cases) EXPECT_EQ(linearToAttenuation(c.linear), c.attenuation) << c.linear;
  // A set followed by a get gives the value set, within the rounding of whole hundredths of a dB.
  for (int32_t v : {0, -100, -1000, -5000, -8000, -9000, -9500, -10000})
    EXPECT_NEAR(attenuationToLinear(linearToAttenuation(v)), v, 10) << v;
}

// Positions are in bytes, two per frame. Voice 0 has heard four renders of 10 frames plus one more
// frame, 41 frames or 82 bytes. Voice 3 has heard 10 + 1 frames, or 22 bytes. The status is 0xF,
// one bit for each of the four sounding voices.
TEST_F(Slots, PlaysUseFreeVoicesThenRestartVoiceZero) {
  load(3, 1000, 1000);
  AudioBufferId spare = audioCreate({8, 1, 8000}, 1);
  EXPECT_FALSE(slotAttachBuffer(3, spare)) << "a slot in use takes no second sound";
  audioRelease(spare);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(request(SoundPlay, 3), 0);
    headlessAudioRender(10);
  }
  EXPECT_EQ(request(SoundStatus, 3), 0xF);
  // Four voices sound at once: the mix is four times the level.
  EXPECT_EQ(headlessAudioRender(1)[0], 4000);
  for (int v = 0; v < 4; ++v) positions.push_back(audioPosition(slotVoiceBuffer(3, v)));
  EXPECT_EQ(positions, (std::vector<uint32_t>{82, 62, 42, 22}));
  // With all four voices busy, the play rewinds voice 0 to byte 0, and voice 1 keeps its 62.
  ASSERT_EQ(request(SoundPlay, 3), 0);
  EXPECT_EQ(audioPosition(slotVoiceBuffer(3, 0)), 0u) << "the fifth play restarts voice 0";
  EXPECT_EQ(audioPosition(slotVoiceBuffer(3, 1)), 62u);
  ASSERT_EQ(request(SoundStop, 3), 0);
  EXPECT_EQ(request(SoundStatus, 3), 0);
  // The capture holds two samples per frame, so four silent frames are eight zeros.
  std::vector<int16_t> out = headlessAudioRender(4);
  EXPECT_EQ(out, std::vector<int16_t>(8, 0));
}

TEST_F(Slots, PlayFlagsApplyVolumePanAndFrequency) {
  load(0, 44100, 8000);
  // Pan and frequency first, then a play that gives neither keeps them.
  ASSERT_EQ(request(SoundSetPan, 0, 0, 1200), 0);
  ASSERT_EQ(request(SoundSetFrequency, 0, 0, 22050), 0);
  // The arguments are slot, flags, volume, pan and frequency. Without the pan and frequency flags,
  // the 1200 and 22050 set earlier stay in force.
  ASSERT_EQ(request(SoundPlay, 0, SoundPlayLoop | SoundPlayVolume, -5000, 0, 0), 0);
  AudioBufferId v0 = slotVoiceBuffer(0, 0);
  EXPECT_EQ(audioVolume(v0), -752);
  EXPECT_EQ(request(SoundGetPan, 0, 0), 1200);
  EXPECT_EQ(request(SoundGetFrequency, 0, 0), 22050);
  EXPECT_EQ(audioStatus(v0), AudioStatusPlaying | AudioStatusLooping);
  // Voice 1 with a relative frequency: +100 Hz on its own rate; voice 0 still sounds.
  ASSERT_EQ(request(SoundPlay, 0, SoundPlayPan | SoundPlayFrequency, 0, -300, int32_t(SoundFrequencyRelative | 100)), 0);
  EXPECT_EQ(request(SoundGetFrequency, 0, 1), 44200);
  EXPECT_EQ(request(SoundGetPan, 0, 1), -300);
  EXPECT_EQ(audioVolume(slotVoiceBuffer(0, 1)), 0) << "no volume flag: full volume";
  // The bits below the relative flag read as a 31-bit signed number, so 0x7FFFFF9C is -100 and the
  // frequency becomes 44000.
  ASSERT_EQ(request(SoundPlay, 0, SoundPlayFrequency, 0, 0, int32_t(SoundFrequencyRelative | 0x7FFFFF9C)), 0);
  EXPECT_EQ(request(SoundGetFrequency, 0, 2), 44000) << "a relative change of -100";
  // Volume requests convert both ways.
  ASSERT_EQ(request(SoundSetVolume, 0, 1, -9000), 0);
  EXPECT_EQ(audioVolume(slotVoiceBuffer(0, 1)), -2500);
  EXPECT_EQ(request(SoundGetVolume, 0, 1), -9000);
  // A stop silences the voices and gives their volumes back.
  ASSERT_EQ(request(SoundStop, 0), 0);
  EXPECT_EQ(audioVolume(v0), -752);
  EXPECT_EQ(request(SoundStatus, 0), 0);
}

// The fade arguments are slot 5, voice 0, target -10000 and 10 steps, so each step is -1000. Tick
// k sets 0 + (k - 1) * -1000, and tick 11 sets the target.
TEST_F(Slots, FadeToSilenceStepsThenStopsTheVoice) {
  load(5, 44100, 10000);
  ASSERT_EQ(request(SoundPlay, 5, SoundPlayLoop), 0);
  ASSERT_EQ(request(SoundFade, 5, 0, -10000, 10), 0);
  EXPECT_TRUE(soundFadesPending());
  AudioBufferId v = slotVoiceBuffer(5, 0);
  std::vector<int32_t> volumes;
  int ticks = 0;
  // The 20-tick bound turns a fade that never ends into a failed count instead of a hang.
  while (soundFadesPending() && ticks < 20) {
    int32_t left = stepVoiceFades();
    ++ticks;
    volumes.push_back(audioVolume(v));
    if (left == 0) break;
  }
  EXPECT_EQ(ticks, 11) << "ten intermediate volumes and the target on the eleventh tick";
  std::vector<int32_t> want;
  for (int e = 0; e < 10; ++e) want.push_back(linearToAttenuation(-1000 * e));
  want.push_back(-10000);
  EXPECT_EQ(volumes, want);
  EXPECT_EQ(request(SoundStatus, 5), 0) << "a fade to silence stops the voice";
  EXPECT_EQ(headlessAudioRender(2), std::vector<int16_t>(4, 0));
}

TEST_F(Slots, FadeRunsWithoutAnyLoopingVoice) {
  load(1, 44100, 10000);
  ASSERT_EQ(request(SoundPlay, 1, SoundPlayVolume, -1000), 0);
  ASSERT_EQ(request(SoundFade, 1, 0, -3000, 2), 0);
  // From -1000 toward -3000 in 2 steps, ticks 1 and 2 give -1000 and -2000. Tick 3 reaches -3000
  // and returns 0, the number of fades still running.
  EXPECT_EQ(stepVoiceFades(), 1);
  EXPECT_EQ(audioVolume(slotVoiceBuffer(1, 0)), linearToAttenuation(-1000));
  EXPECT_EQ(stepVoiceFades(), 1);
  EXPECT_EQ(audioVolume(slotVoiceBuffer(1, 0)), linearToAttenuation(-2000));
  EXPECT_EQ(stepVoiceFades(), 0);
  EXPECT_EQ(audioVolume(slotVoiceBuffer(1, 0)), linearToAttenuation(-3000));
  EXPECT_EQ(request(SoundStatus, 1), 1) << "a fade to a volume above silence leaves the voice playing";
  // A fade on a voice that does not sound does nothing; a new play cancels a running fade.
  ASSERT_EQ(request(SoundFade, 1, 2, -10000, 5), 0);
  EXPECT_FALSE(soundFadesPending());
  ASSERT_EQ(request(SoundFade, 1, 0, -10000, 5), 0);
  EXPECT_TRUE(soundFadesPending());
  // Freeing the slot drops the fade it held.
  ASSERT_EQ(request(SoundFreeSlot, 1), 0);
  EXPECT_FALSE(soundFadesPending());
}

// Slots run 0 to 63 and voices 0 to 3. A bad play or an unknown code answers -1, while bad
// getters, stop and fade answer 0. Voice 3 reports the sound's 44100 Hz even though it never
// played.
TEST_F(Slots, OutOfRangeNumbersAndUnknownCodes) {
  load(63, 100, 1);
  struct Case {
    int32_t code, a0, a1;
    intptr_t answer;
  } cases[] = {
      {SoundPlay, 64, 0, -1},      {SoundPlay, -1, 0, -1},         {SoundPlay, 62, 0, -1},  // empty slot
      {SoundGetPan, 63, 4, 0},     {SoundGetFrequency, 63, -1, 0}, {SoundGetVolume, 64, 0, 0},
      {SoundStatus, 64, 0, 0},     {SoundStop, 99, 0, 0},          {SoundFade, 63, 7, 0},
      {18, 0, 0, -1},              {-1, 0, 0, -1},                 {SoundGetFrequency, 63, 3, 44100},
  };
  for (const Case& c : cases) EXPECT_EQ(request(c.code, c.a0, c.a1), c.answer) << c.code << " " << c.a0 << " " << c.a1;
  // One loaded slot holds four voice buffers.
  EXPECT_EQ(audioBufferCount(), 4u);
  // Slot -1 frees every slot, so the count drops to 0.
  ASSERT_EQ(request(SoundFreeSlot, -1), 0);
  EXPECT_EQ(audioBufferCount(), 0u);
  EXPECT_EQ(request(SoundPlay, 63), -1);
  // Shut down, every request answers 0 until the next set-up.
  ASSERT_EQ(request(SoundShutDown), 0);
  EXPECT_EQ(request(SoundPlay, 63), 0);
  EXPECT_EQ(request(18), 0);
}

// The PcmWave arguments are the arena address, channels, rate, bits, the size in bytes and the
// slot.
TEST_F(Slots, PcmFromScriptMemoryBecomesASlotOfFourVoices) {
  ASSERT_TRUE(arenaInit());
  auto* pcm = static_cast<uint8_t*>(arenaAlloc(8));
  ASSERT_NE(pcm, nullptr);
  const int16_t samples[4] = {100, -200, 300, -400};  // two stereo frames
  std::memcpy(pcm, samples, 8);
  int32_t at = int32_t(arenaAddr(pcm));
  SoundRequest r{SoundPcmWave, {at, 2, 44100, 16, 8, 7}};
  ASSERT_EQ(soundRequest(reinterpret_cast<intptr_t>(&r)), 0);
  for (int v = 0; v < 4; ++v) EXPECT_NE(slotVoiceBuffer(7, v), 0u) << v;
  ASSERT_EQ(request(SoundPlay, 7), 0);
  // Eight bytes of 16-bit stereo are two frames, and the third rendered frame is silence.
  EXPECT_EQ(headlessAudioRender(3), (std::vector<int16_t>{100, -200, 300, -400, 0, 0}));
  // Bad requests answer -8 and leave the slot empty; a second load replaces the first.
  struct Case {
    int32_t address, channels, rate, bits, size;
  } bad[] = {
      {at, 3, 44100, 16, 8}, {at, 2, 0, 16, 8}, {at, 2, 44100, 12, 8}, {at, 2, 44100, 16, 6},
      {at, 2, 44100, 16, 12},  // past the end of the block
      {at + 4, 2, 44100, 16, 8}, {0, 2, 44100, 16, 8}, {at, 2, 44100, 16, 0}, {0x1000, 1, 8000, 8, 1},
  };
  for (const Case& c : bad) {
    SoundRequest b{SoundPcmWave, {c.address, c.channels, c.rate, c.bits, c.size, 8}};
    EXPECT_EQ(soundRequest(reinterpret_cast<intptr_t>(&b)), -8) << c.channels << " " << c.rate << " " << c.bits << " "
                                                                 << c.size;
    EXPECT_EQ(slotVoiceBuffer(8, 0), 0u);
  }
  // The same 8 bytes as mono are four frames. Each mono sample reaches both output channels, and
  // the reload replaces the slot's buffers, so the count stays 4.
  r.args[1] = 1;  // now four mono frames
  ASSERT_EQ(soundRequest(reinterpret_cast<intptr_t>(&r)), 0);
  EXPECT_EQ(audioBufferCount(), 4u);
  ASSERT_EQ(request(SoundPlay, 7), 0);
  EXPECT_EQ(headlessAudioRender(2), (std::vector<int16_t>{100, 100, -200, -200}));
  // Slot 64 is past the last slot and answers -1.
  r.args[5] = 64;
  EXPECT_EQ(soundRequest(reinterpret_cast<intptr_t>(&r)), -1) << "slot out of range";
  arenaFree(pcm);
}

}  // namespace
