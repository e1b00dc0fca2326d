/*
 * Keeps one global 3D device in deviceState and runs its whole life on it. createDevice turns the
 * mode and option words into device parameters, then creates or resets the device, falling back to
 * 16-bit formats. In scaled modes it also adds an 800x600 render target, which presentFrame
 * stretches onto the back buffer at ds.dest. serveDeviceCreate and freeDevice run on the window
 * thread, and the engine thread reaches them through requestDeviceInit and requestDeviceFree.
 * Every frame function returns early when no device exists.
 */
#include "d3d/device.h"

#include <algorithm>
#include <cstring>

#include "ground/process_state.h"
#include "ground/requests.h"
#include "platform/front_buffer.h"
#include "platform/window.h"
#include "shell_exports.h"

int32_t screenMode = 0;
DeviceState deviceState;  // zero at load but for the pixel offsets

namespace {

// Size of the scaled render target, of the windowed back buffer, and of the area setViewport
// clamps to.
constexpr int kTargetWidth = 800;
constexpr int kTargetHeight = 600;

// Nulls the pointer after releasing it, so callers can run this again without releasing twice.
void releaseRenderTarget() {
  if (deviceState.renderTarget) dev3dImageRelease(deviceState.renderTarget);
  deviceState.renderTarget = nullptr;
}

// Builds two triangles per quad that share vertices b+1 and b+2; for example q=1 gives
// 4,5,6,5,7,6. The largest vertex, 16383, fits in uint16_t.
void buildQuadIndexTable() {
  for (uint16_t q = 0; q < 4096; q++) {
    uint16_t* p = &deviceState.quadIndexTable[q * 6];
    const uint16_t b = static_cast<uint16_t>(4 * q);
    p[0] = b;
    p[1] = static_cast<uint16_t>(b + 1);
    p[2] = static_cast<uint16_t>(b + 2);
    p[3] = static_cast<uint16_t>(b + 1);
    p[4] = static_cast<uint16_t>(b + 3);
    p[5] = static_cast<uint16_t>(b + 2);
  }
}

// Compares the whole mode byte, so a mode of 0x11 (kind 1 with the clear-borders bit) also counts
// as scaled.
bool scaledMode() { return deviceState.modeByte >= 2; }

}  // namespace

// Releases the old target first. Outside scaled modes it returns 0 and leaves no target; it
// returns -10 when creation fails.
int createRenderTarget() {
  releaseRenderTarget();
  if (!deviceState.device) return -1;
  if (!scaledMode()) return 0;
  return dev3dCreateRenderTarget(deviceState.device, kTargetWidth, kTargetHeight, deviceState.params.format, false,
                                 &deviceState.renderTarget) == kDev3dOk
             ? 0
             : -10;
}

