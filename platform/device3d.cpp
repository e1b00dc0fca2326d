/*
 * Implements a 3D device entirely in memory: the device, its back buffer, textures, render targets
 * and offscreen surfaces are byte vectors, and drawing rasterizes triangles in software through a
 * single texture stage, alpha test and blending. Each device has one recursive mutex that guards
 * its own fields and every image it made, and each image points back to its device. Images and
 * devices are reference counted. A released device stays in memory until its last image is
 * released, and the last of the two frees it. Drawing is accepted only between dev3dBeginScene and
 * dev3dEndScene. dev3dReset needs the engine to hold no back-buffer references and no default-pool
 * images, and it restores the default render states. dev3dPresent copies the back buffer into the
 * window's front buffer.
 */
#include "platform/device3d.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/front_buffer.h"

namespace {

// Largest width or height accepted for the back buffer, textures, render targets and offscreen
// surfaces; dev3dGetCaps also reports it.
constexpr int kMaxSize = 4096;
// Only reported through dev3dGetCaps; allocations are not checked against it.
constexpr uint32_t kTextureMemory = 512u * 1024u * 1024u;

// The kind decides ownership and use: the back buffer belongs to the device and is left out of its
// image counters, only textures take dirty rectangles or can be bound, and dev3dStretchRect
// refuses texture destinations.
enum ImageKind { KindTexture, KindRenderTarget, KindOffscreen, KindBackBuffer };

struct RenderStates {
  // 3 culls triangles whose snapped area is negative (counter-clockwise on screen) and 2 culls
  // positive ones; see drawTriangle. dev3dReset restores all of these defaults.
  uint32_t cullMode = 3;
  uint32_t alphaTest = 0, alphaRef = 0, alphaFunc = Dev3dCmpAlways;
  uint32_t blend = 0, srcBlend = Dev3dBlendOne, destBlend = Dev3dBlendZero;
  // Opaque white, so a stage that reads the factor leaves the other argument unchanged under
  // modulate.
  uint32_t textureFactor = 0xFFFFFFFFu;
  uint32_t colorOp = Dev3dOpModulate, colorArg1 = kDev3dArgTexture, colorArg2 = kDev3dArgCurrent;
  uint32_t alphaOp = Dev3dOpSelectArg1, alphaArg1 = kDev3dArgTexture, alphaArg2 = kDev3dArgCurrent;
  uint32_t addressU = kDev3dAddressWrap, addressV = kDev3dAddressWrap;
  uint32_t magFilter = kDev3dFilterPoint, minFilter = kDev3dFilterPoint;
};

}  // namespace

// Pixels live in bits as rows packed with no padding. refs starts at 1 for the creator. locked
// allows one outstanding lock at a time. dirtyRect is the bounding box of every rectangle marked
// since the last successful draw with this image bound.
struct Dev3dImage {
  Dev3dDevice* dev = nullptr;
  std::atomic<uint32_t> refs{1};
  ImageKind kind = KindTexture;
  int32_t width = 0, height = 0, format = 0, pool = 0;
  uint32_t usage = 0;
  bool lockable = false, locked = false, dirty = false;
  Dev3dRect dirtyRect{};
  std::vector<uint8_t> bits;
  // Example: a 100-pixel-wide R5G6B5 image has a pitch of 200 bytes.
  int32_t pitch() const { return width * dev3dFormatBytes(format); }
};

struct Dev3dDevice {
  std::recursive_mutex mutex;
  std::atomic<uint32_t> refs{1};
  Dev3dParams params{};
  // The back buffer's refs therefore start at 2 once it is also the target, and dev3dReset
  // subtracts those two to see whether the engine still holds it.
  Dev3dImage* backBuffer = nullptr;  // owned: its refs count the engine's references plus one
  Dev3dImage* target = nullptr;      // holds a reference
  Dev3dImage* texture = nullptr;     // stage 0, holds a reference
  Dev3dViewport viewport{};
  RenderStates rs;
  bool inScene = false;
  // kDev3dDeviceLost can be cleared by nothing here, because dev3dReset refuses that state;
  // kDev3dDeviceNotReset is cleared by a successful reset.
  int32_t lost = kDev3dOk;  // kDev3dOk, kDev3dDeviceLost or kDev3dDeviceNotReset
  // A nonzero value is the code that the next dev3dPresent returns once, after which it is
  // cleared.
  int32_t failPresent = 0;
  uint32_t defaultImages = 0;  // live default-pool images other than the back buffer
  uint32_t liveImages = 0;     // live images other than the back buffer
  bool dying = false;          // the last device reference is gone; freed with its last image
};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A format is valid exactly when its pixel size is known.
bool validFormat(int32_t f) { return dev3dFormatBytes(f) != 0; }
// Formats usable as render targets and back buffers; the 16-bit formats that carry alpha
// (A1R5G5B5, A4R4G4B4) are excluded.
bool targetFormat(int32_t f) {
  return f == Dev3dFmtX8R8G8B8 || f == Dev3dFmtA8R8G8B8 || f == Dev3dFmtR5G6B5 || f == Dev3dFmtX1R5G5B5;
}

// Repeats the top bits into the low bits so that the full range maps onto 0–255: expand5(31) = 248
// | 7 = 255, and expand6(63) = 252 | 3 = 255.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// Reads one pixel as A8R8G8B8.
uint32_t readPixel(const Dev3dImage& im, int x, int y) {
  // The offset is y·pitch + x·bytes per pixel. Callers pass coordinates inside the image, because
  // nothing here checks them.
  const uint8_t* p = im.bits.data() + static_cast<size_t>(y) * im.pitch() + static_cast<size_t>(x) * dev3dFormatBytes(im.format);
  uint32_t v = 0;
  if (dev3dFormatBytes(im.format) == 4) {
    std::memcpy(&v, p, 4);
    // The unused top byte of X8R8G8B8 is ignored, and the pixel reads back as opaque.
    if (im.format == Dev3dFmtX8R8G8B8) v |= 0xFF000000u;
    return v;
  }
  uint16_t h;
  std::memcpy(&h, p, 2);
  switch (im.format) {
    case Dev3dFmtR5G6B5:
      // Example: 0xF800 has red 31 and green and blue 0, so it reads as 0xFFFF0000.
      return 0xFF000000u | expand5(h >> 11) << 16 | expand6((h >> 5) & 63) << 8 | expand5(h & 31);
    case Dev3dFmtX1R5G5B5:
    case Dev3dFmtA1R5G5B5: {
      // X1R5G5B5 is opaque whatever bit 15 holds; in A1R5G5B5 bit 15 selects alpha 0 or 255.
      uint32_t a = (im.format == Dev3dFmtX1R5G5B5 || (h & 0x8000)) ? 0xFFu : 0u;
      return a << 24 | expand5((h >> 10) & 31) << 16 | expand5((h >> 5) & 31) << 8 | expand5(h & 31);
    }
    default:  // A4R4G4B4
      // Multiplying each nibble by 17 maps 0–15 onto 0–255: 0xF becomes 0xFF.
      return ((h >> 12) & 15) * 17u << 24 | ((h >> 8) & 15) * 17u << 16 | ((h >> 4) & 15) * 17u << 8 | (h & 15) * 17u;
  }
}

