// The device life cycle: every screen mode created, framed, presented, reset and freed; loss
// during a frame and its recovery; the refusal codes; the viewport clipping.
#include <gtest/gtest.h>

#include "d3d/device.h"

namespace {

// A window id no window has: presenting copies nowhere, but the device has a window.
constexpr WindowId kNoSuchWindow = 0x7777;

struct DeviceLifeTest : ::testing::Test {
  void TearDown() override { freeDevice(); }
};

TEST_F(DeviceLifeTest, EveryScreenModeCreatesFramesResetsAndFrees) {
  struct Case {
    int32_t mode, option;
    bool scaled;
    int32_t backFormat;
  };
  const Case cases[] = {
      {0, 0, false, Dev3dFmtX8R8G8B8},          {1, 0, false, Dev3dFmtX8R8G8B8},
      {1, kDeviceFlag16Bit, false, Dev3dFmtR5G6B5}, {2, 0, true, Dev3dFmtX8R8G8B8},
      {3, 0, true, Dev3dFmtX8R8G8B8},          {4, 0, true, Dev3dFmtX8R8G8B8},
      {0x12 | 0x00204000, 0, true, Dev3dFmtX8R8G8B8},  // borders cleared each frame, a clear colour
      {0x11, 0, false, Dev3dFmtX8R8G8B8},      // a byte of 0x11 is not below 2: drawn through a target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Dev3dRect dest{0, 0, 800, 600};
    ASSERT_EQ(createDevice(c.mode, c.option, kNoSuchWindow, &dest), 0);
    const bool throughTarget = (c.mode & 0xFF) >= 2;
    EXPECT_EQ(getScreenMode(), c.mode & 0xFF);
    EXPECT_EQ(deviceState.renderTarget != nullptr, throughTarget);
    EXPECT_EQ(deviceState.params.format, c.backFormat);
    EXPECT_EQ(deviceState.flags, c.option);
    EXPECT_EQ(deviceState.quadIndexTable[6 * 4095 + 4], 4 * 4095 + 3);
    EXPECT_EQ(beginFrame(0x00FF00FF, 1.0f), kDev3dOk);
    EXPECT_EQ(dev3dEndScene(deviceState.device), kDev3dOk);
    EXPECT_EQ(presentFrame(), 0);
    // A lost device that became resettable is reset with the same mode.
    dev3dForceLoss(deviceState.device, true);
    ASSERT_EQ(resetDevice(), 0);
    EXPECT_EQ(getScreenMode(), c.mode & 0xFF);
    EXPECT_EQ(deviceState.renderTarget != nullptr, throughTarget);
    EXPECT_EQ(presentFrame(), 0);
    EXPECT_EQ(freeDevice(), 0);
    EXPECT_EQ(getScreenMode(), 0);
    EXPECT_EQ(deviceState.device, nullptr);
    EXPECT_EQ(deviceState.renderTarget, nullptr);
  }
}

TEST_F(DeviceLifeTest, LossDuringAFrameIsRecoveredByReset) {
  ASSERT_EQ(createDevice(2, 0, kNoSuchWindow, nullptr), 0);
  ASSERT_EQ(beginFrame(-1, 1.0f), kDev3dOk);
  dev3dEndScene(deviceState.device);
  dev3dFailNextPresent(deviceState.device, kDev3dDeviceLost);
  EXPECT_EQ(presentFrame(), -1);
  EXPECT_EQ(deviceState.lost, 1);
  EXPECT_EQ(presentFrame(), -1);  // every present until a reset
  // Not yet resettable: refused, nothing changes.
  EXPECT_EQ(resetDevice(), -999);
  EXPECT_EQ(deviceState.lost, 1);
  // The scaled target is a default-pool image: while it lives the reset is refused.
  dev3dForceLoss(deviceState.device, true);
  Dev3dImage* extra = nullptr;
  ASSERT_EQ(dev3dCreateRenderTarget(deviceState.device, 8, 8, Dev3dFmtX8R8G8B8, false, &extra), kDev3dOk);
  EXPECT_EQ(resetDevice(), -1004);
  dev3dImageRelease(extra);
  ASSERT_EQ(resetDevice(), 0);
  EXPECT_EQ(deviceState.lost, 0);
  EXPECT_NE(deviceState.renderTarget, nullptr);
  EXPECT_EQ(beginFrame(0, 1.0f), kDev3dOk);
  dev3dEndScene(deviceState.device);
  EXPECT_EQ(presentFrame(), 0);
}

TEST_F(DeviceLifeTest, RefusalsAndStatusCodes) {
  // Nothing made yet.
  EXPECT_EQ(resetDevice(), -999);
  EXPECT_EQ(beginFrame(0, 1.0f), -100);
  EXPECT_EQ(presentFrame(), 1);
  int32_t cap = 0;
  EXPECT_EQ(getDeviceCap(0x233429u, &cap), -1);
  EXPECT_EQ(createDevice(0, static_cast<int32_t>(kDeviceOpReset), kNoSuchWindow, nullptr), -1001);
  EXPECT_EQ(createDevice(0, 0x40000000, kNoSuchWindow, nullptr), -1001);
  // No device window: present answers 1.
  ASSERT_EQ(createDevice(0, 0, 0, nullptr), 0);
  EXPECT_EQ(presentFrame(), 1);
  // A device over a live one replaces it.
  const Dev3dRect wide{0, 0, 900, 600};  // wider than the back buffer: refused with the filter and with NONE
  ASSERT_EQ(createDevice(3, 0, kNoSuchWindow, &wide), 0);
  EXPECT_EQ(getScreenMode(), 3);
  EXPECT_EQ(presentFrame(), 20);
  dev3dFailNextPresent(deviceState.device, kDev3dInvalidCall);
  EXPECT_EQ(presentFrame(), 101);
  ASSERT_EQ(getDeviceCap(0x233429u, &cap), 0);
  EXPECT_EQ(cap, 4096);
  cap = 123;
  getDeviceCap(0x12345u, &cap);
  EXPECT_EQ(cap, 123);  // another key leaves the word
}

TEST_F(DeviceLifeTest, ViewportIsClippedToTheTarget) {
  ASSERT_EQ(createDevice(0, 0, kNoSuchWindow, nullptr), 0);
  struct Case {
    int x, y, w, h;
    Dev3dViewport expected;
  };
  const Case cases[] = {
      {-10, 0, 100, 50, {0, 0, 90, 50, 0, 1}},
      {0, -20, 30, 50, {0, 0, 30, 30, 0, 1}},
      {700, 500, 300, 300, {700, 500, 100, 100, 0, 1}},
      {900, 0, 10, 10, {0, 0, 1, 1, 0, 1}},
      {-50, 0, 40, 10, {0, 0, 1, 1, 0, 1}},
      {5, 5, 0, 7, {0, 0, 800, 600, 0, 1}},  // w 0: the whole back buffer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setViewport(c.x, c.y, c.w, c.h, 0.0f, 1.0f), kDev3dOk);
    Dev3dViewport vp{};
    dev3dGetViewport(deviceState.device, &vp);
    EXPECT_EQ(vp.x, c.expected.x) << c.x;
    EXPECT_EQ(vp.y, c.expected.y) << c.x;
    EXPECT_EQ(vp.width, c.expected.width) << c.x;
    EXPECT_EQ(vp.height, c.expected.height) << c.x;
  }
}

}  // namespace
