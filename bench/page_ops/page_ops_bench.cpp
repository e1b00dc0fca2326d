// Whole-page operations against the plain memory peers of the same bytes: a page copy against
// memcpy of the 600 rows of 3,200 bytes, a page fill against memset of the same rows, and the
// same peers over one block of 1,920,000 bytes (the bandwidth bound without row steps).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/arena.h"
#include "render2d/work_area.h"

namespace {

constexpr size_t kRowBytes = size_t(kPageWidth) * 4;
constexpr size_t kWindowBytes = kRowBytes * kPageHeight;

struct WorkArea {
  WorkArea() {
    arenaInit();
    initWorkArea();
    for (size_t i = 0; i < size_t(kWorkWidth) * kWorkHeight; ++i) workBits[i] = uint32_t(i * 2654435761u);
  }
  ~WorkArea() { freeWorkArea(); }
};

void pageBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWindowBytes));
}

void BM_copyWorkPage(benchmark::State& state) {
  WorkArea area;
  for (auto _ : state) {
    copyWorkPage(1, 0);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

void BM_memcpyPageRows(benchmark::State& state) {
  WorkArea area;
  for (auto _ : state) {
    const uint32_t* s = workPageWindow(0);
    uint32_t* d = workPageWindow(1);
    for (int y = 0; y < kPageHeight; ++y, s += kWorkWidth, d += kWorkWidth) std::memcpy(d, s, kRowBytes);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

void BM_memcpyBlock(benchmark::State& state) {
  std::vector<uint8_t> a(kWindowBytes, 1), b(kWindowBytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kWindowBytes);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

void BM_fillPageWindow(benchmark::State& state) {
  WorkArea area;
  for (auto _ : state) {
    fillPageWindow(1, 0x5A5A5A5A);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

void BM_memsetPageRows(benchmark::State& state) {
  WorkArea area;
  for (auto _ : state) {
    uint32_t* d = workPageWindow(1);
    for (int y = 0; y < kPageHeight; ++y, d += kWorkWidth) std::memset(d, 0x5A, kRowBytes);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

void BM_memsetBlock(benchmark::State& state) {
  std::vector<uint8_t> b(kWindowBytes, 2);
  for (auto _ : state) {
    std::memset(b.data(), 0x5A, kWindowBytes);
    benchmark::ClobberMemory();
  }
  pageBytes(state);
}

}  // namespace

BENCHMARK(BM_copyWorkPage);
BENCHMARK(BM_memcpyPageRows);
BENCHMARK(BM_memcpyBlock);
BENCHMARK(BM_fillPageWindow);
BENCHMARK(BM_memsetPageRows);
BENCHMARK(BM_memsetBlock);

BENCHMARK_MAIN();
