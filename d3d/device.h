// The 3D device's life cycle as the engine run sees it.
#pragma once
#include <cstdint>

#include "platform/window.h"

// The ScreenMode word: 0 windowed, 1 full screen, other values the 3D screen modes.
extern int32_t screenMode;

// Releases the device and its resources; called on whichever thread holds them. Returns 0.
intptr_t freeDevice();
// Asks the window thread to release the device (a synchronous request). Returns its answer.
intptr_t requestDeviceFree();
// True in a 3D full-screen mode: the 3D object and device exist and screenMode is not 0.
bool deviceFullScreen();

// The device's part of an engine run: at its start a device left from an earlier run is
// released and window becomes the window the run draws into (engineDc); at its end the window
// thread is asked to release the device and the run has no window any more. init gives 0.
int initDeviceRun(WindowId window);
void freeDeviceRun(WindowId window);