// The inverse of readPixel up to precision: each channel keeps its top bits, so 8-bit values lose
// their low bits in 16-bit formats. Any format not named below is stored as A4R4G4B4.
void writePixel(Dev3dImage& im, int x, int y, uint32_t c) {
  uint8_t* p = im.bits.data() + static_cast<size_t>(y) * im.pitch() + static_cast<size_t>(x) * dev3dFormatBytes(im.format);
  uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  uint16_t h = 0;
  switch (im.format) {
    case Dev3dFmtA8R8G8B8: std::memcpy(p, &c, 4); return;
    // The top byte is forced to 0xFF so that a later readPixel of this image agrees with what was
    // written.
    case Dev3dFmtX8R8G8B8: c |= 0xFF000000u; std::memcpy(p, &c, 4); return;
    case Dev3dFmtR5G6B5: h = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
    case Dev3dFmtX1R5G5B5: h = static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
    // The alpha bit is set only when the alpha is 128 or more.
    case Dev3dFmtA1R5G5B5: h = static_cast<uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
    default: h = static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
  }
  std::memcpy(p, &h, 2);
}

// Product of two 0–255 values scaled back to 0–255 and rounded to nearest: 255·255 gives 255 and
// 128·128 gives (16384 + 127) / 255 = 64.
uint32_t mul255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }
uint32_t chan(uint32_t c, int shift) { return (c >> shift) & 255; }

// Returns a zero-filled image with one reference, or null if memory runs out, in which case the
// counters are left unchanged. The counters are plain fields, so every caller other than
// dev3dCreate (whose device is not yet shared) holds the device mutex.
Dev3dImage* newImage(Dev3dDevice* dev, ImageKind kind, int32_t w, int32_t h, int32_t format, int32_t pool,
                     uint32_t usage, bool lockable) {
  Dev3dImage* im = new (std::nothrow) Dev3dImage;
  if (!im) return nullptr;
  try {
    im->bits.assign(static_cast<size_t>(w) * h * dev3dFormatBytes(format), 0);
  } catch (...) {
    delete im;
    return nullptr;
  }
  im->dev = dev;
  im->kind = kind;
  im->width = w;
  im->height = h;
  im->format = format;
  im->pool = pool;
  im->usage = usage;
  im->lockable = lockable;
  // The back buffer stays out of both counters, so they count only images that the engine creates
  // and releases itself.
  if (kind != KindBackBuffer) {
    dev->liveImages++;
    if (pool == Dev3dPoolDefault) dev->defaultImages++;
  }
  return im;
}

// The new target gains its reference before the old one loses its own, so setting the current
// target again cannot drop it to zero and free it.
void setTargetRef(Dev3dDevice* dev, Dev3dImage* target) {
  if (target) target->refs++;
  Dev3dImage* old = dev->target;
  dev->target = target;
  if (old) dev3dImageRelease(old);
}

// Needs a non-null target. The viewport covers the whole target with depth range 0 to 1.
void fullViewport(Dev3dDevice* dev) {
  dev->viewport = {0, 0, static_cast<uint32_t>(dev->target->width), static_cast<uint32_t>(dev->target->height), 0.0f, 1.0f};
}

// The rectangle must be non-empty and lie wholly inside the image, with right and bottom
// exclusive.
bool rectInside(const Dev3dRect& r, const Dev3dImage& im) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= im.width && r.bottom <= im.height;
}

// The back buffer is deleted directly because the device owns it. Called only once the device has
// lost its last reference and has no live images left.
void destroyDevice(Dev3dDevice* dev) {
  if (dev->backBuffer) delete dev->backBuffer;
  delete dev;
}

// ---- Pixel pipeline ----

int addressIndex(int i, int size, uint32_t mode) {
  // Clamp pins to the edge texel. Every other mode wraps, and a negative remainder is moved into
  // range: i = -1 with size 4 gives -1 % 4 = -1, then 3.
  if (mode == kDev3dAddressClamp) return std::clamp(i, 0, size - 1);
  int m = i % size;
  return m < 0 ? m + size : m;
}

uint32_t sampleTexture(const Dev3dImage& tex, const RenderStates& rs, double u, double v) {
  // Magnification and minification are not told apart: either one set to linear filters every
  // sample.
  const bool linear = rs.magFilter == kDev3dFilterLinear || rs.minFilter == kDev3dFilterLinear;
  if (!linear) {
    // Point sampling takes the texel that contains the coordinate: u = 0.5 on a 4-wide texture
    // gives floor(2.0) = texel 2.
    int x = addressIndex(static_cast<int>(std::floor(u * tex.width)), tex.width, rs.addressU);
    int y = addressIndex(static_cast<int>(std::floor(v * tex.height)), tex.height, rs.addressV);
    return readPixel(tex, x, y);
  }
  // Shifting by half a texel puts texel centres on whole numbers, and the weights are in 1/256.
  // Example: u = 0.5 and width 4 give fx = 1.5, x0 = 1 and wx = 128, which is an even mix of
  // texels 1 and 2.
  double fx = u * tex.width - 0.5, fy = v * tex.height - 0.5;
  double x0 = std::floor(fx), y0 = std::floor(fy);
  uint32_t wx = static_cast<uint32_t>((fx - x0) * 256.0), wy = static_cast<uint32_t>((fy - y0) * 256.0);
  int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  int xa = addressIndex(ix, tex.width, rs.addressU), xb = addressIndex(ix + 1, tex.width, rs.addressU);
  int ya = addressIndex(iy, tex.height, rs.addressV), yb = addressIndex(iy + 1, tex.height, rs.addressV);
  uint32_t c00 = readPixel(tex, xa, ya), c10 = readPixel(tex, xb, ya);
  uint32_t c01 = readPixel(tex, xa, yb), c11 = readPixel(tex, xb, yb);
  uint32_t out = 0;
  // Each channel is first weighted across x (up to 255·256) and then across y, which gives a scale
  // of 65536. Adding 32768 before the shift rounds to nearest, and the largest sum, 255·65536 +
  // 32768, fits in 32 bits.
  for (int s = 0; s < 32; s += 8) {
    uint32_t top = chan(c00, s) * (256 - wx) + chan(c10, s) * wx;
    uint32_t bot = chan(c01, s) * (256 - wx) + chan(c11, s) * wx;
    out |= ((top * (256 - wy) + bot * wy + 32768) >> 16) << s;
  }
  return out;
}

