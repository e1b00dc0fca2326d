// The software 3D device: coverage and fill rule, sampling, stage operations, blending, the
// alpha test, perspective, copies, and the life-cycle and validity codes. Expected pixels are
// worked out by hand in the comments.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/device3d.h"

namespace {

struct Device3d : ::testing::Test {
  Dev3dDevice* dev = nullptr;
  Dev3dImage* target = nullptr;

  void SetUp() override {
    ASSERT_EQ(dev3dCreate({64, 64, Dev3dFmtX8R8G8B8, 0}, &dev), kDev3dOk);
    ASSERT_EQ(dev3dCreateRenderTarget(dev, 16, 16, Dev3dFmtA8R8G8B8, true, &target), kDev3dOk);
    ASSERT_EQ(dev3dSetRenderTarget(dev, target), kDev3dOk);
    ASSERT_EQ(dev3dClear(dev, 0, nullptr, kDev3dClearTarget, 0, 1.0f), kDev3dOk);
  }
  void TearDown() override {
    if (target) dev3dImageRelease(target);
    if (dev) {
      EXPECT_EQ(dev3dRelease(dev), 0u);
    }
  }

  uint32_t pixel(int x, int y) {
    Dev3dLocked l{};
    EXPECT_EQ(dev3dLock(target, nullptr, true, &l), kDev3dOk);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(l.bits) + y * l.pitch + x * 4, 4);
    dev3dUnlock(target);
    return v;
  }
  // Untextured drawing: the vertex colour passes through stage 0.
  void useDiffuse() {
    dev3dSetTextureStageState(dev, 0, Dev3dTssColorOp, Dev3dOpSelectArg2);
    dev3dSetTextureStageState(dev, 0, Dev3dTssAlphaOp, Dev3dOpSelectArg2);
  }
  void additive() {
    dev3dSetRenderState(dev, Dev3dRsAlphaBlendEnable, 1);
    dev3dSetRenderState(dev, Dev3dRsSrcBlend, Dev3dBlendOne);
    dev3dSetRenderState(dev, Dev3dRsDestBlend, Dev3dBlendOne);
  }
  void draw(int32_t type, uint32_t count, const std::vector<Dev3dVertex>& v) {
    ASSERT_EQ(dev3dBeginScene(dev), kDev3dOk);
    ASSERT_EQ(dev3dDrawPrimitiveUP(dev, type, count, v.data()), kDev3dOk);
    ASSERT_EQ(dev3dEndScene(dev), kDev3dOk);
  }
  // A screen rectangle as a strip, uv 0..u1 x 0..v1.
  void quad(float x0, float y0, float x1, float y1, uint32_t colour, float u1 = 1, float v1 = 1) {
    draw(Dev3dTriangleStrip, 2,
         {{x0, y0, 0, 1, colour, 0, 0}, {x1, y0, 0, 1, colour, u1, 0}, {x0, y1, 0, 1, colour, 0, v1},
          {x1, y1, 0, 1, colour, u1, v1}});
  }
  Dev3dImage* texture(int w, int h, int32_t format, const std::vector<uint32_t>& texels) {
    Dev3dImage* t = nullptr;
    EXPECT_EQ(dev3dCreateTexture(dev, w, h, 1, 0, format, Dev3dPoolManaged, &t), kDev3dOk);
    Dev3dLocked l{};
    EXPECT_EQ(dev3dLock(t, nullptr, false, &l), kDev3dOk);
    int bytes = dev3dFormatBytes(format);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        std::memcpy(static_cast<uint8_t*>(l.bits) + y * l.pitch + x * bytes, &texels[y * w + x], bytes);
    dev3dUnlock(t);
    EXPECT_EQ(dev3dSetTexture(dev, 0, t), kDev3dOk);
    return t;
  }
  // Count of pixels whose red channel equals value.
  int countRed(uint32_t value) {
    int n = 0;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) n += ((pixel(x, y) >> 16) & 255) == value;
    return n;
  }
};

