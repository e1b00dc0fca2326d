// The sound request the engine thread sends to the window thread (CmdSoundRequest carries its
// address): a code and up to six arguments; arguments a code does not use are 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundRequest {
  int32_t code;
  int32_t args[6];
};
static_assert(sizeof(SoundRequest) == 28);
static_assert(offsetof(SoundRequest, args) == 4);

// Request codes.
enum : int32_t {
  SoundFreeSlot = 0,
  SoundLoadWave = 1,
  SoundPlay = 2,
  SoundStop = 3,
  SoundSetVolume = 4,
  SoundGetVolume = 5,
  SoundSetPan = 6,
  SoundGetPan = 7,
  SoundSetFrequency = 8,
  SoundGetFrequency = 9,
  SoundStatus = 10,
  SoundFade = 11,
  SoundLoadPackedWave = 12,
  SoundInit = 13,
  SoundShutDown = 14,
  SoundStreamOpen = 15,
  SoundPcmWave = 16,
  SoundStreamCounters = 17,
};

// Play flags (SoundPlay).
enum : uint32_t {
  SoundPlayLoop = 0x1,
  SoundPlayVolume = 0x2,
  SoundPlayPan = 0x4,
  SoundPlayFrequency = 0x8,
  SoundFrequencyRelative = 0x80000000,
};

constexpr int32_t kWaveSlots = 64;
constexpr int32_t kSlotVoices = 4;
