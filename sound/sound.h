// The sound system as the window thread serves it: 64 wave slots of up to four voices each on
// the audio device. Voice 0 holds the buffer a sound was loaded into, voices 1-3 duplicates of
// it, so a slot can sound four times at once.
#pragma once
#include <cstdint>

#include "platform/audio.h"
#include "platform/window.h"

// Sets sound up (shutting an earlier set-up down first). Without an audio output the mixer runs
// silently; the answer is 0.
intptr_t initSound(WindowId window, intptr_t flags);
// Frees every slot.
void freeSound();
// Serves one sound request (the address of its SoundRequest); the answer of the request.
intptr_t soundRequest(intptr_t request);
// Called by the 100 ms poll timer: steps every fade; answers the number still running.
int32_t stepVoiceFades();
// True while a fade runs (the poll timer is needed).
bool soundFadesPending();

// Linear volume (-10000..0) to attenuation in hundredths of a decibel, and back.
int32_t linearToAttenuation(int32_t volume);
int32_t attenuationToLinear(int32_t attenuation);

// Puts a loaded buffer into an empty slot as voice 0 and makes voices 1-3 from it (the loaders'
// last step). False when the slot number is out of range or the slot is in use.
bool slotAttachBuffer(int32_t slot, AudioBufferId buffer);
// The buffer of a voice, 0 when none (tests and the loaders).
AudioBufferId slotVoiceBuffer(int32_t slot, int32_t voice);

// The sound system's part of an engine run, on the engine thread: at the run's end the window
// thread is asked to stop every voice and release the device.
void freeSoundRun(WindowId window);