TEST_F(Device3d, TriangleCoversCentresByTheTopLeftRule) {
  useDiffuse();
  // (0,0) (4,0) (0,4): a centre (x, y) is inside when x + y < 4; the top edge y = 0 and the
  // left edge x = 0 are included, the long edge x + y = 4 is not: 4 + 3 + 2 + 1 pixels.
  draw(Dev3dTriangleList, 1, {{0, 0, 0, 1, 0xFFFF0000u, 0, 0}, {4, 0, 0, 1, 0xFFFF0000u, 0, 0}, {0, 4, 0, 1, 0xFFFF0000u, 0, 0}});
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(pixel(x, y), x + y < 4 ? 0xFFFF0000u : 0u) << x << "," << y;
}

TEST_F(Device3d, SharedEdgesDrawEachPixelOnce) {
  useDiffuse();
  additive();
  struct Case {
    const char* name;
    std::vector<Dev3dVertex> fan;  // drawn as a fan; red 1 per triangle covering a pixel
    int covered;                   // pixels expected with red exactly 1
  };
  auto v = [](float x, float y) { return Dev3dVertex{x, y, 0, 1, 0xFF010101u, 0, 0}; };
  const Case cases[] = {
      // Integer rectangle 0..4 x 0..3: centres x 0..3, y 0..2.
      {"integer quad", {v(0, 0), v(4, 0), v(4, 3), v(0, 3)}, 12},
      // Half-pixel rectangle 0.5..3.5 x 0.5..2.5: centres x 1..3, y 1..2.
      {"half-pixel quad", {v(0.5f, 0.5f), v(3.5f, 0.5f), v(3.5f, 2.5f), v(0.5f, 2.5f)}, 6},
      // Eight triangles around (8, 8) spanning the square 4..12: centres 4..11 both ways; the
      // spokes run through pixel centres at every angle.
      {"fan of spokes", {v(8, 8), v(4, 4), v(8, 4), v(12, 4), v(12, 8), v(12, 12), v(8, 12), v(4, 12), v(4, 8), v(4, 4)}, 64},
      // A slanted quad split along a diagonal that crosses centres: 1..9 x 1..5 sheared by 0.5.
      {"sheared quad", {v(1, 1), v(9, 1), v(9.5f, 5), v(1.5f, 5)}, 32},
  };
  for (const Case& c : cases) {
    dev3dClear(dev, 0, nullptr, kDev3dClearTarget, 0, 1.0f);
    draw(Dev3dTriangleFan, static_cast<uint32_t>(c.fan.size() - 2), c.fan);
    EXPECT_EQ(countRed(2), 0) << c.name;
    EXPECT_EQ(countRed(1), c.covered) << c.name;
  }
}

