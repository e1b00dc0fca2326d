// The software mixer behind audio.h: a table of voices over shared sample records, rendered
// into 16-bit stereo at 44,100 Hz. Cursors are 32.32 fixed point in frames of the source, so
// a source at the output rate plays sample for sample and every result is reproducible.
#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/backend_internal.h"

namespace {

// Cap on a buffer's byte size, checked in audioCreate; because of it, a byte count or a frame
// times frameBytes always fits in 32 bits (see audioPosition and audioGetFormat).
constexpr uint32_t MaxBufferBytes = 1u << 30;
// 65536 is unity gain: a sample times a gain, shifted right by 16, comes back at the same level.
constexpr int32_t GainOne = 65536;  // gains are Q16

// Sample memory shared through shared_ptr by a buffer and its duplicates, so the lock state below
// is per sample memory and not per voice.
struct Samples {
  AudioFormat format{};
  uint32_t frameBytes = 0;
  uint32_t frames = 0;
  // Raw PCM as created: bytes.size() is frames * frameBytes.
  std::vector<uint8_t> bytes;
  // The lock handed out: a staging copy of [lockOffset, lockOffset + staging.size()).
  bool locked = false;
  uint32_t lockOffset = 0;
  std::vector<uint8_t> staging;
};

// One playing cursor over shared samples. The position is frame (integer part) plus fraction (low
// 32 bits of a 32.32 value), and gainLeft and gainRight are derived from volume and pan by
// updateGains.
struct Voice {
  std::shared_ptr<Samples> samples;
  uint32_t frame = 0;
  uint32_t fraction = 0;
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  int32_t pan = 0;
  // 0 means the samples' own rate, which rateOf substitutes.
  uint32_t frequency = 0;
  // GainOne matches volume 0 and pan 0, since gainOf(0) is GainOne.
  int32_t gainLeft = GainOne;
  int32_t gainRight = GainOne;
  std::vector<AudioNotify> notify;
};

// A callback gathered under the device mutex and run later by deliver.
struct Fired {
  void (*fire)(void*);
  void* user;
};

// The device mutex guards the voice table and every record in it. Notifications are collected
// under it and run after it is released, with the delivery mutex still held: audioRelease takes
// the delivery mutex first, so no notification of a released buffer runs after it returns.
std::mutex deviceMutex;
std::mutex deliveryMutex;
// Slot i holds id i + 1. Released slots become null and are reused, so an id can come back for a
// new buffer.
std::vector<std::unique_ptr<Voice>> voices;  // id - 1; null when free
std::atomic<bool> deviceOpen{false};

// Returns null for id 0, for ids past the table and for released slots.
Voice* voiceOf(AudioBufferId id) {
  if (id == 0 || id > voices.size()) return nullptr;
  return voices[id - 1].get();
}

// Reuses the lowest free slot first. With slots [A, null, C], the new voice gets id 2.
AudioBufferId addVoice(std::unique_ptr<Voice> v) {
  for (size_t i = 0; i < voices.size(); ++i) {
    if (!voices[i]) {
      voices[i] = std::move(v);
      return AudioBufferId(i + 1);
    }
  }
  voices.push_back(std::move(v));
  return AudioBufferId(voices.size());
}

// Gain of an attenuation in hundredths of a decibel: 10^(a/2000), exactly 0 at -10000.
int32_t gainOf(int32_t attenuation) {
  // Anything at or below the minimum is exact silence. This also catches volume plus pan sums that
  // go below -10000.
  if (attenuation <= AudioVolumeMin) return 0;
  if (attenuation >= 0) return GainOne;
  // Worked value: -2000 gives 65536 * 0.1 = 6553.6, rounded to 6554.
  return int32_t(std::lround(GainOne * std::pow(10.0, attenuation / 2000.0)));
}

// Pan attenuates the far side by the same law; the two attenuations add.
void updateGains(Voice& v) {
  // A positive pan attenuates only the left side. With volume -1000 and pan 2000, left uses
  // gainOf(-3000) and right uses gainOf(-1000).
  v.gainLeft = gainOf(v.volume - std::max(v.pan, 0));
  v.gainRight = gainOf(v.volume + std::min(v.pan, 0));
}

// A mono source feeds both output channels from channel 0. memcpy reads a 16-bit sample without
// requiring alignment.
int32_t sampleAt(const Samples& s, uint32_t frame, uint32_t channel) {
  if (s.format.channels == 1) channel = 0;
  const uint8_t* p = s.bytes.data() + size_t(frame) * s.frameBytes;
  // Unsigned 8-bit is centred on 128 and scaled to the 16-bit range: 0x80 gives 0, 0 gives -32768
  // and 0xFF gives 32512.
  if (s.format.bitsPerSample == 8) return (int32_t(p[channel]) - 128) * 256;
  int16_t v;
  std::memcpy(&v, p + channel * 2, 2);
  return v;
}

uint32_t rateOf(const Voice& v) { return v.frequency ? v.frequency : v.samples->format.rate; }

void collectStop(Voice& v, std::vector<Fired>& fired) {
  for (const AudioNotify& n : v.notify)
    if (n.offset == AudioNotifyStop) fired.push_back({n.fire, n.user});
}

// The cursor moved from frame `from` onto frame `to` (to <= frames): the notifications whose
// frame lies in (from, to] fire; an offset 0 counts as the end of the buffer (the wrap), and
// only when the buffer loops.
void collectCrossed(Voice& v, uint32_t from, uint32_t to, std::vector<Fired>& fired) {
  const Samples& s = *v.samples;
  for (const AudioNotify& n : v.notify) {
    if (n.offset == AudioNotifyStop) continue;
    // A notification offset rounds down to its frame. For 16-bit stereo (4 bytes per frame),
    // offset 1000 is frame 250.
    uint32_t at = n.offset / s.frameBytes;
    if (at == 0) {
      if (!v.looping) continue;
      at = s.frames;
    }
    if (from < at && at <= to) fired.push_back({n.fire, n.user});
  }
}

void mixVoice(Voice& v, int32_t* acc, uint32_t frames, std::vector<Fired>& fired) {
  const Samples& s = *v.samples;
  // Cursor advance per output frame in 32.32. A 22050 Hz source gives 1 << 31 (half a frame), and
  // a 44100 Hz source gives exactly 1 << 32.
  const uint64_t step = (uint64_t(rateOf(v)) << 32) / AudioOutputRate;
  for (uint32_t i = 0; i < frames && v.playing; ++i) {
    // Neighbour for interpolation. On the last frame it is frame 0 when looping; otherwise it is
    // the last frame itself, so the tail stays flat.
    uint32_t next = v.frame + 1 < s.frames ? v.frame + 1 : (v.looping ? 0 : v.frame);
    for (uint32_t c = 0; c < 2; ++c) {
      int64_t a = sampleAt(s, v.frame, c);
      int64_t b = sampleAt(s, next, c);
      // Linear interpolation by fraction / 2^32. With a = 0, b = 1000 and fraction 1 << 31, this
      // gives 500.
      int64_t x = a + (((b - a) * int64_t(v.fraction)) >> 32);
      // Gains are applied in Q16. Voices add into 32-bit accumulators, and saturation happens only
      // when audioRender writes out.
      acc[2 * i + c] += int32_t((x * (c == 0 ? v.gainLeft : v.gainRight)) >> 16);
    }
    uint64_t pos = ((uint64_t(v.frame) << 32) | v.fraction) + step;
    uint64_t to = pos >> 32;
    v.fraction = uint32_t(pos);
    uint32_t from = v.frame;
    // Up to 200000 / 44100 frames per step means a short looping buffer can wrap more than once in
    // one step. Each wrap fires the notifications up to the end, including offset 0, and restarts
    // from frame 0. Example: 10 frames at frame 9 with step 1 << 32 gives to = 10, fires the end
    // notifications, then frame 0.
    while (to >= s.frames) {
      if (!v.looping) {
        // A non-looping buffer reaching its end rewinds to frame 0 and stops, firing the crossed
        // notifications and then its stop notifications. The remaining output frames get nothing
        // from this voice.
        collectCrossed(v, from, s.frames - 1, fired);
        v.playing = false;
        v.frame = 0;
        v.fraction = 0;
        collectStop(v, fired);
        break;
      }
      collectCrossed(v, from, s.frames, fired);
      from = 0;
      to -= s.frames;
    }
    if (!v.playing) break;
    collectCrossed(v, from, uint32_t(to), fired);
    v.frame = uint32_t(to);
  }
}

void deliver(const std::vector<Fired>& fired) {
  for (const Fired& f : fired)
    if (f.fire) f.fire(f.user);
}

}  // namespace

