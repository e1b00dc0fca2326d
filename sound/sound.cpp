// Wave slots and voices: play, stop, volume, pan, frequency and fades, served on the window
// thread one request at a time. The slot table has a lock of its own, since loaders on the
// engine thread and stream refills touch it too.
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ground/log.h"
#include "ground/requests.h"
#include "include/sound_request.h"
#include "platform/arena.h"

namespace {

// One voice of a slot. fadeStart and fadeTarget are linear volumes as linearToAttenuation takes
// them. fadeElapsed counts the stepVoiceFades calls made since the fade began, and the fade ends
// once it reaches fadeTicks. looping mirrors this voice's share of loopingVoices.
struct Voice {
  AudioBufferId buffer;
  int32_t fadeStart;
  int32_t fadeTarget;  // also the last volume given at play or fade: the start of the next fade
  int32_t fadeTicks;   // 0: no fade
  int32_t fadeElapsed;
  int32_t looping;
};

// voices[0] holds the loaded buffer and the other voices hold duplicates made by slotAttachBuffer;
// a voice whose buffer is 0 counts as empty.
struct WaveSlot {
  Voice voices[kSlotVoices];
};

WaveSlot waveSlots[kWaveSlots];
// Voices whose looping flag is set; only setLooping changes it, so it stays equal to the flags.
int32_t loopingVoices = 0;
// Voices with fadeTicks above 0; fadeVoice raises it and cancelFade lowers it, which lets
// stepVoiceFades skip the table when it is 0.
int32_t activeFades = 0;
uint32_t initFlags = 0;
bool soundSetUp = false;
// Recursive because locked paths re-enter: soundRequest serves SoundInit into initSound, initSound
// calls freeSound, and slotLoadPcm calls slotAttachBuffer, each taking the lock again.
std::recursive_mutex slotMutex;

bool slotInRange(int32_t slot) { return slot >= 0 && slot < kWaveSlots; }

// Null for a bad slot or voice number and for an empty voice, so request handlers then do nothing
// or answer 0.
Voice* voiceAt(int32_t slot, int32_t voice) {
  if (!slotInRange(slot) || voice < 0 || voice >= kSlotVoices) return nullptr;
  Voice& v = waveSlots[slot].voices[voice];
  return v.buffer ? &v : nullptr;
}

bool sounding(const Voice& v) { return (audioStatus(v.buffer) & (AudioStatusPlaying | AudioStatusLooping)) != 0; }

// The counter moves only on a change of state, so repeated calls with the same value count once.
void setLooping(Voice& v, bool on) {
  if (on && !v.looping) ++loopingVoices;
  if (!on && v.looping) --loopingVoices;
  v.looping = on ? 1 : 0;
}

// Lowers activeFades only when a fade was running, so calling it on an idle voice is harmless.
void cancelFade(Voice& v) {
  if (v.fadeTicks > 0) --activeFades;
  v.fadeTicks = 0;
}

// The caller must pass a slot in range; stopWaveSlot does not check it.
void stopWaveSlot(int32_t slot) {
  for (Voice& v : waveSlots[slot].voices) {
    if (!v.buffer) continue;
    if (sounding(v)) {
      // Silence first, so the stop makes no click, then give the volume back.
      int32_t volume = audioVolume(v.buffer);
      audioSetVolume(v.buffer, AudioVolumeMin);
      audioStop(v.buffer);
      audioSetVolume(v.buffer, volume);
    }
    setLooping(v, false);
    cancelFade(v);
  }
}

// A slot of -1 frees all slots by calling itself for each. Any other number out of range is
// ignored. stopWaveSlot first settles the loop and fade counters, so resetting each voice to
// Voice{} leaves them correct.
void freeWaveSlot(int32_t slot) {
  if (slot == -1) {
    for (int32_t i = 0; i < kWaveSlots; ++i) freeWaveSlot(i);
    return;
  }
  if (!slotInRange(slot)) return;
  stopWaveSlot(slot);
  for (Voice& v : waveSlots[slot].voices) {
    if (v.buffer) {
      audioSetVolume(v.buffer, AudioVolumeMin);
      audioStop(v.buffer);
      audioRelease(v.buffer);
    }
    v = Voice{};
  }
}

// Silencing, stopping and rewinding first lets a voice that is still sounding restart from
// position 0. Without SoundPlayVolume the voice plays at full volume.
void playVoice(AudioBufferId buffer, uint32_t flags, int32_t volume, int32_t pan, uint32_t frequency) {
  audioSetVolume(buffer, AudioVolumeMin);
  audioStop(buffer);
  audioSetPosition(buffer, 0);
  audioSetVolume(buffer, (flags & SoundPlayVolume) ? linearToAttenuation(volume) : AudioVolumeMax);
  if (flags & SoundPlayPan) audioSetPan(buffer, pan);
  if (flags & SoundPlayFrequency) audioSetFrequency(buffer, frequency);
  audioPlay(buffer, (flags & SoundPlayLoop) != 0);
}

// Answers -1 when the slot has no voice 0. The voice chosen is the first one whose status has none
// of its low three bits set; when every voice is busy, voice 0 is cut off and restarted.
int32_t playWaveSlot(int32_t slot, uint32_t flags, int32_t volume, int32_t pan, uint32_t frequency) {
  if (!voiceAt(slot, 0)) return -1;
  Voice* chosen = &waveSlots[slot].voices[0];
  for (Voice& v : waveSlots[slot].voices) {
    if (v.buffer && (audioStatus(v.buffer) & 7) == 0) {
      chosen = &v;
      break;
    }
  }
  if (frequency & SoundFrequencyRelative) {
    // Bits 0-30 are a signed change of the voice's current frequency.
    int32_t change = int32_t(frequency << 1) >> 1;
    frequency = uint32_t(int64_t(audioFrequency(chosen->buffer)) + change);
  }
  playVoice(chosen->buffer, flags, volume, pan, frequency);
  // Recorded as the starting point of the next fadeVoice on this voice.
  chosen->fadeTarget = volume;
  setLooping(*chosen, (flags & SoundPlayLoop) != 0);
  cancelFade(*chosen);
  return 0;
}

// Bit i is set for each voice i that is sounding. For example, voices 0 and 2 give 5. An empty
// slot or a bad number gives 0.
int32_t waveSlotStatus(int32_t slot) {
  if (!slotInRange(slot)) return 0;
  int32_t mask = 0;
  for (int32_t i = 0; i < kSlotVoices; ++i) {
    const Voice& v = waveSlots[slot].voices[i];
    if (v.buffer && sounding(v)) mask |= 1 << i;
  }
  return mask;
}

// A fade's end: the target is set; a target of silence also stops the voice and its loop.
void finishFade(Voice& v) {
  audioSetVolume(v.buffer, linearToAttenuation(v.fadeTarget));
  cancelFade(v);
  if (v.fadeTarget <= AudioVolumeMin) {
    audioStop(v.buffer);
    setLooping(v, false);
  }
}

// The fade starts from the last volume given at play or fade, not from the device volume, so a
// SoundSetVolume made in between does not move its start. A voice that is not sounding is ignored.
// With ticks of 0 or less the target is set at once. Restarting a running fade counts once in
// activeFades.
void fadeVoice(int32_t slot, int32_t voice, int32_t target, int32_t ticks) {
  Voice* v = voiceAt(slot, voice);
  if (!v || !sounding(*v)) return;
  v->fadeStart = v->fadeTarget;
  v->fadeTarget = target;
  v->fadeElapsed = 0;
  if (ticks <= 0) {
    finishFade(*v);
    return;
  }
  if (v->fadeTicks == 0) ++activeFades;
  v->fadeTicks = ticks;
}

// A buffer of the format, filled with byteSize bytes from data when data is given; 0 or -8.
int32_t createPcmBuffer(int32_t bits, int32_t channels, int32_t rate, AudioBufferId* out, const uint8_t* data,
                        uint32_t byteSize) {
  *out = 0;
  AudioBufferId b = 0;
  if ((bits == 8 || bits == 16) && (channels == 1 || channels == 2) && rate > 0)
    b = audioCreate({uint16_t(bits), uint16_t(channels), uint32_t(rate)}, byteSize);
  // Any format other than 8 or 16 bits, 1 or 2 channels and a positive rate is refused with -8, as
  // is a failed creation.
  if (!b) {
    logOut("err:CSBfm(%d", nullptr, 1);
    return -8;
  }
  if (data) {
    uint8_t* p = audioLock(b, 0, byteSize);
    // When the lock fails, the buffer is still handed out, with its contents left as they were.
    if (p) std::copy(data, data + byteSize, p);
    audioUnlock(b);
  }
  *out = b;
  return 0;
}

// Request 16: a slot made from PCM in script memory (an address the arena must hold whole).
int32_t slotLoadPcm(int32_t address, int32_t channels, int32_t rate, int32_t bits, int32_t byteSize, int32_t slot) {
  if (!slotInRange(slot)) return -1;
  // The slot is emptied before the data is checked, so a refused request still leaves the slot
  // free.
  freeWaveSlot(slot);
  const uint8_t* data = static_cast<const uint8_t*>(arenaPtr(uint32_t(address)));
  if (byteSize <= 0 || !address || !arenaContains(data, size_t(byteSize))) {
    logOut("err:CSBfm(%d", nullptr, 1);
    return -8;
  }
  AudioBufferId b = 0;
  int32_t answer = createPcmBuffer(bits, channels, rate, &b, data, uint32_t(byteSize));
  // The slot was just freed, so voice 0 is empty when the buffer is attached.
  if (answer == 0) slotAttachBuffer(slot, b);
  return answer;
}

intptr_t serve(const SoundRequest& r) {
  // a points at the request's integer arguments. Which of them are read depends on the code: a[0]
  // is the slot, and a[1] is the voice where there is one.
  const int32_t* a = r.args;
  switch (r.code) {
    case SoundFreeSlot:
      freeWaveSlot(a[0]);
      return 0;
    case SoundPlay:
      return playWaveSlot(a[0], uint32_t(a[1]), a[2], a[3], uint32_t(a[4]));
    case SoundStop:
      if (slotInRange(a[0])) stopWaveSlot(a[0]);
      return 0;
    case SoundSetVolume:
      if (Voice* v = voiceAt(a[0], a[1])) audioSetVolume(v->buffer, linearToAttenuation(a[2]));
      return 0;
    case SoundGetVolume: {
      Voice* v = voiceAt(a[0], a[1]);
      // Answers the linear volume converted back from the device's attenuation, which is not
      // always the value that was set; see attenuationToLinear.
      return v ? attenuationToLinear(audioVolume(v->buffer)) : 0;
    }
    case SoundSetPan:
      if (Voice* v = voiceAt(a[0], a[1])) audioSetPan(v->buffer, a[2]);
      return 0;
    case SoundGetPan: {
      Voice* v = voiceAt(a[0], a[1]);
      return v ? audioPan(v->buffer) : 0;
    }
    case SoundSetFrequency:
      if (Voice* v = voiceAt(a[0], a[1])) audioSetFrequency(v->buffer, uint32_t(a[2]));
      return 0;
    case SoundGetFrequency: {
      Voice* v = voiceAt(a[0], a[1]);
      return v ? intptr_t(audioFrequency(v->buffer)) : 0;
    }
    case SoundStatus:
      return waveSlotStatus(a[0]);
    case SoundFade:
      fadeVoice(a[0], a[1], a[2], a[3]);
      return 0;
    case SoundInit:
      return initSound(WindowId(uint32_t(a[0])), a[1]);
    case SoundShutDown:
      freeSound();
      return 0;
    case SoundPcmWave:
      return slotLoadPcm(a[0], a[1], a[2], a[3], a[4], a[5]);
    case SoundLoadWave:
    case SoundLoadPackedWave:
    case SoundStreamOpen:
    case SoundStreamCounters:
      return -1;  // the loaders are not part of this build yet
    default:
      return -1;
  }
}

}  // namespace

