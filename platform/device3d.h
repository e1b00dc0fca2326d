// The 3D device: a software rasteriser with the fixed-function subset the engine draws with.
// Pre-transformed vertices (x, y, z, rhw, colour, u, v) are drawn as triangle lists, strips and
// fans into a render target; stage 0 combines the texture with the vertex colour; the result is
// alpha-tested and blended. Everything is deterministic integer work after the vertices are
// snapped, so tests compare pixels exactly. The same code serves every backend.
//
// Rules (those of the usual 3D interface):
// - Pixel centres lie at integer coordinates: pixel (i, j) is covered when the point (i, j) is
//   inside the triangle. Vertices are snapped to 1/256 pixel. Top-left fill rule: a centre on
//   an edge belongs to the triangle only when the edge is a top edge (horizontal, interior
//   below) or a left edge, so triangles sharing an edge never draw a pixel twice nor miss one.
// - Texture coordinates are perspective-correct (interpolated as u*rhw, v*rhw and rhw); the
//   vertex colour is interpolated the same way. Texel i spans [i/W, (i+1)/W), its centre at
//   (i + 0.5)/W. Point sampling takes floor(u*W); linear sampling blends the four texels around
//   u*W - 0.5 with weights quantised to 1/256. Wrap takes the index modulo the size, clamp
//   limits it to 0..size-1.
// - Colour channels are 0..255; modulate is round(a*b/255); add saturates; blend results are
//   round((src*sf + dst*df)/255) clamped to 255.
//
// Choices where the interface leaves a case undefined:
// - A stage argument TEXTURE with no texture bound reads opaque white (0xFFFFFFFF).
// - Alpha operation DISABLE while the colour operation runs: the alpha is the vertex alpha.
// - A draw outside BeginScene/EndScene draws nothing and returns kDev3dInvalidCall.
// - There is no depth buffer: z is carried but never tested or written; Clear ignores z.
// - While the device is lost, draws, clears and locks succeed and change pixels as usual (the
//   engine's records stay consistent); Present answers kDev3dDeviceLost.
// - Only level 0 of a texture exists (a levels argument of 0 or 1; others are refused).
// - X8R8G8B8 and X1R5G5B5 read alpha as opaque; writes store the X bits as 1s.
// Not built yet: pixel shaders, point sprites, blend operations other than add.
#pragma once
#include <cstdint>

#include "platform/window.h"

// Result codes: the values the engine's error paths compare against.
constexpr int32_t kDev3dOk = 0;
constexpr int32_t kDev3dInvalidCall = static_cast<int32_t>(0x8876086Cu);
constexpr int32_t kDev3dDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr int32_t kDev3dDeviceNotReset = static_cast<int32_t>(0x88760869u);
constexpr int32_t kDev3dNotAvailable = static_cast<int32_t>(0x8876086Au);
constexpr int32_t kDev3dOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr int32_t kDev3dOutOfMemory = static_cast<int32_t>(0x8007000Eu);

// Pixel formats, numbered as the engine stores them in its records.
enum Dev3dFormat : int32_t {
  Dev3dFmtUnknown = 0,
  Dev3dFmtA8R8G8B8 = 21,
  Dev3dFmtX8R8G8B8 = 22,
  Dev3dFmtR5G6B5 = 23,
  Dev3dFmtX1R5G5B5 = 24,
  Dev3dFmtA1R5G5B5 = 25,
  Dev3dFmtA4R4G4B4 = 26,
};
int dev3dFormatBytes(int32_t format);  // 4, 2, or 0 for an unknown format

enum Dev3dPool : int32_t { Dev3dPoolDefault = 0, Dev3dPoolManaged = 1, Dev3dPoolSystemMem = 2 };
constexpr uint32_t kDev3dUsageRenderTarget = 0x1;
constexpr uint32_t kDev3dUsageDynamic = 0x200;

enum Dev3dPrimitive : int32_t { Dev3dTriangleList = 4, Dev3dTriangleStrip = 5, Dev3dTriangleFan = 6 };

// Render states (value defaults in brackets).
enum Dev3dRenderState : int32_t {
  Dev3dRsCullMode = 22,         // 1 none, 2 cull clockwise, 3 cull counter-clockwise [3]
  Dev3dRsAlphaTestEnable = 15,  // [0]
  Dev3dRsAlphaRef = 24,         // 0..255 [0]
  Dev3dRsAlphaFunc = 25,        // Dev3dCmp [Dev3dCmpAlways]
  Dev3dRsAlphaBlendEnable = 27, // [0]
  Dev3dRsSrcBlend = 19,         // Dev3dBlend [One]
  Dev3dRsDestBlend = 20,        // Dev3dBlend [Zero]
  Dev3dRsTextureFactor = 60,    // ARGB [0xFFFFFFFF]
};
enum Dev3dBlend : int32_t {
  Dev3dBlendZero = 1, Dev3dBlendOne, Dev3dBlendSrcColor, Dev3dBlendInvSrcColor, Dev3dBlendSrcAlpha,
  Dev3dBlendInvSrcAlpha, Dev3dBlendDestAlpha, Dev3dBlendInvDestAlpha, Dev3dBlendDestColor,
  Dev3dBlendInvDestColor, Dev3dBlendSrcAlphaSat,
};
enum Dev3dCmp : int32_t {
  Dev3dCmpNever = 1, Dev3dCmpLess, Dev3dCmpEqual, Dev3dCmpLessEqual, Dev3dCmpGreater,
  Dev3dCmpNotEqual, Dev3dCmpGreaterEqual, Dev3dCmpAlways,
};

