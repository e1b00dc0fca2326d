// Every page effect with arbitrary parameters: transitions and blinds, light and grey
// operations, the page alpha, fade tables, page effect records (the blows included), rotate's
// walk, wave and affine mappings, the particle scatter and the smear draw modes. The work area
// is a buffer of its own with canary rows above and below; after every operation the
// canaries must be intact (the sanitizers watch the buffer's ends as well).
//
// Input: operations of 49 bytes, one selector byte and twelve little-endian i32 parameters
// (a short last operation is padded with zeros). Page numbers are taken modulo 3, as the
// built-ins check them before they call these; everything else is used as given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "grp.h"
#include "platform/arena.h"
#include "fuzz/fuzz_target.h"
#include "render2d/blow_kernels.h"
#include "render2d/cells.h"
#include "render2d/draw_grp.h"
#include "render2d/page_effect.h"
#include "render2d/page_rotate.h"
#include "render2d/page_transition.h"
#include "render2d/scatter.h"
#include "render2d/wave_table.h"
#include "render2d/work_area.h"

namespace {

constexpr int kCanaryRows = 8;
constexpr uint32_t kCanary = 0xC0FFEE11u;
constexpr size_t kSurface = size_t(kWorkWidth) * kWorkHeight;
constexpr size_t kCanaryPixels = size_t(kCanaryRows) * kWorkWidth;
constexpr int kParams = 12;
constexpr size_t kOpBytes = 1 + 4 * kParams;

std::vector<uint32_t>& buffer() {
  static std::vector<uint32_t> b(kSurface + 2 * kCanaryPixels);
  return b;
}

void checkCanaries() {
  const std::vector<uint32_t>& b = buffer();
  for (size_t i = 0; i < kCanaryPixels; ++i)
    if (b[i] != kCanary || b[kCanaryPixels + kSurface + i] != kCanary) std::abort();
}

int page(int32_t v) { return int(uint32_t(v) % 3); }

void smear(const int32_t* p) {
  // A plain image of up to 64 x 64 pixels whose pixels come from the parameters.
  const int w = int(uint32_t(p[3]) % 65), h = int(uint32_t(p[4]) % 65);
  std::vector<uint8_t> image(kGrpHeaderSize + 4 * size_t(w) * size_t(h));
  Grp g{};
  g.width = w;
  g.height = h;
  g.grpType = grpPlain;
  g.depth = 32;
  std::memcpy(image.data(), &g, sizeof g);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const uint32_t v = uint32_t(p[5 + i % 6]) * uint32_t(i + 1);
    std::memcpy(image.data() + kGrpHeaderSize + 4 * i, &v, 4);
  }
  const DrawOption mode = kFirstSmearMode + uint32_t(p[6]) % kSmearModes;
  drawGrpOnPage(workPageWindow(page(p[0])), image.data(), p[1], p[2], mode, uint32_t(p[7]));
}

void wave(const int32_t* p) {
  static int32_t table[kWaveRows + kWaveColumns];
  auto term = [&](int i) {
    return WaveTerm{p[i % kParams], 1024 + p[(i + 1) % kParams] % 64, p[(i + 2) % kParams], 1024,
                    p[(i + 3) % kParams], p[(i + 4) % kParams] % 256};
  };
  makeWaveTable(table, uint32_t(p[5]), term(3), term(4), term(6), term(8));
  if (p[11] & 1) table[uint32_t(p[10]) % (kWaveRows + kWaveColumns)] = p[9];
  if (waveTableFits(table, table + kWaveRows)) rotateWavePage(page(p[0]), page(p[1]), table, table + kWaveRows, p[2] & 1, uint32_t(p[3]));
}

void scatter(const int32_t* p) {
  static std::vector<ScatterParticle> particles(kScatterParticles);
  ScatterParams s{p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[3] >> 3, p[4] >> 5, p[2] >> 7};
  if (makeScatter(particles.data(), kScatterBytes, workPageWindow(page(p[0])), s) != 0) return;
  for (int i = 0; i < 3; ++i) stepScatter(particles.data(), workPageWindow(page(p[0] >> 2)), uint32_t(p[11]) + uint32_t(i));
}

