// Eight Mersenne Twister (MT19937) generators, numbered 0 to 7, shared by the whole process.
// Their state survives engine restarts.
#pragma once
#include <cstdint>

constexpr int kRandomGenerators = 8;
constexpr int kMtWords = 624;

struct RandomGenerator {
  uint32_t index;               // next output to hand out; kMtWords when a refill is due
  uint32_t state[kMtWords];
  uint32_t spare;               // copy of state[0] after a twist
  uint32_t output[kMtWords];    // tempered outputs of the last refill
  uint32_t seeded;
};

extern RandomGenerator randomGenerators[kRandomGenerators];

// Seeds with the linear congruential fill of the 1998 reference code, then refills.
void seedGenerator(int n, uint32_t seed);
// Twists all state words and tempers them into the outputs.
void refillGenerator(int n);
// Next output; an instance used before any seeding is seeded with 4357 + n first.
// An instance number outside 0..7 gives 0 and changes nothing.
uint32_t nextRandom(int n);