// The desktop size of modes 2-4 is the front buffer's: the window layer shows 800x600 and
// leaves scaling to the screen.
int createDevice(int32_t mode, int32_t option, WindowId window, const Dev3dRect* dest) {
  DeviceState& ds = deviceState;
  // Bits 30-31 select the operation. With 0 it creates a device and marks the 3D object as made.
  // The reset operation needs that object from an earlier create, or it returns -1001.
  const uint32_t op = static_cast<uint32_t>(option) & kDeviceOpMask;
  if (op == 0) {
    ds.object = true;
  } else if (!ds.object) {
    return -1001;
  }
  buildQuadIndexTable();
  ds.modeByte = static_cast<uint8_t>(mode & 0xFF);
  // Strips the operation bits, so ds.flags holds only option flags; resetDevice ORs kDeviceOpReset
  // back in.
  option &= 0x3FFFFFFF;
  ds.window = window;
  releaseRenderTarget();
  const int kind = mode & 0xF;
  if (kind == 0) {
    // Windowed mode uses a fixed 800x600, 32-bit back buffer. Kinds 5-15 keep the previous params.
    ds.params = {kTargetWidth, kTargetHeight, Dev3dFmtX8R8G8B8, window};
  } else if (kind <= 4) {
    ds.params = {kFrontWidth, kFrontHeight, (option & kDeviceFlag16Bit) ? Dev3dFmtR5G6B5 : Dev3dFmtX8R8G8B8, window};
    if (kind >= 2) {
      // Kind 2 uses the linear filter, 3 point and 4 none.
      ds.filter = kind == 2 ? kDev3dFilterLinear : kind == 3 ? kDev3dFilterPoint : kDev3dFilterNone;
      // With a null dest, the target stretches over 0,0,800,600.
      ds.dest = dest ? *dest : Dev3dRect{0, 0, kTargetWidth, kTargetHeight};
    }
  }
  if (op == 0) {
    if (ds.device) {
      // A device over a live one: the old one goes first.
      dev3dRelease(ds.device);
      ds.device = nullptr;
    }
    if (dev3dCreate(ds.params, &ds.device) != kDev3dOk) {
      // Only kind 1 with kDeviceFlagRetry16 retries, first with R5G6B5 and then X1R5G5B5. It sets
      // the 16-bit flag in option so the stored flags record it.
      if (kind != 1 || !(option & kDeviceFlagRetry16)) return -1006;
      option |= kDeviceFlag16Bit;
      ds.params.format = Dev3dFmtR5G6B5;
      if (dev3dCreate(ds.params, &ds.device) != kDev3dOk) {
        ds.params.format = Dev3dFmtX1R5G5B5;
        if (dev3dCreate(ds.params, &ds.device) != kDev3dOk) return -1005;
      }
    }
  } else if (op == kDeviceOpReset) {
    if (!ds.device) return -1004;
    if (dev3dReset(ds.device, ds.params) != kDev3dOk) {
      // Unlike creation, a failed reset retries in 16-bit for kind 1 whether or not
      // kDeviceFlagRetry16 is set.
      if (kind != 1) return -1004;
      option |= kDeviceFlag16Bit;
      ds.params.format = Dev3dFmtR5G6B5;
      if (dev3dReset(ds.device, ds.params) != kDev3dOk) {
        ds.params.format = Dev3dFmtX1R5G5B5;
        if (dev3dReset(ds.device, ds.params) != kDev3dOk) return -1003;
      }
    }
  }
  // With any other operation value nothing is created, so the device check below returns -1006
  // unless a device is already there.
  ds.flags = option;
  if (!ds.device) return -1006;
  Dev3dCaps caps{};
  dev3dGetCaps(ds.device, &caps);
  // Each caps bit sits at the texture-op value minus one; noModulate is set when neither modulate
  // op is supported.
  const uint32_t modulate = 1u << (Dev3dOpModulate - 1), modulate2x = 1u << (Dev3dOpModulate2x - 1);
  ds.noModulate = (caps.textureOpCaps & (modulate | modulate2x)) == 0;
  if (!scaledMode()) {
    releaseRenderTarget();
  } else {
    // Clears the back buffer to the colour in mode bits 8-31, presents, then clears again so the
    // next frame also starts in that colour. For example, a mode of 0x00FF0002 gives the colour
    // 0xFF00.
    if (createRenderTarget() != 0) return -1101;
    Dev3dImage* back = nullptr;
    if (dev3dGetBackBuffer(ds.device, &back) != kDev3dOk) return -1102;
    Dev3dImage* previous = nullptr;
    dev3dGetRenderTarget(ds.device, &previous);
    dev3dSetRenderTarget(ds.device, back);
    const uint32_t colour = static_cast<uint32_t>(mode >> 8);
    dev3dClear(ds.device, 0, nullptr, kDev3dClearTarget, colour, 0.0f);
    const int32_t presented = dev3dPresent(ds.device);
    dev3dClear(ds.device, 0, nullptr, kDev3dClearTarget, colour, 0.0f);
    dev3dSetRenderTarget(ds.device, previous);
    dev3dImageRelease(previous);
    dev3dImageRelease(back);
    // A failed present is reported only after the previous render target has been restored.
    if (presented != kDev3dOk) return -1100;
  }
  // Leaves the scaled target bound, or the back buffer when not scaled.
  setDefaultRenderTarget();
  ds.lost = 0;
  return 0;
}