void run(uint8_t op, const int32_t* p) {
  switch (op % 13) {
    case 0:
      pageTransition(p[0], page(p[1]), page(p[2]), page(p[3]), uint32_t(p[4]), uint32_t(p[5]));
      break;
    case 1:
      pageBlinds(blindsLeftToRight + int32_t(uint32_t(p[0]) % 5), page(p[1]), page(p[2]), p[3], p[4]);
      break;
    case 2:
      switch (uint32_t(p[0]) % 4) {
        case 0: addPageLight(page(p[1]), page(p[2]), uint32_t(p[3])); break;
        case 1: subPageLight(page(p[1]), page(p[2]), uint32_t(p[3])); break;
        case 2: greyTintPage(page(p[1]), page(p[2]), uint32_t(p[3])); break;
        default: greyTintXorPage(page(p[1]), page(p[2]), uint32_t(p[3]), uint32_t(p[4])); break;
      }
      break;
    case 3: {
      static uint8_t plane[kWindowWidth * kWindowHeight];
      std::memset(plane, p[1] & 0xFF, sizeof plane);
      writePageAlpha(page(p[0]), plane);
      break;
    }
    case 4:
      buildFadeTable(p[0] % 20, p[1], p[2]);
      if (p[3] & 1) mapPageTable(page(p[4]), page(p[5]));
      else mapPageRectColors(page(p[4]), p[6], p[7], p[8], p[9]);
      break;
    case 5: {
      // Effect records with their keys, or arbitrary ones.
      static const uint32_t keys[] = {EffectKeyXor,   EffectKeyOr,    EffectKeyAnd,   EffectKeyAdd,
                                      EffectKeySub,   EffectKeyFill,  EffectKeyMono,  EffectKeyMonoxr,
                                      EffectKeyBox,  EffectKeyBoxadd,   EffectKeyBoxsub,   EffectKeyBoxxor,
                                      EffectKeyBoxbld, EffectKeyGetbox, EffectKeyBlow, EffectKeyBoxblw, EffectKeyNull};
      const uint32_t key = p[0] & 0x100 ? uint32_t(p[0]) : keys[uint32_t(p[0]) % (sizeof keys / sizeof keys[0])];
      EffectRecord r{{int32_t(key), p[1], p[2], p[3], p[4], p[5], 0, 0}};
      applyPageEffect(r, p[6], p[7], page(p[8]), uint32_t(p[9]), uint32_t(p[10]));
      break;
    }
    case 6: {
      static const uint32_t directions[] = {BlowKeyRight, BlowKeyLeft, BlowKeyDown, BlowKeyUp, BlowKeyRL, BlowKeyDU, BlowKeyRlDu};
      const uint32_t d = p[5] & 0x100 ? uint32_t(p[5]) : directions[uint32_t(p[5]) % 7];
      blowPageArea(page(p[0]), p[1], p[2], p[3], p[4], d, uint32_t(p[6]));
      break;
    }
    case 7:
      rotateWalkPage(p[0], page(p[1]), page(p[2]), p[3], p[4], p[5], p[6], p[7], p[8]);
      break;
    case 8:
      wave(p);
      break;
    case 9:
    case 10:
      rotateAffinePage(page(p[0]), p[1], p[2], p[3] % 2048, p[4] % 2048, page(p[5]), p + 6, op % 13 == 10);
      break;
    case 11:
      scatter(p);
      break;
    default:
      smear(p);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    arenaInit();
    ready = true;
  }
  std::vector<uint32_t>& b = buffer();
  for (size_t i = 0; i < b.size(); ++i) b[i] = i < kCanaryPixels || i >= kCanaryPixels + kSurface ? kCanary : uint32_t(i * 2654435761u);
  workBits = b.data() + kCanaryPixels;
  makeSinTable();
  for (size_t at = 0; at < size; at += kOpBytes) {
    uint8_t op[kOpBytes] = {};
    std::memcpy(op, data + at, std::min(kOpBytes, size - at));
    int32_t p[kParams];
    std::memcpy(p, op + 1, sizeof p);
    run(op[0], p);
    checkCanaries();
  }
  workBits = nullptr;
  freeAllCells();
  return 0;
}
