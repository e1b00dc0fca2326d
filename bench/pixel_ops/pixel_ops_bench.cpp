// Blending a sprite's pixels (own alpha 0..128) onto a work page row by row: the portable
// form one pixel at a time, the SSE2 form four pixels at a time, and pixman's OVER of the same
// pixels as the peer. Two sizes: a 256x256 sprite and a whole 800x600 page window.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render2d/pixel_ops.h"

namespace {

constexpr int pagePitch = 1024;  // pixels per work-page row
constexpr int pageRows = 648;
constexpr int windowX = 112, windowY = 48;

struct Scene {
  int width, height;
  std::vector<uint32_t> page;    // one work page, rows 1,024 pixels apart
  std::vector<uint32_t> sprite;  // width x height pixels, alpha 0..128
  uint32_t* target;              // the sprite's top-left pixel on the page

  Scene(int w, int h) : width(w), height(h), page(size_t(pagePitch) * pageRows), sprite(size_t(w) * h) {
    std::mt19937 rng(1234);
    for (uint32_t& p : page) p = uint32_t(rng());
    for (uint32_t& p : sprite) p = (uint32_t(rng()) & 0x00FFFFFF) | uint32_t(rng() % 129) << 24;
    target = page.data() + windowY * pagePitch + windowX;
  }
};

void blendRowPortable(uint32_t* d, const uint32_t* s, int count) {
  for (int x = 0; x < count; ++x) d[x] = blend7(d[x], s[x], alphaLanes(widen(s[x])));
}

void blendRowSse2(uint32_t* d, const uint32_t* s, int count) {
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    __m128i slo = widen(sv), shi = widenHigh(sv);
    __m128i lo = blend7Lanes(widen(dv), slo, alphaLanes(slo));
    __m128i hi = blend7Lanes(widenHigh(dv), shi, alphaLanes(shi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), narrow(lo, hi));
  }
  for (; x < count; ++x) {
    __m128i sv = loadPixel(s[x]);
    d[x] = storePixel(blend7(loadPixel(d[x]), sv, alphaLanes(widen(sv))));
  }
}

template <void (*row)(uint32_t*, const uint32_t*, int)>
void blendSprite(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    for (int y = 0; y < scene.height; ++y)
      row(scene.target + y * pagePitch, scene.sprite.data() + size_t(y) * scene.width, scene.width);
    benchmark::DoNotOptimize(scene.page.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * scene.width * scene.height);
}

void BM_Blend7Portable(benchmark::State& state) { blendSprite<blendRowPortable>(state); }
void BM_Blend7Sse2(benchmark::State& state) { blendSprite<blendRowSse2>(state); }

void BM_PixmanOver(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, scene.width, scene.height, scene.sprite.data(),
                                                 scene.width * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, pagePitch, pageRows, scene.page.data(), pagePitch * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, windowX, windowY, scene.width, scene.height);
    benchmark::DoNotOptimize(scene.page.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(int64_t(state.iterations()) * scene.width * scene.height);
}

}  // namespace

BENCHMARK(BM_Blend7Portable)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_Blend7Sse2)->Args({256, 256})->Args({800, 600});
BENCHMARK(BM_PixmanOver)->Args({256, 256})->Args({800, 600});