// The call to backend() may itself choose the backend.
bool audioOpen() {
  if (deviceOpen.load()) return true;
  Backend& b = backend();
  if (!b.audio || !b.audio->open()) return false;
  deviceOpen.store(true);
  return true;
}

void audioClose() {
  // exchange makes only the call that finds the device open close the backend output.
  if (!deviceOpen.exchange(false)) return;
  backend().audio->close();
}

bool audioIsOpen() { return deviceOpen.load(); }

AudioBufferId audioCreate(const AudioFormat& format, uint32_t byteSize) {
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return 0;
  if (format.channels != 1 && format.channels != 2) return 0;
  if (format.rate == 0 || format.rate > AudioFrequencyMax) return 0;
  // 1, 2 or 4 bytes. A 16-bit stereo buffer of 1002 bytes is refused because 1002 % 4 is 2.
  uint32_t frameBytes = uint32_t(format.bitsPerSample / 8) * format.channels;
  if (byteSize == 0 || byteSize > MaxBufferBytes || byteSize % frameBytes) return 0;
  auto s = std::make_shared<Samples>();
  s->format = format;
  s->frameBytes = frameBytes;
  s->frames = byteSize / frameBytes;
  // Silence is 0x80 for unsigned 8-bit and 0 for signed 16-bit.
  s->bytes.assign(byteSize, format.bitsPerSample == 8 ? 0x80 : 0);
  auto v = std::make_unique<Voice>();
  v->samples = std::move(s);
  std::lock_guard<std::mutex> lock(deviceMutex);
  return addVoice(std::move(v));
}

