/*
 * Builds the raster wave's displacement tables. termStep gives one sine term's value for entry k
 * and then advances that term's amplitude, phase and frequency. fill combines a horizontal and a
 * vertical term into each entry's byte offset. makeWaveTable runs fill over the 600 row entries
 * and then over the 800 column entries that follow them.
 */
#include "render2d/wave_table.h"

#include "render2d/work_area.h"

namespace {

// One term's value for the current entry, then its step to the next.
int32_t termStep(WaveTerm* t, int32_t k) {
  int64_t index = int64_t(t->phase) + int64_t(k) * t->frequency / 256;
  // The mask wraps any index, negative ones included, into 0..1023.
  int32_t s = SinTable[uint32_t(index) & (kSinTableSize - 1)];
  int64_t value = int64_t(t->amplitude / 64) * s / 16384;
  t->amplitude = int32_t(uint32_t(t->amplitude) + uint32_t(t->amplitudeStep));
  t->phase = int32_t(int64_t(t->phase) * t->phaseMul / 1024);
  t->frequency = int32_t(int64_t(t->frequency) * t->frequencyMul / 1024);
  return int32_t(value);
}

// h and v are copies, so the caller's terms start every table unchanged.
void fill(int32_t* entries, int count, bool add, WaveTerm h, WaveTerm v) {
  for (int k = 0; k < count; ++k) {
    int32_t dx = termStep(&h, k);
    int32_t dy = termStep(&v, k);
    // Unsigned arithmetic lets negative parts wrap: dx 3, dy -2 gives 4 * (3 - 2048) = -8180.
    uint32_t entry = 4u * (uint32_t(dx) + 1024u * uint32_t(dy));
    entries[k] = int32_t(add ? uint32_t(entries[k]) + entry : entry);
  }
}

}  // namespace

void makeWaveTable(int32_t* table, uint32_t mode, WaveTerm rowH, WaveTerm rowV, WaveTerm colH, WaveTerm colV) {
  bool add = mode == kWaveTableAdd;
  fill(table, kWaveRows, add, rowH, rowV);
  fill(table + kWaveRows, kWaveColumns, add, colH, colV);
}