// Stage 0 states; defaults: colour MODULATE(TEXTURE, CURRENT), alpha SELECTARG1(TEXTURE, CURRENT).
// CURRENT at stage 0 is the vertex colour.
enum Dev3dStageState : int32_t {
  Dev3dTssColorOp = 1, Dev3dTssColorArg1 = 2, Dev3dTssColorArg2 = 3,
  Dev3dTssAlphaOp = 4, Dev3dTssAlphaArg1 = 5, Dev3dTssAlphaArg2 = 6,
};
enum Dev3dTexOp : int32_t {
  Dev3dOpDisable = 1, Dev3dOpSelectArg1, Dev3dOpSelectArg2, Dev3dOpModulate, Dev3dOpModulate2x,
  Dev3dOpModulate4x, Dev3dOpAdd, Dev3dOpAddSigned, Dev3dOpAddSigned2x, Dev3dOpSubtract,
};
constexpr int32_t kDev3dArgDiffuse = 0;
constexpr int32_t kDev3dArgCurrent = 1;
constexpr int32_t kDev3dArgTexture = 2;
constexpr int32_t kDev3dArgTFactor = 3;
constexpr int32_t kDev3dArgComplement = 0x10;      // 1 - x
constexpr int32_t kDev3dArgAlphaReplicate = 0x20;  // the alpha in every channel

// Sampler states of stage 0.
enum Dev3dSamplerState : int32_t { Dev3dSampAddressU = 1, Dev3dSampAddressV = 2, Dev3dSampMagFilter = 5, Dev3dSampMinFilter = 6 };
constexpr int32_t kDev3dAddressWrap = 1;
constexpr int32_t kDev3dAddressClamp = 3;
constexpr int32_t kDev3dFilterNone = 0;
constexpr int32_t kDev3dFilterPoint = 1;
constexpr int32_t kDev3dFilterLinear = 2;

constexpr uint32_t kDev3dClearTarget = 0x1;

struct Dev3dVertex {
  float x, y, z, rhw;
  uint32_t colour;  // A, R, G, B from the top byte down
  float u, v;
};
static_assert(sizeof(Dev3dVertex) == 28);

struct Dev3dRect {
  int32_t left, top, right, bottom;
};
struct Dev3dViewport {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};
struct Dev3dLocked {
  int32_t pitch;  // bytes between rows
  void* bits;     // the first byte of the locked rectangle
};

struct Dev3dParams {
  int32_t width, height;   // back buffer size
  int32_t format;          // back buffer format (X8R8G8B8, A8R8G8B8, R5G6B5 or X1R5G5B5)
  WindowId window;         // the window presenting copies into (0: none)
};

struct Dev3dCaps {
  uint32_t maxTextureWidth, maxTextureHeight;
  float maxPointSize;
  uint32_t maxPrimitiveCount;
  uint32_t pixelShaderVersion;  // 0: none yet
  float pixelShader1xMaxValue;
  uint32_t textureOpCaps;       // bit (op - 1) set for each Dev3dTexOp supported
  uint32_t powerOfTwoOnly;      // 0
  uint32_t dynamicTextures;     // 1
  uint32_t textureMemory;       // bytes the default and managed pools may hold
};

struct Dev3dDevice;
struct Dev3dImage;  // a texture, a render-target or offscreen surface, or the back buffer

// The device. Every call takes the device's recursive mutex. A device starts with one
// reference; each image holds one more, so the device lives while its images do.
int32_t dev3dCreate(const Dev3dParams& params, Dev3dDevice** out);
uint32_t dev3dAddRef(Dev3dDevice* dev);
uint32_t dev3dRelease(Dev3dDevice* dev);  // the references left
void dev3dGetCaps(Dev3dDevice* dev, Dev3dCaps* caps);
const Dev3dParams& dev3dParams(Dev3dDevice* dev);
// kDev3dOk, kDev3dDeviceLost (lost, not yet resettable) or kDev3dDeviceNotReset.
int32_t dev3dTestCooperativeLevel(Dev3dDevice* dev);
// Refused with kDev3dInvalidCall while default-pool images (render targets, default textures,
// references to the back buffer) are alive, or kDev3dDeviceLost while not resettable. On
// success the back buffer is remade black, the target is the back buffer, the viewport covers
// it and every state is at its default.
int32_t dev3dReset(Dev3dDevice* dev, const Dev3dParams& params);
// Test hook: loses the device; resettable chooses between the two lost states.
void dev3dForceLoss(Dev3dDevice* dev, bool resettable);
// Test hook: the next Present fails with this code once (0: none).
void dev3dFailNextPresent(Dev3dDevice* dev, int32_t code);