TEST_F(Device3d, CullModeFollowsScreenWinding) {
  useDiffuse();
  const std::vector<Dev3dVertex> ccw = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {0, 4, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 0, 0, 1, 0xFFFFFFFFu, 0, 0}};
  draw(Dev3dTriangleList, 1, ccw);  // culled by default
  EXPECT_EQ(pixel(0, 0), 0u);
  dev3dSetRenderState(dev, Dev3dRsCullMode, 1);
  draw(Dev3dTriangleList, 1, ccw);
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(Device3d, TexelCentresAndAddressing) {
  // 4 x 1 texture, red 10, 20, 30, 40.
  Dev3dImage* t = texture(4, 1, Dev3dFmtA8R8G8B8, {0xFF0A0000u, 0xFF140000u, 0xFF1E0000u, 0xFF280000u});
  struct Case {
    uint32_t address, filter;
    float u1;
    int width;
    uint32_t red[8];
  };
  // Pixel i covers centre u = (i + 0.5) / width * u1.
  const Case cases[] = {
      // Exact texel centres: point and linear agree.
      {kDev3dAddressWrap, kDev3dFilterPoint, 1, 4, {10, 20, 30, 40}},
      {kDev3dAddressWrap, kDev3dFilterLinear, 1, 4, {10, 20, 30, 40}},
      // u 0..2 over 8 pixels: texel i % 4 wrapped, min(i, 3) clamped.
      {kDev3dAddressWrap, kDev3dFilterPoint, 2, 8, {10, 20, 30, 40, 10, 20, 30, 40}},
      {kDev3dAddressClamp, kDev3dFilterPoint, 2, 8, {10, 20, 30, 40, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    dev3dSetSamplerState(dev, 0, Dev3dSampAddressU, c.address);
    dev3dSetSamplerState(dev, 0, Dev3dSampMagFilter, c.filter);
    dev3dSetSamplerState(dev, 0, Dev3dSampMinFilter, c.filter);
    quad(-0.5f, -0.5f, c.width - 0.5f, 0.5f, 0xFFFFFFFFu, c.u1, 1);
    for (int i = 0; i < c.width; i++) EXPECT_EQ((pixel(i, 0) >> 16) & 255, c.red[i]) << i;
  }
  dev3dImageRelease(t);
}

TEST_F(Device3d, LinearFilterWeights) {
  // 2 x 1 texture, red 0 and 255, drawn over 4 pixels: x = u * 2 - 0.5 = i / 2 - 0.25.
  // i = 1: texels 0, 1 with weight 64/256: (255 * 64 * 256 + 32768) >> 16 = 64.
  // i = 2: weight 192: 191. Clamp: i = 0 reads texel 0 twice (0), i = 3 texel 1 twice (255).
  Dev3dImage* t = texture(2, 1, Dev3dFmtA8R8G8B8, {0xFF000000u, 0xFFFF0000u});
  dev3dSetSamplerState(dev, 0, Dev3dSampMagFilter, kDev3dFilterLinear);
  struct Case {
    uint32_t address;
    uint32_t red[4];
  };
  // Wrap, i = 0: x = -0.25 -> texels -1 (= 1, 255) and 0 (0) with weight 192 on texel 0: 64.
  // Wrap, i = 3: x = 1.25 -> texels 1 (255) and 2 (= 0) with weight 64 on texel 0: 191.
  const Case cases[] = {{kDev3dAddressClamp, {0, 64, 191, 255}}, {kDev3dAddressWrap, {64, 64, 191, 191}}};
  for (const Case& c : cases) {
    dev3dSetSamplerState(dev, 0, Dev3dSampAddressU, c.address);
    quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFFu);
    for (int i = 0; i < 4; i++) EXPECT_EQ((pixel(i, 0) >> 16) & 255, c.red[i]) << i;
  }
  dev3dImageRelease(t);
}

TEST_F(Device3d, PerspectiveCorrectCoordinates) {
  // 8 x 1 texture, red 10 * i. Left edge u 0 rhw 1, right edge u 1 rhw 1/3, across 4 pixels:
  // at t = (i + 0.5) / 4, u = (t / 3) / (1 - t + t / 3) = t / (3 - 2t): 0.045, 0.167, 0.357, 0.7,
  // texels 0, 1, 2, 5 (affine would give 1, 3, 5, 7).
  std::vector<uint32_t> texels;
  for (uint32_t i = 0; i < 8; i++) texels.push_back(0xFF000000u | (10 * i) << 16);
  Dev3dImage* t = texture(8, 1, Dev3dFmtA8R8G8B8, texels);
  const float r = 1.0f / 3.0f;
  draw(Dev3dTriangleStrip, 2,
       {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {3.5f, -0.5f, 0, r, 0xFFFFFFFFu, 1, 0},
        {-0.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1}, {3.5f, 0.5f, 0, r, 0xFFFFFFFFu, 1, 1}});
  const uint32_t red[4] = {0, 10, 20, 50};
  for (int i = 0; i < 4; i++) EXPECT_EQ((pixel(i, 0) >> 16) & 255, red[i]) << i;
  dev3dImageRelease(t);
}

TEST_F(Device3d, SixteenBitTexturesExpand) {
  // A4R4G4B4 0xF8C4: A 15 * 17, R 8 * 17, G 12 * 17, B 4 * 17.
  Dev3dImage* t = texture(1, 1, Dev3dFmtA4R4G4B4, {0xF8C4u});
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(pixel(0, 0), 0xFF88CC44u);
  dev3dImageRelease(t);
  // R5G6B5 0xF81F: red 31 -> 255, green 0, blue 31 -> 255, opaque.
  t = texture(1, 1, Dev3dFmtR5G6B5, {0xF81Fu});
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(pixel(0, 0), 0xFFFF00FFu);
  dev3dImageRelease(t);
}

TEST_F(Device3d, StageZeroColourOperations) {
  // Texture T = FF 80 80 80, vertex colour D = 80 40 80 FF; alpha takes D's 0x80.
  Dev3dImage* t = texture(1, 1, Dev3dFmtA8R8G8B8, {0xFF808080u});
  dev3dSetTextureStageState(dev, 0, Dev3dTssAlphaOp, Dev3dOpSelectArg2);
  dev3dSetRenderState(dev, Dev3dRsTextureFactor, 0x11223344u);
  struct Case {
    uint32_t op, arg1, arg2, rgb;
  };
  const uint32_t T = kDev3dArgTexture, D = kDev3dArgDiffuse;
  const Case cases[] = {
      {Dev3dOpSelectArg1, T, D, 0x808080u},
      {Dev3dOpSelectArg2, T, D, 0x4080FFu},
      {Dev3dOpModulate, T, D, 0x204080u},    // round(128*64/255) = 32, round(128*128/255) = 64, 128
      {Dev3dOpModulate2x, T, D, 0x4080FFu},  // 64, 128, 256 -> 255
      {Dev3dOpModulate4x, T, D, 0x80FFFFu},
      {Dev3dOpAdd, T, D, 0xC0FFFFu},
      {Dev3dOpAddSigned, T, D, 0x4080FFu},   // a + b - 128
      {Dev3dOpSubtract, T, D, 0x400000u},
      {Dev3dOpSelectArg1, T | kDev3dArgComplement, D, 0x7F7F7Fu},
      {Dev3dOpSelectArg2, T, D | kDev3dArgAlphaReplicate, 0x808080u},
      {Dev3dOpSelectArg1, kDev3dArgTFactor, D, 0x223344u},
      {Dev3dOpDisable, T, D, 0x4080FFu},     // the vertex colour
  };
  for (const Case& c : cases) {
    dev3dSetTextureStageState(dev, 0, Dev3dTssColorOp, c.op);
    dev3dSetTextureStageState(dev, 0, Dev3dTssColorArg1, c.arg1);
    dev3dSetTextureStageState(dev, 0, Dev3dTssColorArg2, c.arg2);
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x804080FFu);
    EXPECT_EQ(pixel(0, 0), 0x80000000u | c.rgb) << "op " << c.op << " arg1 " << c.arg1;
  }
  dev3dImageRelease(t);
}