// The low four bits choose the source. Complement inverts all four channels, alpha included. Alpha
// replicate copies alpha into every byte: an alpha of 0x80 gives 0x80808080.
uint32_t stageArg(uint32_t arg, uint32_t diffuse, uint32_t texel, uint32_t factor) {
  uint32_t v;
  switch (arg & 0xF) {
    case kDev3dArgTexture: v = texel; break;
    case kDev3dArgTFactor: v = factor; break;
    default: v = diffuse; break;  // diffuse and current are the same at stage 0
  }
  if (arg & kDev3dArgComplement) v = ~v;
  if (arg & kDev3dArgAlphaReplicate) v = (v >> 24) * 0x01010101u;
  return v;
}

// Works on one 8-bit channel and keeps the result within 0–255. AddSigned with 200 and 100 gives
// 300 - 128 = 172. Unknown ops return the first argument.
uint32_t stageOp(uint32_t op, uint32_t a, uint32_t b) {
  switch (op) {
    case Dev3dOpSelectArg1: return a;
    case Dev3dOpSelectArg2: return b;
    case Dev3dOpModulate: return mul255(a, b);
    case Dev3dOpModulate2x: return std::min<uint32_t>(255, 2 * mul255(a, b));
    case Dev3dOpModulate4x: return std::min<uint32_t>(255, 4 * mul255(a, b));
    case Dev3dOpAdd: return std::min<uint32_t>(255, a + b);
    case Dev3dOpAddSigned: return static_cast<uint32_t>(std::clamp(static_cast<int>(a + b) - 128, 0, 255));
    case Dev3dOpAddSigned2x: return static_cast<uint32_t>(std::clamp(2 * (static_cast<int>(a + b) - 128), 0, 255));
    case Dev3dOpSubtract: return a > b ? a - b : 0;
    default: return a;
  }
}

// The bit range [from, to) chooses the channels: 0–24 for red, green and blue, and 24–32 for alpha
// alone.
uint32_t perChannel(uint32_t op, uint32_t a, uint32_t b, int from, int to) {
  uint32_t out = 0;
  for (int s = from; s < to; s += 8) out |= stageOp(op, chan(a, s), chan(b, s)) << s;
  return out;
}

// Gives the 0–255 factor for the channel at shift s. SrcAlphaSat is 255 on the alpha channel and
// min(source alpha, 255 - destination alpha) on the colour channels. Unknown factors give 0.
uint32_t blendFactor(uint32_t f, int s, uint32_t src, uint32_t dst) {
  uint32_t sa = src >> 24, da = dst >> 24;
  switch (f) {
    case Dev3dBlendZero: return 0;
    case Dev3dBlendOne: return 255;
    case Dev3dBlendSrcColor: return chan(src, s);
    case Dev3dBlendInvSrcColor: return 255 - chan(src, s);
    case Dev3dBlendSrcAlpha: return sa;
    case Dev3dBlendInvSrcAlpha: return 255 - sa;
    case Dev3dBlendDestAlpha: return da;
    case Dev3dBlendInvDestAlpha: return 255 - da;
    case Dev3dBlendDestColor: return chan(dst, s);
    case Dev3dBlendInvDestColor: return 255 - chan(dst, s);
    case Dev3dBlendSrcAlphaSat: return s == 24 ? 255 : std::min(sa, 255 - da);
    default: return 0;
  }
}

// Unknown comparison functions pass, as Always does.
bool alphaPasses(uint32_t func, uint32_t a, uint32_t ref) {
  switch (func) {
    case Dev3dCmpNever: return false;
    case Dev3dCmpLess: return a < ref;
    case Dev3dCmpEqual: return a == ref;
    case Dev3dCmpLessEqual: return a <= ref;
    case Dev3dCmpGreater: return a > ref;
    case Dev3dCmpNotEqual: return a != ref;
    case Dev3dCmpGreaterEqual: return a >= ref;
    default: return true;
  }
}

// With no texture bound the texel is opaque white, so modulate leaves the diffuse colour
// unchanged. A disabled colour op passes the diffuse colour through and skips the alpha op as
// well. A failed alpha test returns before the target is read or written. The result is stored in
// the target's format.
void shadePixel(Dev3dDevice* dev, int x, int y, uint32_t diffuse, double u, double v) {
  const RenderStates& rs = dev->rs;
  uint32_t texel = dev->texture ? sampleTexture(*dev->texture, rs, u, v) : 0xFFFFFFFFu;
  uint32_t colour = diffuse;
  if (rs.colorOp != Dev3dOpDisable) {
    uint32_t a1 = stageArg(rs.colorArg1, diffuse, texel, rs.textureFactor);
    uint32_t a2 = stageArg(rs.colorArg2, diffuse, texel, rs.textureFactor);
    // The colour op sets only red, green and blue; alpha stays the diffuse alpha unless the alpha
    // op below replaces it.
    colour = (perChannel(rs.colorOp, a1, a2, 0, 24)) | (diffuse & 0xFF000000u);
    if (rs.alphaOp != Dev3dOpDisable) {
      uint32_t b1 = stageArg(rs.alphaArg1, diffuse, texel, rs.textureFactor);
      uint32_t b2 = stageArg(rs.alphaArg2, diffuse, texel, rs.textureFactor);
      colour = (colour & 0x00FFFFFFu) | perChannel(rs.alphaOp, b1, b2, 24, 32);
    }
  }
  // Only the low byte of the reference value is compared.
  if (rs.alphaTest && !alphaPasses(rs.alphaFunc, colour >> 24, rs.alphaRef & 255)) return;
  Dev3dImage& t = *dev->target;
  if (rs.blend) {
    uint32_t dst = readPixel(t, x, y), out = 0;
    for (int s = 0; s < 32; s += 8) {
      uint32_t sf = blendFactor(rs.srcBlend, s, colour, dst), df = blendFactor(rs.destBlend, s, colour, dst);
      // Example with SrcAlpha and InvSrcAlpha, source alpha 128, a source channel of 255 and a
      // destination channel of 0: (255·128 + 0·127 + 127) / 255 rounds to 128.
      out |= std::min<uint32_t>(255, (chan(colour, s) * sf + chan(dst, s) * df + 127) / 255) << s;
    }
    colour = out;
  }
  writePixel(t, x, y, colour);
}

// Screen coordinates snapped to fixed point so that the edge tests below are exact integer
// arithmetic.
struct Snapped {
  int64_t x, y;  // 1/256 pixel
};

