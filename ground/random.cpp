/*
 * Eight MT19937 generators in one static array, refilled in blocks. refillGenerator twists all 624
 * state words and tempers them into output, and nextRandom hands those out by index until it
 * reaches kMtWords. Each generator starts with index kMtWords and seeded 0, so its first use seeds
 * it with the default seed plus n.
 */
#include "ground/random.h"

namespace {

constexpr int kMtMiddle = 397;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kDefaultSeed = 4357;

bool validInstance(int n) { return n >= 0 && n < kRandomGenerators; }

// Joins the top bit of a with the low 31 bits of b, shifts it right, and XORs in far, plus kMatrix
// when the joined word is odd.
uint32_t twistWord(uint32_t a, uint32_t b, uint32_t far) {
  uint32_t y = (a & kUpperMask) | (b & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);
}

constexpr RandomGenerator freshGenerator() {
  RandomGenerator g{};
  g.index = kMtWords;
  return g;
}

}  // namespace

RandomGenerator randomGenerators[kRandomGenerators] = {
    freshGenerator(), freshGenerator(), freshGenerator(), freshGenerator(),
    freshGenerator(), freshGenerator(), freshGenerator(), freshGenerator(),
};

void seedGenerator(int n, uint32_t seed) {
  if (!validInstance(n)) return;
  RandomGenerator& g = randomGenerators[n];
  uint32_t x = seed;
  // Each word takes the high 16 bits of one congruential step and the high 16 bits of the next.
  for (uint32_t& word : g.state) {
    word = x & 0xFFFF0000u;
    x = 69069u * x + 1;
    word |= x >> 16;
    x = 69069u * x + 1;
  }
  g.seeded = 1;
  refillGenerator(n);
}

void refillGenerator(int n) {
  if (!validInstance(n)) return;
  RandomGenerator& g = randomGenerators[n];
  uint32_t* mt = g.state;
  int k = 0;
  // Three loops because k + kMtMiddle wraps. For k below 227 it reads words ahead; up to 622 it
  // reads already-twisted words from the front; the last word pairs with mt[0].
  for (; k < kMtWords - kMtMiddle; ++k) mt[k] = twistWord(mt[k], mt[k + 1], mt[k + kMtMiddle]);
  for (; k < kMtWords - 1; ++k) mt[k] = twistWord(mt[k], mt[k + 1], mt[k + kMtMiddle - kMtWords]);
  mt[kMtWords - 1] = twistWord(mt[kMtWords - 1], mt[0], mt[kMtMiddle - 1]);
  g.spare = mt[0];
  for (int i = 0; i < kMtWords; ++i) {
    uint32_t y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    g.output[i] = y;
  }
  g.index = 0;
}

uint32_t nextRandom(int n) {
  if (!validInstance(n)) return 0;
  RandomGenerator& g = randomGenerators[n];
  if (g.index >= kMtWords) {
    // On first use seedGenerator already refills and this line refills again, so the first output
    // comes from the second twist.
    if (!g.seeded) seedGenerator(n, kDefaultSeed + uint32_t(n));
    refillGenerator(n);
  }
  return g.output[g.index++];
}
