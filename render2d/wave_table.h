// Raster wave tables: 600 row offsets followed by 800 column offsets, each the byte offset
// (x + 1024 * y) * 4 of a displacement on the work area, built from two sine terms per table.
#pragma once
#include <cstdint>

constexpr int kWaveRows = 600;
constexpr int kWaveColumns = 800;
constexpr int kWaveTableBytes = (kWaveRows + kWaveColumns) * 4;  // 5,600

// The mode that adds to the existing entries; any other value replaces them.
constexpr uint32_t kWaveTableAdd = 0xD7E5F4F6u;

// One sine term: phase and frequency change by their multipliers (1/1024 units) and the
// amplitude by its step after every entry.
struct WaveTerm {
  int32_t phase, phaseMul, frequency, frequencyMul, amplitude, amplitudeStep;
};

// Fills (or adds to) the table: rows from rowH (horizontal) and rowV (vertical), columns from
// colH and colV. Entry k of a table: 4 * (h + 1024 * v), h and v each
// trunc(trunc(amplitude / 64) * SinTable[(phase + trunc(k * frequency / 256)) & 1023] / 16384).
void makeWaveTable(int32_t* table, uint32_t mode, WaveTerm rowH, WaveTerm rowV, WaveTerm colH, WaveTerm colV);