// Each sample lies on the integer pixel coordinate (x<<8), not on the pixel centre. The triangle
// is snapped, culled by winding, reordered to positive area and walked over its bounding box
// clipped to the viewport. Colour and texture coordinates are interpolated with perspective
// correction through rhw.
void drawTriangle(Dev3dDevice* dev, const Dev3dVertex& v0, const Dev3dVertex& v1, const Dev3dVertex& v2) {
  const Dev3dVertex* v[3] = {&v0, &v1, &v2};
  Snapped p[3];
  for (int i = 0; i < 3; i++) {
    // A bound of 1e6 pixels keeps snapped values near 2.6e8, so the edge products (about 6.6e16)
    // stay within int64.
    if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y) || std::fabs(v[i]->x) > 1e6f || std::fabs(v[i]->y) > 1e6f) return;
    p[i] = {std::llround(static_cast<double>(v[i]->x) * 256.0), std::llround(static_cast<double>(v[i]->y) * 256.0)};
  }
  // Twice the signed area in 1/65536 pixel² units: (0,0), (1,0), (0,1) gives 256·256 - 0 = 65536.
  int64_t area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
  if (area == 0) return;
  // area > 0: clockwise on screen (y grows downwards).
  if ((dev->rs.cullMode == 2 && area > 0) || (dev->rs.cullMode == 3 && area < 0)) return;
  // After this swap every surviving triangle has positive area, so one sign test marks the inside
  // for either winding.
  if (area < 0) {
    std::swap(p[1], p[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }
  const Dev3dViewport& vp = dev->viewport;
  int64_t minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
  int64_t minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
  // The minimum rounds up and the maximum rounds down to the whole pixel positions that the box
  // covers; then both are clipped to the viewport. Example: minX = 300 (about 1.17 px) gives (300
  // + 255) >> 8 = 2.
  int x0 = static_cast<int>(std::max<int64_t>((minX + 255) >> 8, vp.x));
  int x1 = static_cast<int>(std::min<int64_t>(maxX >> 8, static_cast<int64_t>(vp.x) + vp.width - 1));
  int y0 = static_cast<int>(std::max<int64_t>((minY + 255) >> 8, vp.y));
  int y1 = static_cast<int>(std::min<int64_t>(maxY >> 8, static_cast<int64_t>(vp.y) + vp.height - 1));
  // Edge i runs from vertex i+1 to vertex i+2; its value is positive inside and weights vertex i.
  int64_t ex[3], ey[3];
  bool topLeft[3];
  for (int i = 0; i < 3; i++) {
    const Snapped& a = p[(i + 1) % 3];
    const Snapped& b = p[(i + 2) % 3];
    ex[i] = b.x - a.x;
    ey[i] = b.y - a.y;
    // A sample that lies exactly on an edge counts as inside only for edges of this class, so two
    // triangles wound the same way that share an edge do not both draw the samples on it.
    topLeft[i] = (ey[i] == 0 && ex[i] > 0) || ey[i] < 0;
  }
  // Each attribute is multiplied by rhw here and divided by the interpolated rhw per pixel, which
  // makes screen-space interpolation perspective-correct.
  double rhw[3], ur[3], vr[3], cr[3][4];
  for (int i = 0; i < 3; i++) {
    rhw[i] = v[i]->rhw;
    ur[i] = v[i]->u * rhw[i];
    vr[i] = v[i]->v * rhw[i];
    for (int c = 0; c < 4; c++) cr[i][c] = static_cast<double>(chan(v[i]->colour, c * 8)) * rhw[i];
  }
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      int64_t px = static_cast<int64_t>(x) << 8, py = static_cast<int64_t>(y) << 8;
      int64_t w[3];
      bool inside = true;
      for (int i = 0; i < 3 && inside; i++) {
        const Snapped& a = p[(i + 1) % 3];
        // w[i] is twice the area of the sub-triangle opposite vertex i, so w[i] / area is vertex
        // i's barycentric weight. The loop stops at the first edge that fails.
        w[i] = ex[i] * (py - a.y) - ey[i] * (px - a.x);
        inside = w[i] > 0 || (w[i] == 0 && topLeft[i]);
      }
      if (!inside) continue;
      double l[3] = {static_cast<double>(w[0]) / area, static_cast<double>(w[1]) / area, static_cast<double>(w[2]) / area};
      double q = l[0] * rhw[0] + l[1] * rhw[1] + l[2] * rhw[2];
      // q is zero only when the interpolated rhw vanishes. Using 1 avoids a division by zero, and
      // the zero numerators then give u = v = 0 and a black, transparent colour.
      if (q == 0.0) q = 1.0;
      double u = (l[0] * ur[0] + l[1] * ur[1] + l[2] * ur[2]) / q;
      double vv = (l[0] * vr[0] + l[1] * vr[1] + l[2] * vr[2]) / q;
      uint32_t colour = 0;
      for (int c = 0; c < 4; c++) {
        double ch = (l[0] * cr[0][c] + l[1] * cr[1][c] + l[2] * cr[2][c]) / q;
        if (!std::isfinite(ch)) ch = 0.0;
        // A non-finite channel becomes 0; the others are rounded and clamped to 0–255.
        colour |= static_cast<uint32_t>(std::clamp(std::lround(ch), 0L, 255L)) << (c * 8);
      }
      // Coordinates from a degenerate rhw (0, infinite, NaN) sample texel 0 rather than
      // converting an unrepresentable value to an index.
      if (!(std::fabs(u) < 1e6)) u = 0.0;
      if (!(std::fabs(vv) < 1e6)) vv = 0.0;
      shadePixel(dev, x, y, colour, u, vv);
    }
  }
}

// Needs an open scene, vertices, 1 to 65535 primitives and a triangle type. Every vertex index is
// checked against vertexCount, and the first bad index returns kDev3dInvalidCall with the earlier
// triangles already drawn.
int32_t drawPrimitives(Dev3dDevice* dev, int32_t type, uint32_t count, uint32_t vertexCount, const uint16_t* indices,
                       const Dev3dVertex* vertices) {
  if (!dev->inScene || !vertices || count == 0 || count > 65535) return kDev3dInvalidCall;
  if (type != Dev3dTriangleList && type != Dev3dTriangleStrip && type != Dev3dTriangleFan) return kDev3dInvalidCall;
  auto at = [&](uint32_t i) -> const Dev3dVertex* {
    // With an index list, position i goes through the 16-bit index; without one, position i is the
    // vertex itself.
    uint32_t k = indices ? indices[i] : i;
    return k < vertexCount ? &vertices[k] : nullptr;
  };
  for (uint32_t t = 0; t < count; t++) {
    uint32_t a, b, c;
    if (type == Dev3dTriangleList) {
      a = 3 * t; b = a + 1; c = a + 2;
    } else if (type == Dev3dTriangleFan) {
      a = 0; b = t + 1; c = t + 2;
    } else if (t & 1) {
      // Example: strip triangle t = 1 uses vertices (2, 1, 3).
      a = t + 1; b = t; c = t + 2;  // keeps every strip triangle in the first one's winding
    } else {
      a = t; b = t + 1; c = t + 2;
    }
    const Dev3dVertex *va = at(a), *vb = at(b), *vc = at(c);
    if (!va || !vb || !vc) return kDev3dInvalidCall;
    drawTriangle(dev, *va, *vb, *vc);
  }
  // A complete draw consumes the bound texture's dirty marks; a failed draw keeps them.
  if (dev->texture) dev->texture->dirty = false;
  return kDev3dOk;
}

}  // namespace

