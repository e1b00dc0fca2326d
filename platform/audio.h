// The audio device: one process-wide software mixer of sound buffers. A buffer holds PCM
// (8-bit unsigned or 16-bit signed, one or two channels, any rate) and is a voice of its own:
// it has a play cursor, a status, a volume, a pan and a frequency. Duplicates share the sample
// memory of their original and keep a cursor and settings of their own. The mixer renders
// 16-bit stereo at 44,100 Hz, adding voices with saturation and resampling by linear
// interpolation; the output device (sdl) or the capture sink (headless) pulls what it renders.
//
// Every function may be called from any thread; one device mutex orders them. Without an open
// device, buffers work the same and nothing is heard: cursors move only when something renders.
#pragma once
#include <cstdint>

using AudioBufferId = uint32_t;  // 0 is no buffer

constexpr uint32_t AudioOutputRate = 44100;
constexpr uint32_t AudioOutputChannels = 2;

// Attenuation in hundredths of a decibel: 0 full, -10000 exact silence; gain 10^(a/2000).
constexpr int32_t AudioVolumeMin = -10000;
constexpr int32_t AudioVolumeMax = 0;
// Pan: negative attenuates the right side, positive the left one, by the volume law.
constexpr int32_t AudioPanLeft = -10000;
constexpr int32_t AudioPanRight = 10000;
// Frequency in hertz; 0 plays at the buffer's own rate.
constexpr uint32_t AudioFrequencyOriginal = 0;
constexpr uint32_t AudioFrequencyMin = 100;
constexpr uint32_t AudioFrequencyMax = 200000;

// Status bits.
constexpr uint32_t AudioStatusPlaying = 0x1;
constexpr uint32_t AudioStatusLooping = 0x4;

// A notification at this offset fires when the buffer stops (at its end or by audioStop).
constexpr uint32_t AudioNotifyStop = 0xFFFFFFFF;

struct AudioFormat {
  uint16_t bitsPerSample;  // 8 (unsigned) or 16 (signed)
  uint16_t channels;       // 1 or 2
  uint32_t rate;           // frames per second, 1..200000
};

// A notification: fire(user) runs when the play cursor crosses the byte offset (or, for
// AudioNotifyStop, when the buffer stops). It runs on the thread that renders or stops, outside
// the device mutex, and must not call the audio device (it signals the waiter and returns).
// Once audioRelease has returned, no notification of that buffer runs any more.
struct AudioNotify {
  uint32_t offset;
  void (*fire)(void* user);
  void* user;
};

// Opens the output device (on the window thread); false when there is none, and the mixer then
// runs silently. audioClose stops the output; buffers stay.
bool audioOpen();
void audioClose();
bool audioIsOpen();

// A silent buffer of byteSize bytes (a whole number of frames); 0 when the format or size is
// not accepted.
AudioBufferId audioCreate(const AudioFormat& format, uint32_t byteSize);
// A new voice sharing the samples of the buffer, stopped at offset 0 with the original's
// volume, pan and frequency; 0 when the buffer does not exist.
AudioBufferId audioDuplicate(AudioBufferId buffer);
// Stops (without the stop notification) and forgets the buffer; its samples go with the last
// voice that shares them.
void audioRelease(AudioBufferId buffer);
bool audioGetFormat(AudioBufferId buffer, AudioFormat* format, uint32_t* byteSize);

// Hands out a staging copy of byteCount bytes from offset (the current samples); writes into it
// reach the buffer at audioUnlock, all at once. One lock at a time on shared samples; null when
// the range is outside the buffer or a lock is already out.
uint8_t* audioLock(AudioBufferId buffer, uint32_t offset, uint32_t byteCount);
bool audioUnlock(AudioBufferId buffer);

bool audioPlay(AudioBufferId buffer, bool looping);
// Stops the buffer where it is and fires its stop notification when it was playing.
bool audioStop(AudioBufferId buffer);
uint32_t audioStatus(AudioBufferId buffer);
// Byte offset of the play cursor; set rounds down to a frame, false outside the buffer.
uint32_t audioPosition(AudioBufferId buffer);
bool audioSetPosition(AudioBufferId buffer, uint32_t offset);

bool audioSetVolume(AudioBufferId buffer, int32_t volume);
int32_t audioVolume(AudioBufferId buffer);
bool audioSetPan(AudioBufferId buffer, int32_t pan);
int32_t audioPan(AudioBufferId buffer);
bool audioSetFrequency(AudioBufferId buffer, uint32_t frequency);
// The frequency in use (the buffer's own rate when set to 0); 0 for no buffer.
uint32_t audioFrequency(AudioBufferId buffer);

// Replaces the buffer's notifications (offsets inside the buffer or AudioNotifyStop); false when
// the buffer is playing or an offset is outside it.
bool audioSetNotifications(AudioBufferId buffer, const AudioNotify* list, uint32_t count);

// Renders frames of 16-bit stereo into out (2 × frames samples), moving every playing cursor
// and firing the notifications crossed. The output device and the capture sink call it.
void audioRender(int16_t* out, uint32_t frames);

// Number of live buffers (duplicates included).
uint32_t audioBufferCount();
