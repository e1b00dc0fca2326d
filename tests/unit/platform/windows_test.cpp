// Windows: creation, size states, destruction, subclassing, text, focus and the front buffer.
#include <atomic>
#include <cstring>

#include "platform/front_buffer.h"
#include "platform/input.h"
#include "platform/text_codec.h"
#include "platform_fixture.h"

using Windows = PlatformTest;

namespace {

// Collects just the message ids, in the order they were received.
std::vector<uint32_t> idsOf(const std::vector<SeenMessage>& s) {
  std::vector<uint32_t> ids;
  for (auto& m : s) ids.push_back(m.id);
  return ids;
}

}  // namespace

TEST_F(Windows, CreateSendsCreateWithParameterAndVisibleStyleShows) {
  // The last argument, 1234, must arrive as the lparam of MsgCreate, which is the first message
  // the recording procedure sees.
  WindowId w = windowCreate(recordingClass(), "t", StyleVisible | StyleCaption, 0, 0, 800, 600, 0, 0, 1234);
  ASSERT_NE(w, 0u);
  created.push_back(w);
  auto s = seenMessages();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].id, MsgCreate);
  EXPECT_EQ(s[0].lparam, 1234);
  EXPECT_TRUE(windowIsVisible(w));
  EXPECT_TRUE(windowStyle(w) & StyleVisible);
  // Creation fails with 0 both for a class that was never registered and for a parent id that
  // names no window.
  EXPECT_EQ(windowCreate("QmNoSuchClass", "", 0, 0, 0, 1, 1, 0, 0, 0), 0u);
  EXPECT_EQ(windowCreate(recordingClass(), "", StyleChild, 0, 0, 1, 1, 0x7FFFFFF0, 0, 0), 0u)
      << "a parent that does not exist";
  char name[32];
  // windowClassName returns the copied length, which is 11 for "QmRecording".
  EXPECT_EQ(windowClassName(w, name, sizeof name), std::strlen("QmRecording"));
  EXPECT_STREQ(name, "QmRecording");
}

TEST_F(Windows, ShowCommandsChangeSizeStateAndSendSizeOnlyOnChange) {
  WindowId w = makeWindow();
  // makeWindow does not pass StyleVisible, so windowShow reports that the window was hidden before
  // this call.
  EXPECT_FALSE(windowShow(w, ShowNormal)) << "answers the earlier visibility";
  EXPECT_TRUE(windowIsVisible(w));
  struct Step {
    ShowCommand cmd;
    ShowState state;
    bool sizeSent;
    uintptr_t sizeType;
  } steps[] = {
      {ShowMinimize, StateMinimized, true, SizeMinimized},
      {ShowMinimize, StateMinimized, false, 0},
      {ShowRestore, StateRestored, true, SizeRestored},
      {ShowMaximized, StateMaximized, true, SizeMaximized},
      {ShowRestore, StateRestored, true, SizeRestored},
      {ShowRestore, StateRestored, false, 0},
  };
  for (const auto& st : steps) {
    // The seen list is cleared before each step so that only messages caused by this one show
    // command are counted; repeating a state (minimize twice, restore twice) must send no MsgSize.
    clearSeen();
    windowShow(w, st.cmd);
    EXPECT_EQ(windowShowState(w), st.state) << int(st.cmd);
    auto s = seenMessages();
    std::vector<SeenMessage> sizes;
    for (auto& m : s)
      if (m.id == MsgSize) sizes.push_back(m);
    ASSERT_EQ(sizes.size(), st.sizeSent ? 1u : 0u) << int(st.cmd);
    if (st.sizeSent) {
      EXPECT_EQ(sizes[0].wparam, st.sizeType);
      // The lparam of MsgSize packs the client width in its low word and the height in its high
      // word; on this backend it stays 800 x 600 in every state.
      EXPECT_EQ(lowWord(uintptr_t(sizes[0].lparam)), 800u);
      EXPECT_EQ(highWord(uintptr_t(sizes[0].lparam)), 600u);
    }
  }
  windowShow(w, ShowHide);
  EXPECT_FALSE(windowIsVisible(w));
}

TEST_F(Windows, BringToFrontRestoresAMinimizedWindow) {
  WindowId w = makeWindow();
  windowShow(w, ShowMinimize);
  clearSeen();
  ASSERT_TRUE(windowBringToFront(w));
  EXPECT_EQ(windowShowState(w), StateRestored);
  EXPECT_EQ(headlessRaiseCount(w), 1u);
  EXPECT_EQ(windowGetFocus(), w);
  auto ids = idsOf(seenMessages());
  EXPECT_NE(std::find(ids.begin(), ids.end(), MsgSize), ids.end());
}