TEST_F(Device3d, UndefinedCasesFollowTheirWrittenChoice) {
  // No texture bound: TEXTURE reads opaque white, so the default modulate gives the vertex
  // colour and the default alpha (select texture) gives 0xFF.
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x40123456u);
  EXPECT_EQ(pixel(0, 0), 0xFF123456u);
  // Alpha operation disabled while the colour runs: the vertex alpha.
  dev3dSetTextureStageState(dev, 0, Dev3dTssAlphaOp, Dev3dOpDisable);
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x40123456u);
  EXPECT_EQ(pixel(0, 0), 0x40123456u);
  // A draw outside a scene is refused and draws nothing.
  const Dev3dVertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {0, 4, 0, 1, 0xFFFFFFFFu, 0, 0}};
  EXPECT_EQ(dev3dDrawPrimitiveUP(dev, Dev3dTriangleList, 1, v), kDev3dInvalidCall);
  EXPECT_EQ(pixel(1, 1), 0u);
  // Degenerate rhw and coordinates draw without faulting: rhw 0 everywhere falls back to an
  // affine weight; infinite and NaN coordinates read texel 0 and a zero colour.
  ASSERT_EQ(dev3dBeginScene(dev), kDev3dOk);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Dev3dVertex odd[3] = {{0, 0, 0, 0, 0xFFFFFFFFu, inf, nan}, {4, 0, 0, 0, 0xFFFFFFFFu, 0, 0}, {0, 4, 0, inf, 0xFFFFFFFFu, 0, 0}};
  EXPECT_EQ(dev3dDrawPrimitiveUP(dev, Dev3dTriangleList, 1, odd), kDev3dOk);
  EXPECT_EQ(dev3dEndScene(dev), kDev3dOk);
  // An index past the vertex count is refused.
  ASSERT_EQ(dev3dBeginScene(dev), kDev3dOk);
  const uint16_t idx[3] = {0, 1, 3};
  EXPECT_EQ(dev3dDrawIndexedPrimitiveUP(dev, Dev3dTriangleList, 3, 1, idx, v), kDev3dInvalidCall);
  EXPECT_EQ(dev3dBeginScene(dev), kDev3dInvalidCall);
  EXPECT_EQ(dev3dEndScene(dev), kDev3dOk);
  EXPECT_EQ(dev3dEndScene(dev), kDev3dInvalidCall);
}

