// Requests the engine thread sends to the window thread: a synchronous send of MsgCommand whose
// wparam carries the request id in its low word (and a sub-code in its high word).
#pragma once
#include <cstdint>

// Request ids (low word of wparam).
enum : uint32_t {
  CmdSoundInit = 18910,
  CmdSoundRequest = 18911,
  CmdDirectDraw = 18920,
  CmdDeviceCreate = 18921,
  CmdDeviceFree = 18922,
  CmdDeviceReset = 18928,
  CmdCdOpenByLabel = 18993,
  CmdMixerOpenClose = 18994,
  CmdFontMenu = 18996,
  CmdPopupMenu = 18997,
  CmdCdControl = 18998,
  CmdWindowService = 0x4DD0,
};

// CmdWindowService sub-codes (high word of wparam).
enum : uint32_t {
  WindowServiceCreateChild = 0x101,
  WindowServiceDestroy = 0x102,
  WindowServiceEditBrush = 0x103,
  WindowServiceImeWindow = 0x104,
  WindowServiceSend = 0x105,
  WindowServiceSetFocus = 0x106,
  WindowServiceGetFocus = 0x107,
  WindowServiceFrameColor = 0x108,
};