// For example, -5000 gives int(2500 × log10(0.5)), which is -752 after truncation toward zero.
// Every volume above AudioVolumeMin maps to at least AudioVolumeMin + 1, so only AudioVolumeMin
// and below are silent.
int32_t linearToAttenuation(int32_t volume) {
  if (volume <= AudioVolumeMin) return AudioVolumeMin;
  if (volume >= 0) return AudioVolumeMax;
  int32_t a = int32_t(2500.0 * std::log10((double(volume) + 10000.0) * 0.0001));
  return a < AudioVolumeMin + 1 ? AudioVolumeMin + 1 : a;
}

// The round trip is not exact: -752 gives 10000 × 10^-0.3008, about 5002.65, which rounds to 5003
// and yields -4997 rather than -5000.
int32_t attenuationToLinear(int32_t attenuation) {
  if (attenuation <= AudioVolumeMin) return AudioVolumeMin;
  if (attenuation >= 0) return 0;
  return int32_t(std::lround(10000.0 * std::pow(10.0, attenuation / 2500.0))) - 10000;
}

intptr_t initSound(WindowId, intptr_t flags) {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  if (soundSetUp) freeSound();
  // Without an output device the mixer still runs, silently; set-up never fails for it.
  audioOpen();
  // Clears every slot and both counters; initFlags keeps the flags given.
  for (WaveSlot& s : waveSlots) s = WaveSlot{};
  loopingVoices = 0;
  activeFades = 0;
  initFlags = uint32_t(flags);
  soundSetUp = true;
  return 0;
}