// Returns 0 for an unknown format, and validFormat relies on that.
int dev3dFormatBytes(int32_t format) {
  switch (format) {
    case Dev3dFmtA8R8G8B8:
    case Dev3dFmtX8R8G8B8: return 4;
    case Dev3dFmtR5G6B5:
    case Dev3dFmtX1R5G5B5:
    case Dev3dFmtA1R5G5B5:
    case Dev3dFmtA4R4G4B4: return 2;
    default: return 0;
  }
}

// *out is cleared first, so every failure leaves it null. On success the back buffer is the render
// target with two references (its own and the target's), and the viewport covers it.
int32_t dev3dCreate(const Dev3dParams& params, Dev3dDevice** out) {
  if (!out) return kDev3dInvalidCall;
  *out = nullptr;
  if (params.width < 1 || params.height < 1 || params.width > kMaxSize || params.height > kMaxSize ||
      !targetFormat(params.format))
    return kDev3dInvalidCall;
  Dev3dDevice* dev = new (std::nothrow) Dev3dDevice;
  if (!dev) return kDev3dOutOfMemory;
  dev->params = params;
  // The back buffer cannot be locked; dev3dGetRenderTargetData can copy it out.
  dev->backBuffer = newImage(dev, KindBackBuffer, params.width, params.height, params.format, Dev3dPoolDefault, kDev3dUsageRenderTarget, false);
  if (!dev->backBuffer) {
    delete dev;
    return kDev3dOutOfVideoMemory;
  }
  setTargetRef(dev, dev->backBuffer);
  fullViewport(dev);
  *out = dev;
  return kDev3dOk;
}

// refs is atomic, so no lock is taken.
uint32_t dev3dAddRef(Dev3dDevice* dev) { return ++dev->refs; }

// The device's memory outlives its last reference while images made by it are alive; the
// last of them frees it.
uint32_t dev3dRelease(Dev3dDevice* dev) {
  bool destroy = false;
  uint32_t left;
  {
    Lock lock(dev->mutex);
    left = --dev->refs;
    if (left == 0) {
      Dev3dImage* texture = dev->texture;
      Dev3dImage* target = dev->target;
      dev->texture = nullptr;
      dev->target = nullptr;
      if (texture) dev3dImageRelease(texture);
      if (target) dev3dImageRelease(target);
      dev->dying = true;
      destroy = dev->liveImages == 0;
    }
  }
  // Freed only after the lock's scope ends, because the mutex is a member of the device being
  // deleted.
  if (destroy) destroyDevice(dev);
  return left;
}

// Returns fixed values; the device argument is unused.
void dev3dGetCaps(Dev3dDevice*, Dev3dCaps* caps) {
  *caps = {kMaxSize, kMaxSize, 1.0f, 65535, 0, 0.0f, 0x3FEu, 0, 1, kTextureMemory};
}

const Dev3dParams& dev3dParams(Dev3dDevice* dev) { return dev->params; }

// Reports the lost state that dev3dForceLoss and a failing dev3dPresent set.
int32_t dev3dTestCooperativeLevel(Dev3dDevice* dev) {
  Lock lock(dev->mutex);
  return dev->lost;
}

// Refuses while lost for good, while the engine still holds back-buffer references or default-pool
// images, or when the parameters are invalid. The new back buffer is allocated before anything is
// released, so a failed allocation leaves the device as it was. Afterwards the texture is unbound,
// the new back buffer is the target, the render states are defaults and any open scene is ended.
int32_t dev3dReset(Dev3dDevice* dev, const Dev3dParams& params) {
  Lock lock(dev->mutex);
  if (dev->lost == kDev3dDeviceLost) return kDev3dDeviceLost;
  // The back buffer holds one reference of its own and one through the target.
  uint32_t backRefs = dev->backBuffer->refs.load() - 1 - (dev->target == dev->backBuffer ? 1 : 0);
  // Default-pool images the device alone still holds (current target, bound texture) do not count.
  uint32_t defaults = dev->defaultImages;
  Dev3dImage* target = dev->target == dev->backBuffer ? nullptr : dev->target;
  // A default-pool target whose references are only the device's (one, or two if it is also the
  // bound texture) is not the engine's, so it does not count.
  if (target && target->pool == Dev3dPoolDefault && target->refs.load() == (target == dev->texture ? 2u : 1u)) defaults--;
  // A bound texture that is also the target was already discounted above.
  if (dev->texture && dev->texture != target && dev->texture->pool == Dev3dPoolDefault && dev->texture->refs.load() == 1)
    defaults--;
  if (backRefs != 0 || defaults != 0) return kDev3dInvalidCall;
  if (params.width < 1 || params.height < 1 || params.width > kMaxSize || params.height > kMaxSize ||
      !targetFormat(params.format))
    return kDev3dInvalidCall;
  Dev3dImage* back = newImage(dev, KindBackBuffer, params.width, params.height, params.format, Dev3dPoolDefault,
                              kDev3dUsageRenderTarget, false);
  if (!back) return kDev3dOutOfVideoMemory;
  if (dev->texture) dev3dImageRelease(dev->texture);
  dev->texture = nullptr;
  if (dev->target != dev->backBuffer) dev3dImageRelease(dev->target);
  // Deleted directly: backRefs being 0 showed that only the device still referred to it.
  delete dev->backBuffer;
  dev->backBuffer = back;
  dev->target = back;
  // The new back buffer starts with 1 reference, and this one is the target's, so it ends at the
  // usual 2.
  back->refs++;
  dev->params = params;
  dev->rs = RenderStates{};
  dev->inScene = false;
  dev->lost = kDev3dOk;
  fullViewport(dev);
  return kDev3dOk;
}

// A resettable loss (kDev3dDeviceNotReset) can be cleared by dev3dReset; the other state makes
// dev3dReset refuse.
void dev3dForceLoss(Dev3dDevice* dev, bool resettable) {
  Lock lock(dev->mutex);
  dev->lost = resettable ? kDev3dDeviceNotReset : kDev3dDeviceLost;
}

// The code is returned once, by the next dev3dPresent that is not already refused for loss.
// Passing kDev3dDeviceLost also marks the device lost.
void dev3dFailNextPresent(Dev3dDevice* dev, int32_t code) {
  Lock lock(dev->mutex);
  dev->failPresent = code;
}

