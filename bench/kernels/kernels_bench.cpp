// Depth-32 sprites drawn onto a work page by the sprite kernels, two sizes (a 256x256 sprite
// and a whole 800x600 window):
//   blended: every pixel in the blended section, alpha 1..127 (drawRle32, mode 0), against
//            pixman's OVER compositing of the same pixels;
//   opaque:  every pixel in the opaque section (a copy), against memcpy of the same rows.
// The portable kernels are the library's own (built as libquillmere.so builds them); the SSE2
// kernels are instantiated here from the same headers, as libquillmere-sse2.so builds them.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "render2d/kernels.h"
#include "render2d/sprite_kernels.h"
#include "tools/qmgrp/grp_encode.h"

namespace {

const SpriteKernelTable sse2Rle32 = rle32Table<Sse2Form>;

constexpr int kWindowX = 112, kWindowY = 48;

struct Scene {
  int width, height;
  std::vector<uint32_t> page = std::vector<uint32_t>(size_t(kPagePitch) * (kPageRows + kMarginRows));
  std::vector<uint32_t> pixels;  // the sprite's pixels, row by row
  std::vector<uint8_t> sprite;   // the same pixels as a depth-32 stream

  Scene(int w, int h, bool opaque) : width(w), height(h), pixels(size_t(w) * h) {
    std::mt19937 rng(1234);
    for (uint32_t& p : page) p = uint32_t(rng());
    for (uint32_t& p : pixels) p = (uint32_t(rng()) & 0x00FFFFFF) | uint32_t(opaque ? 128 : 1 + rng() % 127) << 24;
    sprite = encodeRle32(GrpImage32{w, h, pixels});
  }
  uint32_t* target() { return page.data() + size_t(kWindowY) * kPagePitch + kWindowX; }
  const uint8_t* stream() const { return sprite.data() + kGrpHeaderSize; }
};

void finish(benchmark::State& state, const Scene& scene) {
  state.SetItemsProcessed(int64_t(state.iterations()) * scene.width * scene.height);
  state.SetBytesProcessed(int64_t(state.iterations()) * scene.width * scene.height * 4);
}

template <bool Sse2, bool Opaque>
void BM_Rle32(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)), Opaque);
  const SpriteKernel kernel = (Sse2 ? sse2Rle32 : rle32Kernels).kernel[modeNormal][0];
  for (auto _ : state) {
    kernel(scene.target(), scene.stream(), nullptr, 0);
    benchmark::DoNotOptimize(scene.page.data());
    benchmark::ClobberMemory();
  }
  finish(state, scene);
}

void BM_PixmanOver(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)), false);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, scene.width, scene.height, scene.pixels.data(),
                                                 scene.width * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPagePitch, kPageRows + kMarginRows,
                                                 scene.page.data(), kPagePitch * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, kWindowX, kWindowY, scene.width,
                             scene.height);
    benchmark::DoNotOptimize(scene.page.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  finish(state, scene);
}

void BM_Memcpy(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)), true);
  for (auto _ : state) {
    for (int y = 0; y < scene.height; ++y)
      std::memcpy(scene.target() + size_t(y) * kPagePitch, scene.pixels.data() + size_t(y) * scene.width,
                  size_t(scene.width) * 4);
    benchmark::DoNotOptimize(scene.page.data());
    benchmark::ClobberMemory();
  }
  finish(state, scene);
}

void BM_Rle32BlendPortable(benchmark::State& state) { BM_Rle32<false, false>(state); }
void BM_Rle32BlendSse2(benchmark::State& state) { BM_Rle32<true, false>(state); }
void BM_Rle32CopyPortable(benchmark::State& state) { BM_Rle32<false, true>(state); }
void BM_Rle32CopySse2(benchmark::State& state) { BM_Rle32<true, true>(state); }

}  // namespace

BENCHMARK(BM_Rle32BlendPortable)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_Rle32BlendSse2)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_PixmanOver)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_Rle32CopyPortable)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_Rle32CopySse2)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_Memcpy)->Args({256, 256})->Args({800, 600});