TEST_F(Device3d, BlendFactors) {
  // Source S = 80 FF 00 66 drawn over destination D = 33 00 FF CC (A, R, G, B).
  useDiffuse();
  struct Case {
    uint32_t src, dst, expected;
  };
  const Case cases[] = {
      // Each factor on the source side, destination ZERO: round(S * f / 255).
      {Dev3dBlendZero, Dev3dBlendZero, 0x00000000u},
      {Dev3dBlendOne, Dev3dBlendZero, 0x80FF0066u},
      {Dev3dBlendSrcColor, Dev3dBlendZero, 0x40FF0029u},
      {Dev3dBlendInvSrcColor, Dev3dBlendZero, 0x4000003Du},
      {Dev3dBlendSrcAlpha, Dev3dBlendZero, 0x40800033u},
      {Dev3dBlendInvSrcAlpha, Dev3dBlendZero, 0x407F0033u},
      {Dev3dBlendDestAlpha, Dev3dBlendZero, 0x1A330014u},
      {Dev3dBlendInvDestAlpha, Dev3dBlendZero, 0x66CC0052u},
      {Dev3dBlendDestColor, Dev3dBlendZero, 0x1A000052u},
      {Dev3dBlendInvDestColor, Dev3dBlendZero, 0x66FF0014u},
      {Dev3dBlendSrcAlphaSat, Dev3dBlendZero, 0x80800033u},  // f = min(128, 255 - 51), alpha 1
      // Each factor on the destination side, source ZERO: round(D * f / 255).
      {Dev3dBlendZero, Dev3dBlendOne, 0x3300FFCCu},
      {Dev3dBlendZero, Dev3dBlendSrcColor, 0x1A000052u},
      {Dev3dBlendZero, Dev3dBlendInvSrcColor, 0x1900FF7Au},
      {Dev3dBlendZero, Dev3dBlendSrcAlpha, 0x1A008066u},
      {Dev3dBlendZero, Dev3dBlendInvSrcAlpha, 0x19007F66u},
      {Dev3dBlendZero, Dev3dBlendDestAlpha, 0x0A003329u},
      {Dev3dBlendZero, Dev3dBlendInvDestAlpha, 0x2900CCA3u},
      {Dev3dBlendZero, Dev3dBlendDestColor, 0x0A00FFA3u},
      {Dev3dBlendZero, Dev3dBlendInvDestColor, 0x29000029u},
      {Dev3dBlendZero, Dev3dBlendSrcAlphaSat, 0x33008066u},
      // The usual pairs: rounding applies to the sum.
      {Dev3dBlendSrcAlpha, Dev3dBlendInvSrcAlpha, 0x5A807F99u},
      {Dev3dBlendOne, Dev3dBlendOne, 0xB3FFFFFFu},
  };
  dev3dSetRenderState(dev, Dev3dRsAlphaBlendEnable, 1);
  for (const Case& c : cases) {
    dev3dClear(dev, 0, nullptr, kDev3dClearTarget, 0x3300FFCCu, 1.0f);
    dev3dSetRenderState(dev, Dev3dRsSrcBlend, c.src);
    dev3dSetRenderState(dev, Dev3dRsDestBlend, c.dst);
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x80FF0066u);
    EXPECT_EQ(pixel(0, 0), c.expected) << "src " << c.src << " dest " << c.dst;
  }
}