// Accepts a single mip level (0 or 1) and only the render-target and dynamic usages. A
// render-target texture must be in the default pool, use a target format and not be dynamic. A
// dynamic texture cannot be managed. Images outside the default pool, and dynamic ones, can be
// locked.
int32_t dev3dCreateTexture(Dev3dDevice* dev, int32_t width, int32_t height, int32_t levels, uint32_t usage,
                           int32_t format, int32_t pool, Dev3dImage** out) {
  if (!out) return kDev3dInvalidCall;
  *out = nullptr;
  Lock lock(dev->mutex);
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize || levels < 0 || levels > 1 ||
      !validFormat(format) || pool < Dev3dPoolDefault || pool > Dev3dPoolSystemMem)
    return kDev3dInvalidCall;
  if ((usage & ~(kDev3dUsageRenderTarget | kDev3dUsageDynamic)) != 0) return kDev3dInvalidCall;
  if ((usage & kDev3dUsageRenderTarget) && (pool != Dev3dPoolDefault || !targetFormat(format) ||
                                            (usage & kDev3dUsageDynamic)))
    return kDev3dInvalidCall;
  if ((usage & kDev3dUsageDynamic) && pool == Dev3dPoolManaged) return kDev3dInvalidCall;
  bool lockable = pool != Dev3dPoolDefault || (usage & kDev3dUsageDynamic);
  *out = newImage(dev, KindTexture, width, height, format, pool, usage, lockable);
  return *out ? kDev3dOk : kDev3dOutOfVideoMemory;
}

// Always in the default pool with render-target usage; lockable as requested.
int32_t dev3dCreateRenderTarget(Dev3dDevice* dev, int32_t width, int32_t height, int32_t format, bool lockable,
                                Dev3dImage** out) {
  if (!out) return kDev3dInvalidCall;
  *out = nullptr;
  Lock lock(dev->mutex);
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize || !targetFormat(format))
    return kDev3dInvalidCall;
  *out = newImage(dev, KindRenderTarget, width, height, format, Dev3dPoolDefault, kDev3dUsageRenderTarget, lockable);
  return *out ? kDev3dOk : kDev3dOutOfVideoMemory;
}

// Offscreen surfaces are always lockable and have no usage flags, so they cannot be render
// targets.
int32_t dev3dCreateOffscreenSurface(Dev3dDevice* dev, int32_t width, int32_t height, int32_t format, int32_t pool,
                                    Dev3dImage** out) {
  if (!out) return kDev3dInvalidCall;
  *out = nullptr;
  Lock lock(dev->mutex);
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize || !validFormat(format) ||
      (pool != Dev3dPoolDefault && pool != Dev3dPoolSystemMem))
    return kDev3dInvalidCall;
  *out = newImage(dev, KindOffscreen, width, height, format, pool, 0, true);
  return *out ? kDev3dOk : kDev3dOutOfVideoMemory;
}

// Adds a reference that the caller must release; dev3dReset refuses while any such reference is
// held.
int32_t dev3dGetBackBuffer(Dev3dDevice* dev, Dev3dImage** out) {
  if (!out) return kDev3dInvalidCall;
  Lock lock(dev->mutex);
  dev->backBuffer->refs++;
  *out = dev->backBuffer;
  return kDev3dOk;
}

uint32_t dev3dImageAddRef(Dev3dImage* image) { return ++image->refs; }

// The back buffer is never freed here, even at zero references. Any other image is deleted at zero
// and the device counters are updated. A dying device is freed once its last image goes, after the
// lock is released.
uint32_t dev3dImageRelease(Dev3dImage* image) {
  Dev3dDevice* dev = image->dev;
  bool destroy = false;
  {
    Lock lock(dev->mutex);
    uint32_t left = --image->refs;
    if (left > 0 || image->kind == KindBackBuffer) return left;  // the device owns the back buffer
    if (image->pool == Dev3dPoolDefault) dev->defaultImages--;
    dev->liveImages--;
    delete image;
    destroy = dev->dying && dev->liveImages == 0;
  }
  if (destroy) destroyDevice(dev);
  return 0;
}

int32_t dev3dImageWidth(const Dev3dImage* image) { return image->width; }
int32_t dev3dImageHeight(const Dev3dImage* image) { return image->height; }
int32_t dev3dImageFormat(const Dev3dImage* image) { return image->format; }
int32_t dev3dImagePool(const Dev3dImage* image) { return image->pool; }

// Rejects an image that cannot be locked, one that is already locked, and a rectangle not wholly
// inside. The pointer addresses the rectangle's top-left pixel, and the pitch is that of a full
// row: rect left 2, top 3 on a 10-wide 16-bit image gives offset 3·20 + 2·2 = 64. A writable lock
// of a managed texture marks the rectangle dirty.
int32_t dev3dLock(Dev3dImage* image, const Dev3dRect* rect, bool readOnly, Dev3dLocked* out) {
  if (!out) return kDev3dInvalidCall;
  Lock lock(image->dev->mutex);
  Dev3dRect r = rect ? *rect : Dev3dRect{0, 0, image->width, image->height};
  if (!image->lockable || image->locked || !rectInside(r, *image)) return kDev3dInvalidCall;
  image->locked = true;
  out->pitch = image->pitch();
  out->bits = image->bits.data() + static_cast<size_t>(r.top) * image->pitch() +
              static_cast<size_t>(r.left) * dev3dFormatBytes(image->format);
  if (!readOnly && image->kind == KindTexture && image->pool == Dev3dPoolManaged) dev3dAddDirtyRect(image, &r);
  return kDev3dOk;
}

// Only clears the flag: the locked pointer addressed the image's own bytes, so nothing is copied
// back.
int32_t dev3dUnlock(Dev3dImage* image) {
  Lock lock(image->dev->mutex);
  if (!image->locked) return kDev3dInvalidCall;
  image->locked = false;
  return kDev3dOk;
}

// Textures only. The rectangle is clipped to the image; if nothing is left the call succeeds
// without marking. Otherwise the dirty area grows to the bounding box of the old and new
// rectangles.
int32_t dev3dAddDirtyRect(Dev3dImage* image, const Dev3dRect* rect) {
  Lock lock(image->dev->mutex);
  if (image->kind != KindTexture) return kDev3dInvalidCall;
  Dev3dRect r = rect ? *rect : Dev3dRect{0, 0, image->width, image->height};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, image->width);
  r.bottom = std::min(r.bottom, image->height);
  if (r.left >= r.right || r.top >= r.bottom) return kDev3dOk;
  if (!image->dirty) {
    image->dirtyRect = r;
  } else {
    Dev3dRect& d = image->dirtyRect;
    d = {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right), std::max(d.bottom, r.bottom)};
  }
  image->dirty = true;
  return kDev3dOk;
}

// Copies the rectangle only when the image is dirty and out is given; it returns the dirty flag
// either way.
bool dev3dDirtyRect(const Dev3dImage* image, Dev3dRect* out) {
  if (image->dirty && out) *out = image->dirtyRect;
  return image->dirty;
}