TEST_F(Windows, DefaultCloseDestroysWindowAndChildrenInOrder) {
  WindowId top = makeWindow();
  WindowId child = makeWindow(StyleChild, top);
  WindowId edit = windowCreate(kEditClass, "", StylePopup, 0, 0, 160, 200, top, 0, 0);
  ASSERT_NE(child, 0u);
  ASSERT_NE(edit, 0u);
  EXPECT_EQ(windowParent(child), top);
  // Creation messages are pumped and cleared first, so the recorded order starts with the close.
  pumpAll();
  clearSeen();
  // The edit window belongs to kEditClass and is not recorded, so only top and child appear in the
  // order below, even though the edit window is destroyed too.
  headlessClose(top);
  pumpAll();
  EXPECT_FALSE(windowExists(top));
  EXPECT_FALSE(windowExists(child));
  EXPECT_FALSE(windowExists(edit));
  std::vector<std::pair<WindowId, uint32_t>> order;
  for (auto& m : seenMessages()) order.push_back({m.window, m.id});
  std::vector<std::pair<WindowId, uint32_t>> want = {
      {top, MsgClose}, {top, MsgDestroy}, {child, MsgDestroy}, {child, MsgNcDestroy}, {top, MsgNcDestroy}};
  EXPECT_EQ(order, want);
  // A second destroy and a post to the destroyed id both fail.
  EXPECT_FALSE(windowDestroy(top));
  EXPECT_FALSE(msgPost(top, MsgUser, 0, 0));
}

namespace {

// Holds the procedure that windowSetProc returned, so swallowTabs can pass messages on to it.
WindowProc replaced = nullptr;
std::vector<uint32_t> subclassSaw;

// Records every message. Character messages 9 and 13 return 0 without reaching the old procedure;
// everything else is forwarded to it through windowCallProc.
intptr_t swallowTabs(WindowId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  subclassSaw.push_back(msg);
  if (msg == MsgChar && (wp == 9 || wp == 13)) return 0;
  return windowCallProc(replaced, w, msg, wp, lp);
}

}  // namespace

TEST_F(Windows, SubclassingReplacesTheProcedureAndChainsToTheOldOne) {
  WindowId w = makeWindow();
  subclassSaw.clear();
  replaced = windowSetProc(w, swallowTabs);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(windowGetProc(w), &swallowTabs);
  clearSeen();
  headlessKeyDown(w, KeyTab);
  headlessKeyDown(w, KeyA);
  pumpAll();
  // The tab key produces a key-down and a character 9, and KeyA produces only a key-down here. The
  // character is swallowed, so the recording procedure sees just the two key-downs.
  EXPECT_EQ(subclassSaw, (std::vector<uint32_t>{MsgKeyDown, MsgChar, MsgKeyDown}));
  EXPECT_EQ(idsOf(seenMessages()), (std::vector<uint32_t>{MsgKeyDown, MsgKeyDown})) << "the tab char was swallowed";
  // Putting the old procedure back returns the subclass procedure; an id with no window returns
  // nullptr.
  EXPECT_EQ(windowSetProc(w, replaced), &swallowTabs);
  EXPECT_EQ(windowSetProc(0x7FFFFFF0, replaced), nullptr);
}

