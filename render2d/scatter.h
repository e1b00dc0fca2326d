// The particle scatter: every pixel of a page window becomes a particle with a position, a
// velocity and a life, and each step moves the particles and draws them, so that a picture
// bursts apart. The particles live in one block of the low arena (scripts hold its address),
// 480,000 records of 12 bytes, one per window pixel, row by row.
#pragma once
#include <cstddef>
#include <cstdint>

struct ScatterParticle {
  uint16_t x;       // 1/16 pixel, 0..12815
  uint16_t y;       // 1/16 pixel, 0..9615
  int16_t vx;       // 1/16 pixel per step
  int16_t vy;
  uint32_t colour;  // the source pixel's B, G, R; the top byte is the life counter
};
static_assert(sizeof(ScatterParticle) == 12);
static_assert(offsetof(ScatterParticle, y) == 2);
static_assert(offsetof(ScatterParticle, vx) == 4);
static_assert(offsetof(ScatterParticle, vy) == 6);
static_assert(offsetof(ScatterParticle, colour) == 8);

constexpr int kScatterParticles = 800 * 600;
constexpr uint32_t kScatterBytes = kScatterParticles * sizeof(ScatterParticle);  // 5,760,000
constexpr uint16_t kScatterMaxX = 12815, kScatterMaxY = 9615;
// The generator rnd() draws from.
constexpr int kScatterRandom = 0;

struct ScatterParams {
  int32_t centreX, centreY;      // where velocities are 0
  int32_t divX, divY;            // velocity = distance * 65536 / div (neither may be 0)
  int32_t randVX, baseVX, randVY, baseVY;
  int32_t randLife, baseLife;
  int32_t lifeCentreX, lifeDivX, lifeCentreY, lifeDivY;  // life gradient; a divisor 0 drops its term
};

// The particles of a script-supplied address: a live arena block of at least kScatterBytes
// starting there, else null.
ScatterParticle* scatterBuffer(uint32_t address);

// Builds the particles from the 800 x 600 pixels at source (rows 1,024 pixels apart). -1 when
// the buffer is smaller than kScatterBytes or divX or divY is 0 (nothing is built), else 0.
// Velocities and lives are computed in 64 bits and keep their low 16 bits and low byte.
int makeScatter(ScatterParticle* particles, uint32_t bufferSize, const uint32_t* source, const ScatterParams& p);

// Moves and draws every particle once into the window at dest (rows 1,024 pixels apart;
// positions reach column 800 and row 600 of the margin). Gravity: low half added to vx, high
// half to vy, with 16-bit saturation.
void stepScatter(ScatterParticle* particles, uint32_t* dest, uint32_t gravity);