// The target must belong to this device and have render-target usage. The viewport is reset to
// cover the new target.
int32_t dev3dSetRenderTarget(Dev3dDevice* dev, Dev3dImage* target) {
  Lock lock(dev->mutex);
  if (!target || target->dev != dev || !(target->usage & kDev3dUsageRenderTarget)) return kDev3dInvalidCall;
  setTargetRef(dev, target);
  fullViewport(dev);
  return kDev3dOk;
}

// Adds a reference that the caller must release.
int32_t dev3dGetRenderTarget(Dev3dDevice* dev, Dev3dImage** out) {
  if (!out) return kDev3dInvalidCall;
  Lock lock(dev->mutex);
  dev->target->refs++;
  *out = dev->target;
  return kDev3dOk;
}

// Copies every byte of the target into dest, which must be a system-memory image with the same
// size and format.
int32_t dev3dGetRenderTargetData(Dev3dDevice* dev, Dev3dImage* target, Dev3dImage* dest) {
  Lock lock(dev->mutex);
  if (!target || !dest || !(target->usage & kDev3dUsageRenderTarget) || dest->pool != Dev3dPoolSystemMem ||
      target->width != dest->width || target->height != dest->height || target->format != dest->format)
    return kDev3dInvalidCall;
  dest->bits = target->bits;
  return kDev3dOk;
}

int32_t dev3dStretchRect(Dev3dDevice* dev, Dev3dImage* src, const Dev3dRect* srcRect, Dev3dImage* dst,
                         const Dev3dRect* dstRect, int32_t filter) {
  Lock lock(dev->mutex);
  // Both images must be in the default pool and be different, and the destination must be a render
  // target or the back buffer, not a texture.
  if (!src || !dst || src == dst || src->pool != Dev3dPoolDefault || dst->pool != Dev3dPoolDefault ||
      !(dst->usage & kDev3dUsageRenderTarget) || dst->kind == KindTexture)
    return kDev3dInvalidCall;
  Dev3dRect s = srcRect ? *srcRect : Dev3dRect{0, 0, src->width, src->height};
  Dev3dRect d = dstRect ? *dstRect : Dev3dRect{0, 0, dst->width, dst->height};
  if (!rectInside(s, *src) || !rectInside(d, *dst)) return kDev3dInvalidCall;
  const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  RenderStates rs;
  rs.addressU = rs.addressV = kDev3dAddressClamp;
  rs.magFilter = rs.minFilter = filter == kDev3dFilterLinear ? kDev3dFilterLinear : kDev3dFilterPoint;
  // Point: the source pixel under each destination centre. Linear: a filtered read of the source
  // rectangle alone, clamped at its edges.
  const bool linear = rs.magFilter == kDev3dFilterLinear && (sw != dw || sh != dh);
  // A temporary image that belongs to no device; only readPixel, writePixel and sampleTexture
  // touch it.
  Dev3dImage view;
  if (linear) {
    view.width = sw;
    view.height = sh;
    view.format = Dev3dFmtA8R8G8B8;
    view.bits.resize(static_cast<size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; y++)
      for (int x = 0; x < sw; x++) writePixel(view, x, y, readPixel(*src, s.left + x, s.top + y));
  }
  for (int y = 0; y < dh; y++) {
    for (int x = 0; x < dw; x++) {
      // The point path maps the destination centre x + 0.5 to source pixel (2x + 1)·sw / (2·dw):
      // with sw = 4 and dw = 2 it reads source columns 1 and 3.
      uint32_t c = linear ? sampleTexture(view, rs, (x + 0.5) / dw, (y + 0.5) / dh)
                          : readPixel(*src, s.left + static_cast<int>(static_cast<int64_t>(2 * x + 1) * sw / (2 * dw)),
                                      s.top + static_cast<int>(static_cast<int64_t>(2 * y + 1) * sh / (2 * dh)));
      writePixel(*dst, d.left + x, d.top + y, c);
    }
  }
  return kDev3dOk;
}

// Default-pool images only, and a texture only when it has render-target usage. The colour is
// converted to the image's format for each pixel.
int32_t dev3dColorFill(Dev3dDevice* dev, Dev3dImage* image, const Dev3dRect* rect, uint32_t colour) {
  Lock lock(dev->mutex);
  if (!image || image->pool != Dev3dPoolDefault || (image->kind == KindTexture && !(image->usage & kDev3dUsageRenderTarget)))
    return kDev3dInvalidCall;
  Dev3dRect r = rect ? *rect : Dev3dRect{0, 0, image->width, image->height};
  if (!rectInside(r, *image)) return kDev3dInvalidCall;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) writePixel(*image, x, y, colour);
  return kDev3dOk;
}

// The viewport must be non-empty and lie within the current target. The sums are taken in 64 bits
// so that x + width cannot wrap. Depth values are stored unchecked.
int32_t dev3dSetViewport(Dev3dDevice* dev, const Dev3dViewport& viewport) {
  Lock lock(dev->mutex);
  const uint64_t right = static_cast<uint64_t>(viewport.x) + viewport.width;
  const uint64_t bottom = static_cast<uint64_t>(viewport.y) + viewport.height;
  if (viewport.width == 0 || viewport.height == 0 || right > static_cast<uint64_t>(dev->target->width) ||
      bottom > static_cast<uint64_t>(dev->target->height))
    return kDev3dInvalidCall;
  dev->viewport = viewport;
  return kDev3dOk;
}

void dev3dGetViewport(Dev3dDevice* dev, Dev3dViewport* out) {
  Lock lock(dev->mutex);
  *out = dev->viewport;
}

// A rectangle count and a rectangle pointer must be given together. Only the target flag has an
// effect; the other flags and the depth value are ignored. Each rectangle is clipped to the
// viewport, and no rectangles means the whole viewport.
int32_t dev3dClear(Dev3dDevice* dev, uint32_t rectCount, const Dev3dRect* rects, uint32_t flags, uint32_t colour,
                   float) {
  Lock lock(dev->mutex);
  if ((rectCount != 0) != (rects != nullptr)) return kDev3dInvalidCall;
  if (!(flags & kDev3dClearTarget)) return kDev3dOk;
  const Dev3dViewport& vp = dev->viewport;
  const Dev3dRect whole{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                        static_cast<int32_t>(vp.y + vp.height)};
  // With no rectangles the loop runs once, using the viewport rectangle.
  for (uint32_t i = 0; i < std::max(rectCount, 1u); i++) {
    Dev3dRect r = rects ? rects[i] : whole;
    r = {std::max(r.left, whole.left), std::max(r.top, whole.top), std::min(r.right, whole.right),
         std::min(r.bottom, whole.bottom)};
    for (int y = r.top; y < r.bottom; y++)
      for (int x = r.left; x < r.right; x++) writePixel(*dev->target, x, y, colour);
  }
  return kDev3dOk;
}