AudioBufferId audioDuplicate(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return 0;
  auto d = std::make_unique<Voice>();
  // Only samples, volume, pan and frequency are carried over; cursor, play state and notifications
  // start empty. Gains are then recomputed from the copied settings.
  d->samples = v->samples;
  d->volume = v->volume;
  d->pan = v->pan;
  d->frequency = v->frequency;
  updateGains(*d);
  return addVoice(std::move(d));
}

void audioRelease(AudioBufferId buffer) {
  std::unique_ptr<Voice> gone;
  {
    // The delivery mutex comes first, as in audioStop and audioRender. A delivery in progress
    // therefore finishes before the slot is emptied.
    std::lock_guard<std::mutex> delivery(deliveryMutex);
    std::lock_guard<std::mutex> lock(deviceMutex);
    if (!voiceOf(buffer)) return;
    // Moving the voice out lets its destructor, and possibly the samples', run after both mutexes
    // are released. Trailing empty slots are then trimmed, while holes inside the table stay for
    // addVoice.
    gone = std::move(voices[buffer - 1]);
    while (!voices.empty() && !voices.back()) voices.pop_back();
  }
  // The samples (when this was their last voice) are freed here, outside the mutexes.
}

bool audioGetFormat(AudioBufferId buffer, AudioFormat* format, uint32_t* byteSize) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return false;
  if (format) *format = v->samples->format;
  if (byteSize) *byteSize = uint32_t(v->samples->bytes.size());
  return true;
}

uint8_t* audioLock(AudioBufferId buffer, uint32_t offset, uint32_t byteCount) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return nullptr;
  Samples& s = *v->samples;
  // The 64-bit sum keeps offset + byteCount from wrapping. The lock flag lives on the shared
  // samples, so a duplicate is refused while the original holds a lock.
  if (s.locked || byteCount == 0 || uint64_t(offset) + byteCount > s.bytes.size()) return nullptr;
  s.locked = true;
  s.lockOffset = offset;
  // The mixer keeps reading the old bytes until audioUnlock copies the staging back.
  s.staging.assign(s.bytes.begin() + offset, s.bytes.begin() + offset + byteCount);
  return s.staging.data();
}

