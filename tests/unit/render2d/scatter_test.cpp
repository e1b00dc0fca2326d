// The particle scatter: how makeScatter lays out velocities and lives, how stepScatter moves,
// stops and draws particles, against a small model over a whole window with canary rows, and
// the checks on divisors and on script-supplied buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effect_pages.h"
#include "ground/random.h"
#include "platform/arena.h"
#include "render2d/scatter.h"

namespace {

using effects_test::Surface;

ScatterParams still() {
  ScatterParams p{};
  p.centreX = 400;
  p.centreY = 300;
  p.divX = p.divY = 65536;
  return p;
}

TEST(Scatter, VelocitiesFollowTheDistanceFromTheCentre) {
  std::vector<ScatterParticle> particles(kScatterParticles);
  Surface s;
  std::mt19937 rng(108);
  s.randomize(rng);
  ASSERT_EQ(makeScatter(particles.data(), kScatterBytes, s.window(0), still()), 0);
  for (int y = 0; y < kWindowHeight; y += 7)
    for (int x = 0; x < kWindowWidth; x += 3) {
      const ScatterParticle& q = particles[size_t(y) * kWindowWidth + x];
      ASSERT_EQ(q.x, 16 * x);
      ASSERT_EQ(q.y, 16 * y);
      ASSERT_EQ(q.vx, x - 400);
      ASSERT_EQ(q.vy, y - 300);
      ASSERT_EQ(q.colour, s.at(0, x, y) & 0x00FFFFFFu);  // life 0
    }
  // Velocities keep their low 16 bits; the life gradient its low byte.
  ScatterParams p = still();
  p.divX = 1;
  p.baseLife = 3;
  p.lifeCentreX = 0;
  p.lifeDivX = 65536 * 2;  // half a step of life per column
  ASSERT_EQ(makeScatter(particles.data(), kScatterBytes, s.window(0), p), 0);
  EXPECT_EQ(particles[401].vx, int16_t(uint16_t(uint64_t(int64_t(1) * 65536))));
  EXPECT_EQ(particles[799].vx, int16_t(uint16_t(uint64_t(int64_t(399) * 65536))));
  EXPECT_EQ(particles[799].colour >> 24, uint32_t(3 + 799 / 2) & 0xFF);
  // Randomness draws from generator 0, in the order vx, vy, life, pixel by pixel.
  p = still();
  p.randVX = 7;
  p.randLife = 100;
  seedGenerator(kScatterRandom, 99);
  ASSERT_EQ(makeScatter(particles.data(), kScatterBytes, s.window(0), p), 0);
  seedGenerator(kScatterRandom, 99);
  const uint32_t r0 = nextRandom(kScatterRandom), r1 = nextRandom(kScatterRandom);
  EXPECT_EQ(particles[0].vx, -400 + int(r0 % 7));
  EXPECT_EQ(particles[0].colour >> 24, r1 % 100);
}

TEST(Scatter, RefusesZeroDivisorsAndShortBuffers) {
  std::vector<ScatterParticle> particles(kScatterParticles);
  Surface s;
  ScatterParams p = still();
  particles[0].x = 77;
  p.divY = 0;
  EXPECT_EQ(makeScatter(particles.data(), kScatterBytes, s.window(0), p), -1);
  EXPECT_EQ(makeScatter(particles.data(), kScatterBytes - 1, s.window(0), still()), -1);
  EXPECT_EQ(particles[0].x, 77);  // nothing built
  // Life divisors of 0 only drop their term.
  p = still();
  p.lifeCentreX = 5;
  EXPECT_EQ(makeScatter(particles.data(), kScatterBytes, s.window(0), p), 0);

  ASSERT_TRUE(arenaInit());
  void* whole = arenaAlloc(kScatterBytes);
  void* small = arenaAlloc(kScatterBytes - 12);
  ASSERT_TRUE(whole && small);
  EXPECT_EQ(scatterBuffer(arenaAddr(whole)), whole);
  EXPECT_EQ(scatterBuffer(arenaAddr(small)), nullptr);
  EXPECT_EQ(scatterBuffer(arenaAddr(whole) + 12), nullptr);  // inside a block, not its start
  EXPECT_EQ(scatterBuffer(0), nullptr);
  EXPECT_EQ(scatterBuffer(0x12345678u), nullptr);
  arenaFree(whole);
  arenaFree(small);
}

// One step of the model on a copy of the particles and the surface.
void modelStep(std::vector<ScatterParticle>& ps, uint32_t* dest, uint32_t gravity) {
  for (ScatterParticle& q : ps) {
    const int life = int((q.colour >> 24) + 255) % 256;
    if (life == 0) {
      q.colour = (q.colour & 0xFFFFFF) | 1u << 24;
      continue;
    }
    q.colour = (q.colour & 0xFFFFFF) | uint32_t(life) << 24;
    q.x = uint16_t(std::clamp(int(q.x) + q.vx, 0, 12815));
    q.y = uint16_t(std::clamp(int(q.y) + q.vy, 0, 9615));
    q.vx = int16_t(std::clamp(q.vx + int(int16_t(gravity & 0xFFFF)), -32768, 32767));
    q.vy = int16_t(std::clamp(q.vy + int(int16_t(gravity >> 16)), -32768, 32767));
    dest[ptrdiff_t(q.y / 16) * kPagePitch + q.x / 16] = q.colour;
  }
}

TEST(Scatter, StepsMatchTheModelAndStayOnThePage) {
  std::mt19937 rng(1080);
  Surface start;
  start.randomize(rng);
  std::vector<ScatterParticle> particles(kScatterParticles);
  ScatterParams p = still();
  p.divX = 4000;
  p.divY = -3000;
  p.randVX = 300;
  p.baseVX = -150;
  p.randVY = 301;
  p.randLife = 40;
  p.baseLife = 2;
  ASSERT_EQ(makeScatter(particles.data(), kScatterBytes, start.window(0), p), 0);
  // A few particles at the extremes: fast ones and ones with lives 0 and 1.
  particles[0].vx = 32767;
  particles[1].vy = -32768;
  particles[2].colour &= 0x00FFFFFF;
  particles[3].colour = (particles[3].colour & 0x00FFFFFF) | 1u << 24;
  std::vector<ScatterParticle> model = particles;
  Surface drawn = start, expected = start;
  for (int step = 0; step < 60; ++step) {
    const uint32_t gravity = step % 2 ? 0x7FFF0010u : 0x0003FF00u;
    stepScatter(particles.data(), drawn.window(2), gravity);
    modelStep(model, expected.window(2), gravity);
  }
  EXPECT_EQ(std::memcmp(particles.data(), model.data(), kScatterBytes), 0);
  EXPECT_TRUE(drawn.px == expected.px) << effects_test::firstDifference(drawn, expected);
  EXPECT_EQ(particles[0].x, 12815);  // driven past the right edge: column 800 of the margin
  EXPECT_EQ(particles[3].colour >> 24, 1u);
}

TEST(Scatter, LivesOfZeroAndOne) {
  std::vector<ScatterParticle> particles(kScatterParticles);
  for (ScatterParticle& q : particles) q = {16, 16, 0, 0, 0x01ABCDEFu};  // life 1: never drawn
  particles[1] = {32, 16, 0, 0, 0x00123456u};                           // life 0: wraps to 255
  Surface s;
  int drawnSteps = 0;
  for (int step = 0; step < 300; ++step) {
    s.at(1, 2, 1) = 0;
    stepScatter(particles.data(), s.window(1), 0);
    if (s.at(1, 2, 1) != 0) ++drawnSteps;
    ASSERT_EQ(s.at(1, 1, 1), 0u);
  }
  EXPECT_EQ(drawnSteps, 255);  // lives 255 down to 1
  EXPECT_EQ(particles[1].colour, 0x01123456u);
}

}  // namespace