// Images. levels must be 0 or 1. Render-target usage needs the default pool; dynamic usage
// is refused in the managed pool; sizes must be 1..4096.
int32_t dev3dCreateTexture(Dev3dDevice* dev, int32_t width, int32_t height, int32_t levels, uint32_t usage,
                           int32_t format, int32_t pool, Dev3dImage** out);
int32_t dev3dCreateRenderTarget(Dev3dDevice* dev, int32_t width, int32_t height, int32_t format, bool lockable,
                                Dev3dImage** out);
// Default or system-memory pool (managed is refused).
int32_t dev3dCreateOffscreenSurface(Dev3dDevice* dev, int32_t width, int32_t height, int32_t format, int32_t pool,
                                    Dev3dImage** out);
int32_t dev3dGetBackBuffer(Dev3dDevice* dev, Dev3dImage** out);  // a new reference
uint32_t dev3dImageAddRef(Dev3dImage* image);
uint32_t dev3dImageRelease(Dev3dImage* image);
int32_t dev3dImageWidth(const Dev3dImage* image);
int32_t dev3dImageHeight(const Dev3dImage* image);
int32_t dev3dImageFormat(const Dev3dImage* image);
int32_t dev3dImagePool(const Dev3dImage* image);

// Lock (rect null: the whole image). Lockable: managed and system-memory images, dynamic
// default textures, render targets created lockable. A second lock, an unlockable image or a
// rectangle outside the image gives kDev3dInvalidCall. A lock adds its rectangle to the dirty
// region of a managed texture unless readOnly.
int32_t dev3dLock(Dev3dImage* image, const Dev3dRect* rect, bool readOnly, Dev3dLocked* out);
int32_t dev3dUnlock(Dev3dImage* image);
int32_t dev3dAddDirtyRect(Dev3dImage* image, const Dev3dRect* rect);  // null: all
// The union of the dirty rectangles since the last draw that sampled the texture; false when clean.
bool dev3dDirtyRect(const Dev3dImage* image, Dev3dRect* out);

// Targets and copies.
int32_t dev3dSetRenderTarget(Dev3dDevice* dev, Dev3dImage* target);  // null: refused
int32_t dev3dGetRenderTarget(Dev3dDevice* dev, Dev3dImage** out);    // a new reference
// Copies a default-pool target into a system-memory image of the same size and format.
int32_t dev3dGetRenderTargetData(Dev3dDevice* dev, Dev3dImage* target, Dev3dImage* dest);
// Copies (scaling with point or linear filtering) between default-pool images; null rects: whole.
int32_t dev3dStretchRect(Dev3dDevice* dev, Dev3dImage* src, const Dev3dRect* srcRect, Dev3dImage* dst,
                         const Dev3dRect* dstRect, int32_t filter);
int32_t dev3dColorFill(Dev3dDevice* dev, Dev3dImage* image, const Dev3dRect* rect, uint32_t colour);
// Refused when the viewport does not fit the current target.
int32_t dev3dSetViewport(Dev3dDevice* dev, const Dev3dViewport& viewport);
void dev3dGetViewport(Dev3dDevice* dev, Dev3dViewport* out);
// Clears the viewport (or the given rectangles inside it) of the current target.
int32_t dev3dClear(Dev3dDevice* dev, uint32_t rectCount, const Dev3dRect* rects, uint32_t flags, uint32_t colour,
                   float z);

// States and drawing.
int32_t dev3dSetRenderState(Dev3dDevice* dev, int32_t state, uint32_t value);
uint32_t dev3dGetRenderState(Dev3dDevice* dev, int32_t state);
int32_t dev3dSetTexture(Dev3dDevice* dev, uint32_t stage, Dev3dImage* texture);  // stage 0 only draws
int32_t dev3dSetTextureStageState(Dev3dDevice* dev, uint32_t stage, int32_t state, uint32_t value);
int32_t dev3dSetSamplerState(Dev3dDevice* dev, uint32_t stage, int32_t state, uint32_t value);
int32_t dev3dBeginScene(Dev3dDevice* dev);  // refused inside a scene
int32_t dev3dEndScene(Dev3dDevice* dev);    // refused outside one
int32_t dev3dDrawPrimitiveUP(Dev3dDevice* dev, int32_t type, uint32_t primitiveCount, const Dev3dVertex* vertices);
int32_t dev3dDrawIndexedPrimitiveUP(Dev3dDevice* dev, int32_t type, uint32_t vertexCount, uint32_t primitiveCount,
                                    const uint16_t* indices, const Dev3dVertex* vertices);
// Copies the back buffer (its top-left 800 x 600 at most) into the window's front buffer.
// kDev3dDeviceLost while lost.
int32_t dev3dPresent(Dev3dDevice* dev);