int resetDevice() {
  DeviceState& ds = deviceState;
  // Tries only when the cooperative level reports the device is ready to reset; every other case
  // returns -999.
  if (!ds.device || dev3dTestCooperativeLevel(ds.device) != kDev3dDeviceNotReset) return -999;
  // Runs createDevice again with the stored mode byte, flags, window and dest, plus the reset
  // operation.
  const int result = createDevice(ds.modeByte, static_cast<int32_t>(static_cast<uint32_t>(ds.flags) | kDeviceOpReset),
                                  ds.window, &ds.dest);
  if (result == 0) ds.lost = 0;
  return result;
}

intptr_t freeDevice() {
  DeviceState& ds = deviceState;
  if (ds.device) {
    releaseRenderTarget();
    // Unbinds textures from stages 0-7 before releasing the device.
    for (uint32_t stage = 0; stage < 8; stage++) dev3dSetTexture(ds.device, stage, nullptr);
    dev3dRelease(ds.device);
  }
  // Clears the state even when there was no device. Because object becomes false, the next
  // createDevice must use operation 0.
  ds.device = nullptr;
  ds.renderTarget = nullptr;
  ds.object = false;
  return 0;
}

intptr_t serveDeviceCreate(WindowId mainWindow, const DeviceRequest* request) {
  if (!request) return -1000;  // nothing to create from
  uint32_t style = windowStyle(mainWindow);
  // Mode 0 gets a caption and system menu, and every other mode loses its caption, before the
  // device is created.
  style = request->mode == 0 ? (style | StyleCaption | StyleSysMenu) : (style & ~StyleCaption);
  windowSetStyle(mainWindow, style);
  windowShow(mainWindow, ShowRestore);
  const int result = createDevice(request->mode, request->option, request->window, &request->dest);
  // The windowed resize and repaint happen whatever createDevice returned.
  if (request->mode == 0) {
    windowResize(mainWindow, kTargetWidth, kTargetHeight);
    windowShow(mainWindow, ShowNormal);
    windowInvalidate(mainWindow, true);
    windowUpdate(mainWindow);
  }
  return result;
}

intptr_t requestDeviceFree() { return msgSend(hWndMain, MsgCommand, CmdDeviceFree, 0); }

intptr_t requestDeviceInit(int32_t mode, int32_t option, WindowId window, const Dev3dRect& dest) {
  DeviceRequest request{mode, option, window, dest};
  return msgSend(hWndMain, MsgCommand, CmdDeviceCreate, reinterpret_cast<intptr_t>(&request));
}

bool deviceFullScreen() { return deviceState.object && deviceState.device && screenMode != 0; }

int getScreenMode() { return deviceState.object && deviceState.device ? deviceState.modeByte : 0; }

int32_t setDefaultRenderTarget() {
  DeviceState& ds = deviceState;
  if (!ds.device) return -1;
  // In scaled mode a missing target gives -1 instead of falling back to the back buffer.
  if (scaledMode()) return ds.renderTarget ? dev3dSetRenderTarget(ds.device, ds.renderTarget) : -1;
  Dev3dImage* back = nullptr;
  dev3dGetBackBuffer(ds.device, &back);
  const int32_t result = dev3dSetRenderTarget(ds.device, back);
  dev3dImageRelease(back);
  return result;
}

int32_t beginFrame(int32_t colour, float z) {
  DeviceState& ds = deviceState;
  if (!ds.device) return -100;
  // A colour of -1 skips this clear.
  if (colour != -1) dev3dClear(ds.device, 0, nullptr, kDev3dClearTarget, static_cast<uint32_t>(colour), z);
  // Clears the whole back buffer to black, borders included, then binds the scaled target again so
  // the scene draws into it.
  if (scaledMode() && (ds.modeByte & kScreenModeClearBorders)) {
    Dev3dImage* back = nullptr;
    dev3dGetBackBuffer(ds.device, &back);
    dev3dSetRenderTarget(ds.device, back);
    dev3dClear(ds.device, 0, nullptr, kDev3dClearTarget, 0, 1.0f);
    dev3dImageRelease(back);
    if (ds.renderTarget) dev3dSetRenderTarget(ds.device, ds.renderTarget);
  }
  return dev3dBeginScene(ds.device);
}