bool audioUnlock(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  // The flag is checked on the shared samples, so unlocking through any voice sharing them commits
  // the staging copy.
  if (!v || !v->samples->locked) return false;
  Samples& s = *v->samples;
  std::copy(s.staging.begin(), s.staging.end(), s.bytes.begin() + s.lockOffset);
  s.locked = false;
  s.staging.clear();
  // Releases the staging memory, not just its contents.
  s.staging.shrink_to_fit();
  return true;
}

bool audioPlay(AudioBufferId buffer, bool looping) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return false;
  // Playback resumes from the current cursor; playing an already playing buffer only changes
  // looping.
  v->playing = true;
  v->looping = looping;
  return true;
}

bool audioStop(AudioBufferId buffer) {
  std::vector<Fired> fired;
  std::lock_guard<std::mutex> delivery(deliveryMutex);
  {
    std::lock_guard<std::mutex> lock(deviceMutex);
    Voice* v = voiceOf(buffer);
    if (!v) return false;
    // Stop notifications fire only for a playing buffer, and the cursor stays where it was.
    if (v->playing) collectStop(*v, fired);
    v->playing = false;
    v->looping = false;
  }
  deliver(fired);
  return true;
}

uint32_t audioStatus(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v || !v->playing) return 0;
  return AudioStatusPlaying | (v->looping ? AudioStatusLooping : 0);
}

uint32_t audioPosition(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  // The fraction is dropped, so the position is always a whole frame in bytes.
  return v ? v->frame * v->samples->frameBytes : 0;
}

bool audioSetPosition(AudioBufferId buffer, uint32_t offset) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v || offset >= v->samples->bytes.size()) return false;
  // Rounds down: offset 7 with 4-byte frames becomes frame 1, and audioPosition then reads 4.
  v->frame = offset / v->samples->frameBytes;
  v->fraction = 0;
  return true;
}

bool audioSetVolume(AudioBufferId buffer, int32_t volume) {
  if (volume < AudioVolumeMin || volume > AudioVolumeMax) return false;
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return false;
  v->volume = volume;
  updateGains(*v);
  return true;
}

int32_t audioVolume(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  return v ? v->volume : 0;
}

bool audioSetPan(AudioBufferId buffer, int32_t pan) {
  if (pan < AudioPanLeft || pan > AudioPanRight) return false;
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return false;
  v->pan = pan;
  updateGains(*v);
  return true;
}

int32_t audioPan(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  return v ? v->pan : 0;
}

bool audioSetFrequency(AudioBufferId buffer, uint32_t frequency) {
  if (frequency != AudioFrequencyOriginal && (frequency < AudioFrequencyMin || frequency > AudioFrequencyMax))
    return false;
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  if (!v) return false;
  // Takes effect at the next render, since mixVoice computes the step once per call.
  v->frequency = frequency;
  return true;
}

uint32_t audioFrequency(AudioBufferId buffer) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  return v ? rateOf(*v) : 0;
}

bool audioSetNotifications(AudioBufferId buffer, const AudioNotify* list, uint32_t count) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  Voice* v = voiceOf(buffer);
  // The list is refused while playing, so it never changes during a mix. count 0 clears it, while
  // a non-zero count with no list fails.
  if (!v || v->playing || (count && !list)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (list[i].offset != AudioNotifyStop && list[i].offset >= v->samples->bytes.size()) return false;
  v->notify.assign(list, list + count);
  return true;
}

void audioRender(int16_t* out, uint32_t frames) {
  // One 32-bit accumulator per output sample (2 × frames), summing every playing voice before
  // clamping.
  std::vector<int32_t> acc(size_t(frames) * 2, 0);
  std::vector<Fired> fired;
  std::lock_guard<std::mutex> delivery(deliveryMutex);
  {
    std::lock_guard<std::mutex> lock(deviceMutex);
    for (auto& v : voices)
      if (v && v->playing) mixVoice(*v, acc.data(), frames, fired);
  }
  // Saturates the sum to the int16 range; out must hold 2 × frames samples.
  for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
  // Runs after the device mutex is released and with the delivery mutex still held, in table order
  // of the voices.
  deliver(fired);
}

uint32_t audioBufferCount() {
  std::lock_guard<std::mutex> lock(deviceMutex);
  uint32_t n = 0;
  for (auto& v : voices) n += v ? 1 : 0;
  return n;
}