TEST_F(Device3d, AlphaTest) {
  useDiffuse();
  dev3dSetRenderState(dev, Dev3dRsAlphaTestEnable, 1);
  dev3dSetRenderState(dev, Dev3dRsAlphaRef, 128);
  struct Case {
    uint32_t func;
    bool pass[3];  // alpha 127, 128, 129
  };
  const Case cases[] = {
      {Dev3dCmpNever, {false, false, false}},  {Dev3dCmpLess, {true, false, false}},
      {Dev3dCmpEqual, {false, true, false}},   {Dev3dCmpLessEqual, {true, true, false}},
      {Dev3dCmpGreater, {false, false, true}}, {Dev3dCmpNotEqual, {true, false, true}},
      {Dev3dCmpGreaterEqual, {false, true, true}}, {Dev3dCmpAlways, {true, true, true}},
  };
  for (const Case& c : cases) {
    dev3dSetRenderState(dev, Dev3dRsAlphaFunc, c.func);
    for (uint32_t i = 0; i < 3; i++) {
      dev3dClear(dev, 0, nullptr, kDev3dClearTarget, 0, 1.0f);
      uint32_t colour = (127 + i) << 24 | 0x00ABCDEFu;
      quad(-0.5f, -0.5f, 0.5f, 0.5f, colour);
      EXPECT_EQ(pixel(0, 0), c.pass[i] ? colour : 0u) << "func " << c.func << " alpha " << 127 + i;
    }
  }
}

TEST_F(Device3d, ViewportClipsDrawsAndClears) {
  useDiffuse();
  EXPECT_EQ(dev3dSetViewport(dev, {2, 2, 15, 4, 0, 1}), kDev3dInvalidCall);  // 17 > 16
  EXPECT_EQ(dev3dSetViewport(dev, {2, 2, 0, 4, 0, 1}), kDev3dInvalidCall);
  ASSERT_EQ(dev3dSetViewport(dev, {2, 2, 3, 4, 0, 1}), kDev3dOk);
  quad(0, 0, 16, 16, 0xFF010000u);
  dev3dSetViewport(dev, {0, 0, 16, 16, 0, 1});
  EXPECT_EQ(countRed(1), 12);
  EXPECT_EQ(pixel(2, 2), 0xFF010000u);
  EXPECT_EQ(pixel(5, 2), 0u);
  const Dev3dRect r{14, 14, 20, 20};
  dev3dClear(dev, 1, &r, kDev3dClearTarget, 0xFF020000u, 1.0f);
  EXPECT_EQ(countRed(2), 4);  // clipped to the viewport
}

TEST_F(Device3d, CopiesAndReadback) {
  // Fill, stretch 2 x 2 -> 4 x 4 with point filtering, then read back into system memory.
  Dev3dImage* small = nullptr;
  ASSERT_EQ(dev3dCreateRenderTarget(dev, 2, 2, Dev3dFmtA8R8G8B8, false, &small), kDev3dOk);
  const Dev3dRect tl{0, 0, 1, 1};
  ASSERT_EQ(dev3dColorFill(dev, small, nullptr, 0xFF000011u), kDev3dOk);
  ASSERT_EQ(dev3dColorFill(dev, small, &tl, 0xFF000022u), kDev3dOk);
  const Dev3dRect dst{4, 4, 8, 8};
  ASSERT_EQ(dev3dStretchRect(dev, small, nullptr, target, &dst, kDev3dFilterPoint), kDev3dOk);
  Dev3dImage* sys = nullptr;
  ASSERT_EQ(dev3dCreateOffscreenSurface(dev, 16, 16, Dev3dFmtA8R8G8B8, Dev3dPoolSystemMem, &sys), kDev3dOk);
  ASSERT_EQ(dev3dGetRenderTargetData(dev, target, sys), kDev3dOk);
  Dev3dLocked l{};
  ASSERT_EQ(dev3dLock(sys, nullptr, true, &l), kDev3dOk);
  auto at = [&](int x, int y) { uint32_t v; std::memcpy(&v, static_cast<uint8_t*>(l.bits) + y * l.pitch + x * 4, 4); return v; };
  EXPECT_EQ(at(4, 4), 0xFF000022u);
  EXPECT_EQ(at(5, 5), 0xFF000022u);
  EXPECT_EQ(at(6, 5), 0xFF000011u);
  EXPECT_EQ(at(7, 7), 0xFF000011u);
  EXPECT_EQ(at(3, 3), 0u);
  EXPECT_EQ(at(8, 8), 0u);
  dev3dUnlock(sys);
  // Readback needs a system-memory image of the same size.
  EXPECT_EQ(dev3dGetRenderTargetData(dev, target, small), kDev3dInvalidCall);
  EXPECT_EQ(dev3dLock(small, nullptr, true, &l), kDev3dInvalidCall);  // not lockable
  const Dev3dRect outside{0, 0, 3, 3};
  EXPECT_EQ(dev3dColorFill(dev, small, &outside, 0), kDev3dInvalidCall);
  dev3dImageRelease(sys);
  dev3dImageRelease(small);
}