int presentFrame() {
  DeviceState& ds = deviceState;
  // Returns 1 with no device or window, and -1 while lost, without presenting.
  if (!ds.device || ds.window == 0) return 1;
  if (ds.lost) return -1;
  int32_t status = 0;
  if (!scaledMode()) {
    status = dev3dPresent(ds.device);
  } else {
    Dev3dImage* back = nullptr;
    if (dev3dGetBackBuffer(ds.device, &back) != kDev3dOk) return 2;
    // Tries the chosen filter first, then no filter, then stretching over the whole back buffer.
    // Status 10, 20 or 30 records how far it fell back, and at 30 nothing is presented.
    if (dev3dStretchRect(ds.device, ds.renderTarget, nullptr, back, &ds.dest, ds.filter) != kDev3dOk) {
      status = 10;
      if (dev3dStretchRect(ds.device, ds.renderTarget, nullptr, back, &ds.dest, kDev3dFilterNone) != kDev3dOk) {
        status = 20;
        if (dev3dStretchRect(ds.device, ds.renderTarget, nullptr, back, nullptr, kDev3dFilterNone) != kDev3dOk)
          status = 30;
      }
    }
    if (status != 30) {
      const int32_t presented = dev3dPresent(ds.device);
      if (presented != kDev3dOk) status = presented;
    }
    dev3dImageRelease(back);
  }
  // A lost device sets ds.lost, so later presents return -1 until a create or reset clears it.
  if (status == kDev3dInvalidCall) return 101;
  if (status == kDev3dDeviceLost) {
    ds.lost = 1;
    return -1;
  }
  return status;
}

int32_t setViewport(int x, int y, int w, int h, float minZ, float maxZ) {
  DeviceState& ds = deviceState;
  if (!ds.device) return 0;
  Dev3dViewport vp{};
  // A width of 0 selects the whole back buffer with depth 0 to 1, ignoring minZ and maxZ.
  if (w == 0) {
    vp = {0, 0, static_cast<uint32_t>(ds.params.width), static_cast<uint32_t>(ds.params.height), 0.0f, 1.0f};
  } else {
    // A negative origin shrinks the size before clamping. For example, x=-50 and w=900 become x=0
    // and w=850, then min(850, 800) gives 800.
    if (x < 0) {
      w += x;
      x = 0;
    }
    if (y < 0) {
      h += y;
      y = 0;
    }
    w = std::min(w, kTargetWidth - x);
    h = std::min(h, kTargetHeight - y);
    // An empty area becomes a 1x1 viewport at the origin.
    if (w <= 0 || h <= 0)
      vp = {0, 0, 1, 1, minZ, maxZ};
    else
      vp = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w), static_cast<uint32_t>(h), minZ,
            maxZ};
  }
  return dev3dSetViewport(ds.device, vp);
}

int getDeviceCap(uint32_t key, int32_t* out) {
  if (!deviceState.device) return -1;
  Dev3dCaps caps{};
  dev3dGetCaps(deviceState.device, &caps);
  // Returns a float cap as its raw bit pattern.
  auto word = [](float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  // An unknown key leaves *out unchanged and still returns 0.
  switch (key) {
    case 0x233429u: *out = static_cast<int32_t>(caps.maxTextureWidth); break;
    case 0x148E29u: *out = static_cast<int32_t>(caps.maxTextureHeight); break;
    case 0xC873FBFDu: *out = word(caps.maxPointSize); break;
    case 0x61E90275u: *out = static_cast<int32_t>(caps.maxPrimitiveCount); break;
    case 0xC7330ECDu: *out = static_cast<int32_t>(caps.pixelShaderVersion); break;
    case 0xE410DCA5u: *out = word(caps.pixelShader1xMaxValue); break;
    default: break;
  }
  return 0;
}

int initDeviceRun(WindowId window) {
  // Releases any device from an earlier run before recording the run's window.
  freeDevice();
  engineDc = window;
  return 0;
}

void freeDeviceRun(WindowId) {
  requestDeviceFree();
  engineDc = 0;
}