TEST_F(Windows, TextIsStoredAsGivenAndReadBackTruncated) {
  // The text is stored as raw bytes with no conversion, so the Shift-JIS pair comes back exactly
  // as given.
  WindowId edit = windowCreate(kEditClass, "\x83\x65", 0, 0, 0, 10, 10, 0, 0, 0);
  ASSERT_NE(edit, 0u);
  created.push_back(edit);
  char buf[8];
  EXPECT_EQ(windowGetText(edit, buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "\x83\x65");
  const char* sjis = "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67 log\r\n";
  ASSERT_TRUE(windowSetText(edit, sjis));
  EXPECT_EQ(windowTextLength(edit), std::strlen(sjis));
  // A buffer of 5 holds 4 bytes plus the terminator, which here is two whole double-byte
  // characters.
  EXPECT_EQ(windowGetText(edit, buf, 5), 4u);
  EXPECT_EQ(std::string(buf), std::string(sjis, 4));
  // Any thread may set the text.
  std::thread t([edit] { windowSetText(edit, "x"); });
  t.join();
  EXPECT_EQ(windowGetText(edit, buf, sizeof buf), 1u);
  // A zero-size buffer copies nothing and returns 0.
  EXPECT_EQ(windowGetText(edit, buf, 0), 0u);
}

TEST_F(Windows, FocusChangesSendKillAndSetFocus) {
  WindowId a = makeWindow();
  WindowId b = makeWindow();
  clearSeen();
  // No window had the focus yet, so 0 is returned and a's MsgSetFocus carries wparam 0. Moving to
  // b sends a kill to a naming b, then a set to b naming a.
  EXPECT_EQ(windowSetFocus(a), 0u);
  EXPECT_EQ(windowSetFocus(b), a);
  EXPECT_EQ(windowGetFocus(), b);
  std::vector<std::tuple<WindowId, uint32_t, uintptr_t>> got;
  for (auto& m : seenMessages()) got.push_back({m.window, m.id, m.wparam});
  std::vector<std::tuple<WindowId, uint32_t, uintptr_t>> want = {
      {a, MsgSetFocus, 0}, {a, MsgKillFocus, b}, {b, MsgSetFocus, a}};
  EXPECT_EQ(got, want);
  windowDestroy(b);
  EXPECT_EQ(windowGetFocus(), 0u) << "a destroyed window loses the focus";
}

TEST_F(Windows, ImeStateStyleZOrderAndFullScreenAreRecorded) {
  WindowId w = makeWindow();
  EXPECT_FALSE(imeIsOpen(w));
  EXPECT_TRUE(imeSetOpen(w, true));
  EXPECT_TRUE(imeIsOpen(w));
  // The returned old style still has StyleCaption. The StyleVisible bit passed in is dropped, as
  // the expectation below shows.
  uint32_t old = windowSetStyle(w, StylePopup | StyleVisible);
  EXPECT_EQ(old & StyleCaption, StyleCaption);
  EXPECT_EQ(windowStyle(w), StylePopup) << "visibility changes only through windowShow";
  EXPECT_TRUE(windowSetZOrder(w, ZTopmost));
  EXPECT_TRUE(windowIsTopmost(w));
  windowSetZOrder(w, ZNotTopmost);
  EXPECT_FALSE(windowIsTopmost(w));
  EXPECT_TRUE(windowSetFullScreen(w, Mode800x600));
  EXPECT_EQ(windowFullScreen(w), Mode800x600);
  windowSetFullScreen(w, WindowedMode);
  EXPECT_EQ(windowFullScreen(w), WindowedMode);
  // Negative coordinates are accepted, and moving leaves the size of 800 unchanged.
  ASSERT_TRUE(windowMove(w, -3, 7));
  WindowRect r{};
  ASSERT_TRUE(windowGetRect(w, &r));
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 7);
  EXPECT_EQ(r.width, 800);
}

TEST_F(Windows, DefaultProcedureHandlesSystemCommands) {
  WindowId w = makeWindow();
  windowShow(w, ShowNormal);
  headlessSysCommand(w, SysCmdMaximize);
  pumpAll();
  EXPECT_EQ(windowShowState(w), StateMaximized);
  headlessSysCommand(w, SysCmdRestore);
  pumpAll();
  EXPECT_EQ(windowShowState(w), StateRestored);
  // The default procedure answers MsgEraseBackground with 1.
  EXPECT_EQ(windowDefaultProc(w, MsgEraseBackground, 0, 0), 1);
}