TEST_F(Device3d, ValidityCodes) {
  struct Case {
    const char* name;
    int32_t w, h, levels;
    uint32_t usage;
    int32_t format, pool, expected;
  };
  const Case cases[] = {
      {"managed A8R8G8B8", 64, 32, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dOk},
      {"default dynamic A4R4G4B4", 8, 8, 0, kDev3dUsageDynamic, Dev3dFmtA4R4G4B4, Dev3dPoolDefault, kDev3dOk},
      {"render target texture", 8, 8, 1, kDev3dUsageRenderTarget, Dev3dFmtA8R8G8B8, Dev3dPoolDefault, kDev3dOk},
      {"render target in managed", 8, 8, 1, kDev3dUsageRenderTarget, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dInvalidCall},
      {"render target in system memory", 8, 8, 1, kDev3dUsageRenderTarget, Dev3dFmtA8R8G8B8, Dev3dPoolSystemMem, kDev3dInvalidCall},
      {"dynamic in managed", 8, 8, 1, kDev3dUsageDynamic, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dInvalidCall},
      {"zero width", 0, 8, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dInvalidCall},
      {"too large", 4097, 8, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dInvalidCall},
      {"two levels", 8, 8, 2, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, kDev3dInvalidCall},
      {"unknown format", 8, 8, 1, 0, 99, Dev3dPoolManaged, kDev3dInvalidCall},
      {"unknown pool", 8, 8, 1, 0, Dev3dFmtA8R8G8B8, 7, kDev3dInvalidCall},
  };
  for (const Case& c : cases) {
    Dev3dImage* t = reinterpret_cast<Dev3dImage*>(1);
    EXPECT_EQ(dev3dCreateTexture(dev, c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), c.expected) << c.name;
    EXPECT_EQ(t != nullptr, c.expected == kDev3dOk) << c.name;
    if (t) dev3dImageRelease(t);
  }
  // Locks: a plain default texture is not lockable; a second lock and a rectangle outside fail.
  Dev3dImage* t = nullptr;
  Dev3dLocked l{};
  ASSERT_EQ(dev3dCreateTexture(dev, 8, 8, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolDefault, &t), kDev3dOk);
  EXPECT_EQ(dev3dLock(t, nullptr, false, &l), kDev3dInvalidCall);
  dev3dImageRelease(t);
  ASSERT_EQ(dev3dCreateTexture(dev, 8, 8, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, &t), kDev3dOk);
  const Dev3dRect outside{4, 4, 9, 8};
  EXPECT_EQ(dev3dLock(t, &outside, false, &l), kDev3dInvalidCall);
  EXPECT_EQ(dev3dUnlock(t), kDev3dInvalidCall);
  const Dev3dRect part{1, 2, 3, 4};
  ASSERT_EQ(dev3dLock(t, &part, false, &l), kDev3dOk);
  EXPECT_EQ(l.pitch, 32);
  EXPECT_EQ(dev3dLock(t, nullptr, false, &l), kDev3dInvalidCall);
  EXPECT_EQ(dev3dUnlock(t), kDev3dOk);
  Dev3dRect dirty{};
  ASSERT_TRUE(dev3dDirtyRect(t, &dirty));
  EXPECT_EQ(dirty.left, 1);
  EXPECT_EQ(dirty.bottom, 4);
  dev3dAddDirtyRect(t, &outside);  // clipped into the texture and joined
  ASSERT_TRUE(dev3dDirtyRect(t, &dirty));
  EXPECT_EQ(dirty.right, 8);
  EXPECT_EQ(dirty.top, 2);
  // A draw that samples the texture uploads it: clean again.
  dev3dSetTexture(dev, 0, t);
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  EXPECT_FALSE(dev3dDirtyRect(t, &dirty));
  dev3dSetTexture(dev, 0, nullptr);
  dev3dImageRelease(t);
  // A system-memory texture cannot be bound; a non-target cannot become the target.
  ASSERT_EQ(dev3dCreateTexture(dev, 8, 8, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolSystemMem, &t), kDev3dOk);
  EXPECT_EQ(dev3dSetTexture(dev, 0, t), kDev3dInvalidCall);
  EXPECT_EQ(dev3dSetRenderTarget(dev, t), kDev3dInvalidCall);
  EXPECT_EQ(dev3dSetRenderTarget(dev, nullptr), kDev3dInvalidCall);
  dev3dImageRelease(t);
}

