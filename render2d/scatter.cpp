/*
 * Builds and steps the particle scatter: makeScatter fills one particle per window pixel from a
 * page, and each stepScatter call then ages, moves and plots them. The colour's top byte is the
 * life counter that both share.
 */
#include "render2d/scatter.h"

#include <algorithm>

#include "ground/random.h"
#include "platform/arena.h"
#include "render2d/kernels.h"

namespace {

// The next random value modulo n; 0 (and no value drawn) when n is 0.
int64_t rnd(int32_t n) { return n == 0 ? 0 : int64_t(nextRandom(kScatterRandom) % uint32_t(n)); }

int16_t sat16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

ScatterParticle* scatterBuffer(uint32_t address) {
  void* p = arenaPtr(address);
  if (address == 0 || !arenaIsBlock(p) || arenaBlockSize(p) < kScatterBytes) return nullptr;
  return static_cast<ScatterParticle*>(p);
}

int makeScatter(ScatterParticle* particles, uint32_t bufferSize, const uint32_t* source, const ScatterParams& p) {
  if (bufferSize < kScatterBytes || p.divX == 0 || p.divY == 0) return -1;
  ScatterParticle* out = particles;
  for (int64_t y = 0; y < kWindowHeight; ++y, source += kPagePitch)
    for (int64_t x = 0; x < kWindowWidth; ++x, ++out) {
      // Velocity grows linearly with distance from the centre. For example, x 500, centreX 400 and
      // divX 65536 give 100 (6.25 pixels per step) before the random and base terms are added.
      const int64_t vx = (x - p.centreX) * 65536 / p.divX + rnd(p.randVX) + p.baseVX;
      const int64_t vy = (y - p.centreY) * 65536 / p.divY + rnd(p.randVY) + p.baseVY;
      const int64_t tx = p.lifeDivX == 0 ? 0 : (x - p.lifeCentreX) * 65536 / p.lifeDivX;
      const int64_t ty = p.lifeDivY == 0 ? 0 : (y - p.lifeCentreY) * 65536 / p.lifeDivY;
      // Only the low byte survives, so a life of 256 wraps to 0, which stepScatter's first
      // decrement turns into 255.
      const uint32_t life = uint32_t(uint64_t(rnd(p.randLife) + tx + ty + p.baseLife) & 0xFF);
      out->x = uint16_t(16 * x);
      out->y = uint16_t(16 * y);
      out->vx = int16_t(uint16_t(uint64_t(vx)));
      out->vy = int16_t(uint16_t(uint64_t(vy)));
      out->colour = (source[x] & 0x00FFFFFFu) | life << 24;
    }
  return 0;
}

void stepScatter(ScatterParticle* particles, uint32_t* dest, uint32_t gravity) {
  // Each half of gravity is a signed 16-bit value, so 0xFFFF0001 gives gx 1 and gy -1.
  const int32_t gx = int16_t(gravity & 0xFFFF), gy = int16_t(gravity >> 16);
  for (int i = 0; i < kScatterParticles; ++i) {
    ScatterParticle& q = particles[i];
    // A life of 1 reaches 0 here and the particle is set back to life 1, so it stays undrawn on
    // every later step.
    const uint32_t life = ((q.colour >> 24) - 1) & 0xFF;
    if (life == 0) {
      // Its life has run out: it stays where it is, undrawn.
      q.colour = (q.colour & 0x00FFFFFFu) | 1u << 24;
      continue;
    }
    q.colour = (q.colour & 0x00FFFFFFu) | life << 24;
    // Positions a script may have poked beyond the window are held to it as well.
    q.x = uint16_t(std::clamp<int32_t>(int32_t(std::min(q.x, kScatterMaxX)) + q.vx, 0, kScatterMaxX));
    q.y = uint16_t(std::clamp<int32_t>(int32_t(std::min(q.y, kScatterMaxY)) + q.vy, 0, kScatterMaxY));
    q.vx = sat16(q.vx + gx);
    q.vy = sat16(q.vy + gy);
    dest[ptrdiff_t(q.y >> 4) * kPagePitch + (q.x >> 4)] = q.colour;
  }
}
