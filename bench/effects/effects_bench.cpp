// One frame of each heavy page effect on the 800 x 600 window of a work page:
//   crossfade: pageTransition type 0 at level 64 from two pages into a third, against pixman
//              copying one page and compositing the other over it through a solid mask;
//   rotation:  the bilinear affine mapping of a whole window turned by 30 degrees, against
//              pixman's bilinear-filtered transformed SRC composite of the same window;
//   blows:     a whole-window blow down and a blow right, against memcpy of the window's rows
//              (the bandwidth of reading and writing every pixel once).
// Portable: the library's own tables; SSE2: the same headers instantiated with Sse2Form.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render2d/blow_kernels.h"
#include "render2d/page_transition.h"
#include "render2d/rotate_kernels.h"
#include "render2d/transition_kernels.h"

namespace {

const TransitionKernels sse2Transitions = transitionKernelsOf<Sse2Form>;
const RotateKernels sse2Rotate = rotateKernelsOf<Sse2Form>;
const BlowKernels sse2Blows = blowKernelsOf<Sse2Form>;

constexpr int kSurfaceRows = 3 * kPageRows + kMarginRows;

// A work area of its own: three pages of random pixels.
struct Surface {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kSurfaceRows) * kPagePitch);
  Surface() {
    std::mt19937 rng(106);
    for (uint32_t& p : px) p = uint32_t(rng()) | 0xFF000000u;
  }
  uint32_t* window(int p) { return px.data() + (size_t(p) * kPageRows + kMarginRows) * kPagePitch + kMarginColumns; }
};

void frames(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kWindowWidth * kWindowHeight);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWindowWidth * kWindowHeight * 4);
}

pixman_image_t* windowImage(Surface& s, int p, pixman_format_code_t format) {
  return pixman_image_create_bits(format, kWindowWidth, kWindowHeight, s.window(p), kPagePitch * 4);
}

// ---- Crossfade ------------------------------------------------------------------------------

template <bool Sse2>
void BM_CrossFade(benchmark::State& state) {
  Surface s;
  PixelLanes weights[256];
  transitionWeights(crossFadePages, 64, 0, weights);
  const TransitionKernels& k = Sse2 ? sse2Transitions : transitionKernels;
  for (auto _ : state) {
    k.ruleBlend(s.window(2), s.window(0), s.window(1), kWindowWidth, kWindowHeight, weights, TransitionBlend::blend7);
    benchmark::ClobberMemory();
  }
  frames(state);
}

void BM_CrossFadePixman(benchmark::State& state) {
  Surface s;
  pixman_image_t* a = windowImage(s, 0, PIXMAN_x8r8g8b8);
  pixman_image_t* b = windowImage(s, 1, PIXMAN_x8r8g8b8);
  pixman_image_t* d = windowImage(s, 2, PIXMAN_x8r8g8b8);
  const pixman_color_t half{0, 0, 0, 0x8000};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, b, nullptr, d, 0, 0, 0, 0, 0, 0, kWindowWidth, kWindowHeight);
    pixman_image_composite32(PIXMAN_OP_OVER, a, mask, d, 0, 0, 0, 0, 0, 0, kWindowWidth, kWindowHeight);
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* i : {a, b, d, mask}) pixman_image_unref(i);
  frames(state);
}

// ---- Bilinear rotation ------------------------------------------------------------------------

// 30 degrees about the window's centre, as 16.16 steps.
struct Turn {
  int32_t uv[kAffineParams];
  Turn() {
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const double u0 = 400 - c * 400 + s * 300, v0 = 300 - s * 400 - c * 300;
    const double f = 65536;
    uv[affStartU] = int32_t(u0 * f);
    uv[affStartV] = int32_t(v0 * f);
    uv[affDudx] = int32_t(c * f);
    uv[affDvdx] = int32_t(s * f);
    uv[affDudy] = int32_t(-s * f);
    uv[affDvdy] = int32_t(c * f);
  }
};

template <bool Sse2>
void BM_Rotate(benchmark::State& state) {
  Surface s;
  const Turn t;
  const RotateKernels& k = Sse2 ? sse2Rotate : rotateKernels;
  for (auto _ : state) {
    k.affine(s.window(1), s.window(0), 0, 0, kWindowWidth, kWindowHeight, t.uv, false);
    benchmark::ClobberMemory();
  }
  frames(state);
}

void BM_RotatePixman(benchmark::State& state) {
  Surface s;
  const Turn t;
  pixman_image_t* src = windowImage(s, 0, PIXMAN_a8r8g8b8);
  pixman_image_t* dst = windowImage(s, 1, PIXMAN_a8r8g8b8);
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  m.matrix[0][0] = t.uv[affDudx];
  m.matrix[0][1] = t.uv[affDudy];
  m.matrix[0][2] = t.uv[affStartU];
  m.matrix[1][0] = t.uv[affDvdx];
  m.matrix[1][1] = t.uv[affDvdy];
  m.matrix[1][2] = t.uv[affStartV];
  pixman_image_set_transform(src, &m);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWindowWidth, kWindowHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  frames(state);
}

// ---- Blows --------------------------------------------------------------------------------

template <bool Sse2, int Kind>
void BM_Blow(benchmark::State& state) {
  Surface s;
  const BlowKernels& k = Sse2 ? sse2Blows : blowKernels;
  for (auto _ : state) {
    k.blow[Kind](s.window(1), kWindowWidth, kWindowHeight, 0x60606060u);
    benchmark::ClobberMemory();
  }
  frames(state);
}

void BM_WindowMemcpy(benchmark::State& state) {
  Surface s;
  for (auto _ : state) {
    const uint32_t* from = s.window(0);
    uint32_t* to = s.window(1);
    for (int y = 0; y < kWindowHeight; ++y) std::memcpy(to + size_t(y) * kPagePitch, from + size_t(y) * kPagePitch, kWindowWidth * 4);
    benchmark::ClobberMemory();
  }
  frames(state);
}

}  // namespace

BENCHMARK(BM_CrossFade<false>)->Name("CrossFade/portable");
BENCHMARK(BM_CrossFade<true>)->Name("CrossFade/sse2");
BENCHMARK(BM_CrossFadePixman)->Name("CrossFade/pixman");
BENCHMARK(BM_Rotate<false>)->Name("RotateBilinear/portable");
BENCHMARK(BM_Rotate<true>)->Name("RotateBilinear/sse2");
BENCHMARK(BM_RotatePixman)->Name("RotateBilinear/pixman");
BENCHMARK(BM_Blow<false, blowDownKind>)->Name("BlowDown/portable");
BENCHMARK(BM_Blow<true, blowDownKind>)->Name("BlowDown/sse2");
BENCHMARK(BM_Blow<false, blowRightKind>)->Name("BlowRight/portable");
BENCHMARK(BM_Blow<true, blowRightKind>)->Name("BlowRight/sse2");
BENCHMARK(BM_WindowMemcpy)->Name("Blow/memcpy");