TEST(Device3dLife, LossResetAndReferences) {
  Dev3dDevice* dev = nullptr;
  EXPECT_EQ(dev3dCreate({0, 600, Dev3dFmtX8R8G8B8, 0}, &dev), kDev3dInvalidCall);
  EXPECT_EQ(dev3dCreate({800, 600, Dev3dFmtA4R4G4B4, 0}, &dev), kDev3dInvalidCall);
  ASSERT_EQ(dev3dCreate({800, 600, Dev3dFmtX8R8G8B8, 0}, &dev), kDev3dOk);
  EXPECT_EQ(dev3dTestCooperativeLevel(dev), kDev3dOk);
  EXPECT_EQ(dev3dPresent(dev), kDev3dOk);

  // Lost and not yet resettable: present and reset answer lost.
  dev3dForceLoss(dev, false);
  EXPECT_EQ(dev3dTestCooperativeLevel(dev), kDev3dDeviceLost);
  EXPECT_EQ(dev3dPresent(dev), kDev3dDeviceLost);
  EXPECT_EQ(dev3dReset(dev, {800, 600, Dev3dFmtX8R8G8B8, 0}), kDev3dDeviceLost);
  dev3dForceLoss(dev, true);
  EXPECT_EQ(dev3dTestCooperativeLevel(dev), kDev3dDeviceNotReset);

  // A reset is refused while default-pool images or back-buffer references live.
  Dev3dImage* rt = nullptr;
  Dev3dImage* back = nullptr;
  Dev3dImage* managed = nullptr;
  ASSERT_EQ(dev3dCreateRenderTarget(dev, 800, 600, Dev3dFmtX8R8G8B8, false, &rt), kDev3dOk);
  ASSERT_EQ(dev3dCreateTexture(dev, 4, 4, 1, 0, Dev3dFmtA8R8G8B8, Dev3dPoolManaged, &managed), kDev3dOk);
  ASSERT_EQ(dev3dGetBackBuffer(dev, &back), kDev3dOk);
  ASSERT_EQ(dev3dSetRenderTarget(dev, rt), kDev3dOk);
  EXPECT_EQ(dev3dReset(dev, {800, 600, Dev3dFmtX8R8G8B8, 0}), kDev3dInvalidCall);
  dev3dImageRelease(rt);  // still the target: the device's own hold does not count
  EXPECT_EQ(dev3dReset(dev, {800, 600, Dev3dFmtX8R8G8B8, 0}), kDev3dInvalidCall);
  dev3dImageRelease(back);
  ASSERT_EQ(dev3dReset(dev, {1024, 768, Dev3dFmtR5G6B5, 0}), kDev3dOk);
  EXPECT_EQ(dev3dTestCooperativeLevel(dev), kDev3dOk);
  Dev3dViewport vp{};
  dev3dGetViewport(dev, &vp);
  EXPECT_EQ(vp.width, 1024u);
  EXPECT_EQ(vp.height, 768u);

  // A present failure chosen by the test comes back once; a lost one leaves the device lost.
  dev3dFailNextPresent(dev, kDev3dDeviceLost);
  EXPECT_EQ(dev3dPresent(dev), kDev3dDeviceLost);
  EXPECT_EQ(dev3dTestCooperativeLevel(dev), kDev3dDeviceLost);

  // The managed texture outlives the device's last reference and stays usable.
  EXPECT_EQ(dev3dRelease(dev), 0u);
  Dev3dLocked l{};
  EXPECT_EQ(dev3dLock(managed, nullptr, false, &l), kDev3dOk);
  EXPECT_EQ(dev3dUnlock(managed), kDev3dOk);
  EXPECT_EQ(dev3dImageRelease(managed), 0u);
}

}  // namespace
