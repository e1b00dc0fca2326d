// The 3D device's life cycle: creation, reset and release on the window thread for every
// screen mode, the frame steps, the scaled-mode render target and the viewport.
#pragma once
#include <cstdint>

#include "platform/device3d.h"
#include "platform/window.h"

// ScreenMode word: bits 0-3 the mode (0 windowed 800x600, 1 full screen 800x600, 2/3/4 full
// screen at the desktop size with an 800x600 render target stretched on with the LINEAR /
// POINT / NONE filter); bit 4 clears the whole back buffer at each frame start in scaled
// modes; bits 8-31 (arithmetic) the colour the back buffer is cleared with at creation.
// Scaled-mode tests compare the whole mode byte with 2.
constexpr int32_t kScreenModeClearBorders = 0x10;
// DeviceFlags word.
constexpr int32_t kDeviceFlag16Bit = 0x1;
constexpr int32_t kDeviceFlagImmediate = 0x10;
constexpr int32_t kDeviceFlagRetry16 = 0x100;
constexpr uint32_t kDeviceOpMask = 0xC0000000u;
constexpr uint32_t kDeviceOpReset = 0x80000000u;

// The ScreenMode word: 0 windowed, 1 full screen, other values the 3D screen modes.
extern int32_t screenMode;

// What the engine thread sends with CmdDeviceCreate.
struct DeviceRequest {
  int32_t mode;
  int32_t option;
  WindowId window;
  Dev3dRect dest;
};

struct DeviceState {
  bool object;              // the 3D object exists (made by the first create)
  Dev3dDevice* device;
  Dev3dImage* renderTarget; // the scaled-mode 800x600 target
  uint8_t modeByte;
  Dev3dParams params;       // kept for resets
  int32_t flags;            // option word without bits 30-31
  WindowId window;
  Dev3dRect dest;
  int32_t filter;           // scaled modes: the stretch filter
  int32_t lost;
  int32_t noModulate;
  uint16_t quadIndexTable[4096 * 6];
  float pixelOffsetX = -0.5f, pixelOffsetY = -0.5f;
};
extern DeviceState deviceState;

// Window thread. 0 or the engine's code (-1000..-1006, -1100..-1102).
int createDevice(int32_t mode, int32_t option, WindowId window, const Dev3dRect* dest);
int resetDevice();                     // 0, -999 or a createDevice code
int createRenderTarget();              // 0, -1 without device, -10 when it cannot be made
// The CmdDeviceCreate handler: window style for the mode, then createDevice.
intptr_t serveDeviceCreate(WindowId mainWindow, const DeviceRequest* request);

// Releases the device and its resources; called on whichever thread holds them. Returns 0.
intptr_t freeDevice();
// Asks the window thread to release the device (a synchronous request). Returns its answer.
intptr_t requestDeviceFree();
intptr_t requestDeviceInit(int32_t mode, int32_t option, WindowId window, const Dev3dRect& dest);
// True in a 3D full-screen mode: the 3D object and device exist and screenMode is not 0.
bool deviceFullScreen();
int getScreenMode();

// Engine thread: the frame.
int32_t beginFrame(int32_t colour, float z);  // -100 without device
int presentFrame();                           // 0, 1 no device, -1 lost, 2/10/20/30/101/100 or the code
int32_t setDefaultRenderTarget();             // the scaled target (-1 when missing) or the back buffer
int32_t setViewport(int x, int y, int w, int h, float minZ, float maxZ);
int getDeviceCap(uint32_t key, int32_t* out);  // 0, -1 without device

// The device's part of an engine run: at its start a device left from an earlier run is
// released and window becomes the window the run draws into (engineDc); at its end the window
// thread is asked to release the device and the run has no window any more. init gives 0.
int initDeviceRun(WindowId window);
void freeDeviceRun(WindowId window);