void freeSound() {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  // Before set-up, or after an earlier shutdown, it does nothing.
  if (!soundSetUp) return;
  freeWaveSlot(-1);
  loopingVoices = 0;
  activeFades = 0;
  audioClose();
  soundSetUp = false;
}

// request is the address of a SoundRequest, and 0 answers -1. Before setup has run, every request
// answers 0 unserved, SoundInit among them.
intptr_t soundRequest(intptr_t request) {
  if (!request) return -1;
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  if (!soundSetUp) return 0;
  return serve(*reinterpret_cast<const SoundRequest*>(request));
}

// Each call sets fadeStart + (fadeTarget − fadeStart) × fadeElapsed / fadeTicks in 64 bits. For
// example, going from -10000 to 0 over 10 ticks sets -10000, -9000 … -1000, and the 11th call sets
// the target through finishFade.
int32_t stepVoiceFades() {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  if (activeFades == 0) return 0;
  for (WaveSlot& s : waveSlots) {
    for (Voice& v : s.voices) {
      if (!v.buffer || v.fadeTicks <= 0) continue;
      if (v.fadeElapsed < v.fadeTicks) {
        int64_t volume = v.fadeStart + int64_t(v.fadeTarget - int64_t(v.fadeStart)) * v.fadeElapsed / v.fadeTicks;
        audioSetVolume(v.buffer, linearToAttenuation(int32_t(volume)));
        ++v.fadeElapsed;
      } else {
        finishFade(v);
      }
    }
  }
  return activeFades;
}

bool soundFadesPending() {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  return activeFades > 0;
}

// Refuses a buffer of 0 and a slot whose voice 0 is already taken. A duplicate of 0 leaves its
// voice empty as far as voiceAt is concerned.
bool slotAttachBuffer(int32_t slot, AudioBufferId buffer) {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  if (!slotInRange(slot) || !buffer || waveSlots[slot].voices[0].buffer) return false;
  waveSlots[slot].voices[0].buffer = buffer;
  for (int32_t i = 1; i < kSlotVoices; ++i) waveSlots[slot].voices[i].buffer = audioDuplicate(buffer);
  return true;
}

AudioBufferId slotVoiceBuffer(int32_t slot, int32_t voice) {
  std::lock_guard<std::recursive_mutex> lock(slotMutex);
  Voice* v = voiceAt(slot, voice);
  return v ? v->buffer : 0;
}

// Sends the window the CmdSoundInit command with -1 as its argument.
void freeSoundRun(WindowId window) { msgSend(window, MsgCommand, CmdSoundInit, -1); }
