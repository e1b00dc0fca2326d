#include "ground/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts an instance back in its state at load: index 624, not seeded.
void resetInstance(int n) {
  randomGenerators[n] = RandomGenerator{};
  randomGenerators[n].index = kMtWords;
}

std::vector<uint32_t> draw(int n, int count) {
  std::vector<uint32_t> v;
  for (int i = 0; i < count; ++i) v.push_back(nextRandom(n));
  return v;
}

}  // namespace

TEST(Random, PublishedFirstOutputsForTheDefaultSeed) {
  // MT19937 with the 1998 reference seeding, seed 4357.
  seedGenerator(0, 4357);
  EXPECT_EQ(draw(0, 5), (std::vector<uint32_t>{2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u}));
}

TEST(Random, UnseededInstanceStartsAtThe625thOutputOfItsSeed) {
  for (int n = 0; n < kRandomGenerators; ++n) {
    resetInstance(n);
    uint32_t first = nextRandom(n);
    std::vector<uint32_t> next = draw(n, 3);
    // Replay the same seed explicitly: its 625th output onwards.
    seedGenerator(n, 4357u + uint32_t(n));
    std::vector<uint32_t> replay = draw(n, 628);
    EXPECT_EQ(first, replay[624]) << n;
    EXPECT_EQ(next, std::vector<uint32_t>(replay.begin() + 625, replay.end())) << n;
  }
}

TEST(Random, InstancesAreIndependentAndRefillEvery624) {
  seedGenerator(1, 99);
  seedGenerator(2, 99);
  std::vector<uint32_t> a = draw(1, 1300);
  draw(5, 10);
  std::vector<uint32_t> b = draw(2, 1300);
  EXPECT_EQ(a, b);
  EXPECT_NE(a[0], a[624]);
  seedGenerator(1, 100);
  EXPECT_NE(nextRandom(1), b[0]);
  EXPECT_EQ(nextRandom(8), 0u);
  EXPECT_EQ(nextRandom(-1), 0u);
}