TEST_F(Windows, FrontBufferCopyIsClippedAndKeepsBytes) {
  WindowId w = makeWindow();
  WindowId child = makeWindow(StyleChild, w);
  // A 4 x 3 source with a wider pitch; pixel value encodes its source position.
  uint32_t src[3][6];
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) src[y][x] = 0x80000000u | uint32_t(y << 8 | x);
  std::vector<uint32_t> front(size_t(kFrontWidth) * kFrontHeight);
  struct Case {
    int dx, dy;
    int firstX, firstY;  // where source (sx0, sy0) lands
    int sx0, sy0;
    int w, h;  // visible part
  } cases[] = {
      {10, 20, 10, 20, 0, 0, 4, 3},
      {798, 599, 798, 599, 0, 0, 2, 1},
      {-2, -1, 0, 0, 2, 1, 2, 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(frontBufferFill(w, 0, 0, kFrontWidth, kFrontHeight, 0x11223344u));
    ASSERT_TRUE(frontBufferCopy(w, c.dx, c.dy, src, int(sizeof src[0]), 4, 3));
    ASSERT_TRUE(frontBufferRead(w, front.data()));
    int changed = 0;
    for (uint32_t p : front) changed += p != 0x11223344u;
    // Counting every changed pixel proves that nothing outside the clipped rectangle was written.
    EXPECT_EQ(changed, c.w * c.h) << c.dx << "," << c.dy;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(front[size_t(c.firstY + y) * kFrontWidth + c.firstX + x], src[c.sy0 + y][c.sx0 + x]);
  }
  // The last case wrote only near (0, 0), so row 599 still holds the fill 0x11223344. Its low byte
  // 0x44 must come first in memory and 0x11 last.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&front[size_t(kFrontWidth) * 599]);  // untouched
  EXPECT_EQ(bytes[0], 0x44) << "blue first";
  EXPECT_EQ(bytes[3], 0x11) << "alpha last";
  EXPECT_TRUE(frontBufferCopy(w, 900, 0, src, int(sizeof src[0]), 4, 3)) << "wholly outside copies nothing";
  // A width that would overflow is clipped like any other.
  frontBufferFill(w, 0, 0, kFrontWidth, kFrontHeight, 0);
  // 795 plus INT32_MAX would overflow an int. The copy is still clipped to the 5 columns 795..799,
  // taken from source columns 0..4.
  ASSERT_TRUE(frontBufferCopy(w, 795, 0, src, int(sizeof src[0]), INT32_MAX, 1));
  frontBufferRead(w, front.data());
  int changed = 0;
  for (uint32_t p : front) changed += p != 0;
  EXPECT_EQ(changed, 5);
  EXPECT_EQ(front[799], src[0][4]);
  EXPECT_FALSE(frontBufferCopy(child, 0, 0, src, int(sizeof src[0]), 4, 3)) << "child windows have no front buffer";
}

TEST_F(Windows, CopyFromAnotherThreadIsPresentedByTheOwnerThread) {
  WindowId w = makeWindow();
  pumpAll();
  uint32_t before = frontBufferPresents(w);
  uint32_t px = 0xFF0000FFu;
  // The copy happens on another thread, so presenting waits until the window's own thread handles
  // its messages in msgWaitFor.
  std::thread engine([&] { frontBufferCopy(w, 0, 0, &px, 4, 1, 1); });
  engine.join();
  EXPECT_EQ(frontBufferPresents(w), before) << "only the owner thread presents";
  msgWaitFor(0);
  EXPECT_EQ(frontBufferPresents(w), before + 1);
  uint32_t first;
  std::vector<uint32_t> all(size_t(kFrontWidth) * kFrontHeight);
  frontBufferRead(w, all.data());
  first = all[0];
  EXPECT_EQ(first, px);
}

namespace {

// Sets only the maximized position to (0, 0) and passes every other message to the default
// procedure.
intptr_t maximizeAtCorner(WindowId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == MsgGetMinMaxInfo) {
    auto* info = reinterpret_cast<MinMaxInfo*>(lp);
    info->maxPositionX = 0;
    info->maxPositionY = 0;
    return 0;
  }
  return windowDefaultProc(w, msg, wp, lp);
}

}  // namespace

TEST_F(Windows, MaximizeAsksTheProcedureForThePosition) {
  WindowId plain = makeWindow();
  WindowId corner = makeWindow();
  windowSetProc(corner, maximizeAtCorner);
  // Maximized from another thread: the question is sent to the owner thread.
  std::atomic<bool> done{false};
  std::thread engine([&] {
    windowShow(corner, ShowMaximized);
    windowShow(plain, ShowMaximized);
    done = true;
  });
  while (!done) msgWaitFor(10);
  engine.join();
  WindowRect r{};
  windowGetRect(corner, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  windowGetRect(plain, &r);
  // makeWindow placed the window at (10, 20), and the recording procedure leaves the answer
  // unchanged.
  EXPECT_EQ(r.x, 10) << "a procedure that leaves the answer alone keeps the position";
  EXPECT_EQ(r.y, 20);
  int asked = 0;
  // Only the plain window still runs the recording procedure, so it is the only one whose question
  // is counted.
  for (auto& m : seenMessages()) asked += m.window == plain && m.id == MsgGetMinMaxInfo;
  EXPECT_EQ(asked, 1);
}