// Values are stored without checks; unknown states return kDev3dInvalidCall and change nothing.
int32_t dev3dSetRenderState(Dev3dDevice* dev, int32_t state, uint32_t value) {
  Lock lock(dev->mutex);
  RenderStates& rs = dev->rs;
  switch (state) {
    case Dev3dRsCullMode: rs.cullMode = value; break;
    case Dev3dRsAlphaTestEnable: rs.alphaTest = value; break;
    case Dev3dRsAlphaRef: rs.alphaRef = value; break;
    case Dev3dRsAlphaFunc: rs.alphaFunc = value; break;
    case Dev3dRsAlphaBlendEnable: rs.blend = value; break;
    case Dev3dRsSrcBlend: rs.srcBlend = value; break;
    case Dev3dRsDestBlend: rs.destBlend = value; break;
    case Dev3dRsTextureFactor: rs.textureFactor = value; break;
    default: return kDev3dInvalidCall;
  }
  return kDev3dOk;
}

// Unknown states read as 0.
uint32_t dev3dGetRenderState(Dev3dDevice* dev, int32_t state) {
  Lock lock(dev->mutex);
  const RenderStates& rs = dev->rs;
  switch (state) {
    case Dev3dRsCullMode: return rs.cullMode;
    case Dev3dRsAlphaTestEnable: return rs.alphaTest;
    case Dev3dRsAlphaRef: return rs.alphaRef;
    case Dev3dRsAlphaFunc: return rs.alphaFunc;
    case Dev3dRsAlphaBlendEnable: return rs.blend;
    case Dev3dRsSrcBlend: return rs.srcBlend;
    case Dev3dRsDestBlend: return rs.destBlend;
    case Dev3dRsTextureFactor: return rs.textureFactor;
    default: return 0;
  }
}

// Stages 0 to 7 are accepted but only stage 0 is stored. A system-memory texture, or an image that
// is not a texture, is refused. The new texture gains its reference before the old one is
// released, as in setTargetRef.
int32_t dev3dSetTexture(Dev3dDevice* dev, uint32_t stage, Dev3dImage* texture) {
  Lock lock(dev->mutex);
  if (stage > 7 || (texture && (texture->kind != KindTexture || texture->pool == Dev3dPoolSystemMem)))
    return kDev3dInvalidCall;
  if (stage != 0) return kDev3dOk;
  if (texture) texture->refs++;
  Dev3dImage* old = dev->texture;
  dev->texture = texture;
  if (old) dev3dImageRelease(old);
  return kDev3dOk;
}

// Stages 1 to 7 succeed without effect; unknown states are refused.
int32_t dev3dSetTextureStageState(Dev3dDevice* dev, uint32_t stage, int32_t state, uint32_t value) {
  Lock lock(dev->mutex);
  if (stage > 7) return kDev3dInvalidCall;
  if (stage != 0) return kDev3dOk;
  RenderStates& rs = dev->rs;
  switch (state) {
    case Dev3dTssColorOp: rs.colorOp = value; break;
    case Dev3dTssColorArg1: rs.colorArg1 = value; break;
    case Dev3dTssColorArg2: rs.colorArg2 = value; break;
    case Dev3dTssAlphaOp: rs.alphaOp = value; break;
    case Dev3dTssAlphaArg1: rs.alphaArg1 = value; break;
    case Dev3dTssAlphaArg2: rs.alphaArg2 = value; break;
    default: return kDev3dInvalidCall;
  }
  return kDev3dOk;
}

// Same stage rules as the texture stage states.
int32_t dev3dSetSamplerState(Dev3dDevice* dev, uint32_t stage, int32_t state, uint32_t value) {
  Lock lock(dev->mutex);
  if (stage > 7) return kDev3dInvalidCall;
  if (stage != 0) return kDev3dOk;
  RenderStates& rs = dev->rs;
  switch (state) {
    case Dev3dSampAddressU: rs.addressU = value; break;
    case Dev3dSampAddressV: rs.addressV = value; break;
    case Dev3dSampMagFilter: rs.magFilter = value; break;
    case Dev3dSampMinFilter: rs.minFilter = value; break;
    default: return kDev3dInvalidCall;
  }
  return kDev3dOk;
}

// Scenes do not nest: a second begin fails until the scene is ended.
int32_t dev3dBeginScene(Dev3dDevice* dev) {
  Lock lock(dev->mutex);
  if (dev->inScene) return kDev3dInvalidCall;
  dev->inScene = true;
  return kDev3dOk;
}

int32_t dev3dEndScene(Dev3dDevice* dev) {
  Lock lock(dev->mutex);
  if (!dev->inScene) return kDev3dInvalidCall;
  dev->inScene = false;
  return kDev3dOk;
}

// The vertex count follows from the type: a list needs 3 per triangle, and a strip or fan needs
// count + 2 (two strip triangles need 4 vertices). drawPrimitives then checks the count.
int32_t dev3dDrawPrimitiveUP(Dev3dDevice* dev, int32_t type, uint32_t primitiveCount, const Dev3dVertex* vertices) {
  Lock lock(dev->mutex);
  uint32_t n = type == Dev3dTriangleList ? primitiveCount * 3 : primitiveCount + 2;
  return drawPrimitives(dev, type, primitiveCount, n, nullptr, vertices);
}

int32_t dev3dDrawIndexedPrimitiveUP(Dev3dDevice* dev, int32_t type, uint32_t vertexCount, uint32_t primitiveCount,
                                    const uint16_t* indices, const Dev3dVertex* vertices) {
  Lock lock(dev->mutex);
  // Without indices the call fails; use dev3dDrawPrimitiveUP.
  if (!indices) return kDev3dInvalidCall;
  return drawPrimitives(dev, type, primitiveCount, vertexCount, indices, vertices);
}

// Any loss refuses the call before a pending failure is consumed. With no window the call succeeds
// without copying. Otherwise the overlap of the back buffer and the front buffer, from the
// top-left, is converted to A8R8G8B8 rows with pitch w·4 and copied into the window.
int32_t dev3dPresent(Dev3dDevice* dev) {
  Lock lock(dev->mutex);
  if (dev->lost != kDev3dOk) return kDev3dDeviceLost;
  if (dev->failPresent) {
    int32_t code = dev->failPresent;
    dev->failPresent = 0;
    if (code == kDev3dDeviceLost) dev->lost = kDev3dDeviceLost;
    return code;
  }
  if (dev->params.window == 0) return kDev3dOk;
  const Dev3dImage& back = *dev->backBuffer;
  const int w = std::min(back.width, kFrontWidth), h = std::min(back.height, kFrontHeight);
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) rows[static_cast<size_t>(y) * w + x] = readPixel(back, x, y);
  frontBufferCopy(dev->params.window, 0, 0, rows.data(), w * 4, w, h);
  return kDev3dOk;
}
