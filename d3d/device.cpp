#include "d3d/device.h"

#include "ground/process_state.h"
#include "platform/window.h"
#include "ground/requests.h"
#include "shell_exports.h"

int32_t screenMode = 0;

// No device is ever made by this build yet, so there is nothing to release and no 3D
// full-screen mode.
intptr_t freeDevice() { return 0; }
bool deviceFullScreen() { return false; }

intptr_t requestDeviceFree() { return msgSend(hWndMain, MsgCommand, CmdDeviceFree, 0); }

int initDeviceRun(WindowId window) {
  freeDevice();
  engineDc = window;
  return 0;
}

void freeDeviceRun(WindowId) {
  requestDeviceFree();
  engineDc = 0;
}
