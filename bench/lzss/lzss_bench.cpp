// Decoding a large LZSS member, against copying the same number of bytes with memcpy (the
// memory-bandwidth floor) and against zlib's inflate of the same data compressed by zlib at
// its default level. Bytes processed are the unpacked bytes in every case.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "ground/archive.h"
#include "tools/qmpack/pack_writer.h"

namespace {

// An 8 MB stand-in for game data: 32-bit image rows with gradients, flat areas and noise,
// and a script-like text part. It packs to about a third of its size.
const std::vector<uint8_t>& sample() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v;
    v.reserve(8 << 20);
    std::mt19937 rng(11);
    const int w = 1024;
    for (int y = 0; v.size() < (6u << 20); ++y) {
      for (int x = 0; x < w; ++x) {
        bool flat = ((x / 128) + (y / 96)) % 3 == 0;
        uint8_t noise = flat ? 0 : uint8_t(rng() % 6);
        v.push_back(uint8_t(x / 4 + noise));
        v.push_back(uint8_t(y / 3 + noise));
        v.push_back(flat ? 0x40 : uint8_t((x ^ y) / 8 + noise));
        v.push_back(0);
      }
    }
    const char* words[] = {"cell 12 ", "move x, y\n", "wait 16\n", "text \"...\"\n", "if a > b goto next\n"};
    while (v.size() < (8u << 20)) {
      const char* s = words[rng() % 5];
      v.insert(v.end(), s, s + std::strlen(s));
    }
    v.resize(8u << 20);
    return v;
  }();
  return data;
}

void BM_DecodeLzss(benchmark::State& state) {
  const auto& raw = sample();
  std::vector<uint8_t> stream = packwriter::encodeLzss(raw.data(), raw.size());
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    decodeLzss(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != raw) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
  state.counters["ratio"] = double(stream.size()) / double(raw.size());
}

void BM_Memcpy(benchmark::State& state) {
  const auto& raw = sample();
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), raw.data(), raw.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto& raw = sample();
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    state.SkipWithError("compress2 failed");
    return;
  }
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    uLongf outSize = uLongf(out.size());
    uncompress(out.data(), &outSize, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != raw) state.SkipWithError("inflated data differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
  state.counters["ratio"] = double(packedSize) / double(raw.size());
}

BENCHMARK(BM_DecodeLzss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
