// Message queues: sends within and across threads, posting order, waiting, quit, timers.
#include <atomic>
#include <future>

#include "platform/clock.h"
#include "platform_fixture.h"

using Messages = PlatformTest;

namespace {

// A thread that owns one window and runs a message loop until it sees MsgQuit.
struct WindowThread {
  // created is fulfilled once the window exists, and startLoop holds the loop back when
  // waitForStart is set.
  std::promise<WindowId> created;
  std::promise<void> startLoop;
  std::thread thread;
  std::thread::id id;

  // The thread creates its window, so that window belongs to the new thread, and id lets tests
  // compare it with SeenMessage.thread. The loop blocks in msgWait whenever the queue is empty and
  // destroys the window on its own thread after MsgQuit. With no destructor, the test must join
  // thread before the object dies, since a joinable std::thread terminates the program on
  // destruction. The lambda also captures this, so the object must not move.
  explicit WindowThread(bool waitForStart = false) {
    auto start = startLoop.get_future();
    thread = std::thread([this, waitForStart, start = std::move(start)]() mutable {
      WindowId w = windowCreate(recordingClass(), "", 0, 0, 0, 10, 10, 0, 0, 0);
      created.set_value(w);
      if (waitForStart) start.wait();
      for (;;) {
        Message m;
        if (!msgPeek(&m, true)) {
          msgWait();
          continue;
        }
        if (m.id == MsgQuit) break;
        msgDispatch(m);
      }
      windowDestroy(w);
    });
    id = thread.get_id();
  }
};

// Posts quit to the queue of the thread dispatching it, which ends a WindowThread loop when that
// thread owns the window.
intptr_t quitProc(WindowId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == MsgUser) {
    msgPostQuit(0);
    return 0;
  }
  return windowDefaultProc(w, msg, wp, lp);
}

}  // namespace

// The recording procedure answers MsgCommand with twice wparam (21 gives 42), and here it runs
// inline on the sending thread. A send to a window id that is not present answers 0.
TEST_F(Messages, SendOnOwnerThreadCallsProcedureDirectly) {
  WindowId w = makeWindow();
  ASSERT_NE(w, 0u);
  clearSeen();
  EXPECT_EQ(msgSend(w, MsgCommand, 21, 0), 42);
  auto s = seenMessages();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].thread, std::this_thread::get_id());
  Message m;
  EXPECT_FALSE(msgPeek(&m, false)) << "a direct send leaves nothing in the queue";
  EXPECT_EQ(msgSend(0x7FFFFFF0, MsgCommand, 1, 0), 0) << "a send to no window answers 0";
}

// The owner has created its window but holds off its loop, so the sender stays blocked. Once the
// loop starts, the send is served on the owner thread: 50 gives 100. The procedure is then swapped
// for quitProc so that MsgUser ends the loop before the join.
TEST_F(Messages, SendAcrossThreadsBlocksUntilOwnerServesIt) {
  WindowThread owner(/*waitForStart=*/true);
  WindowId w = owner.created.get_future().get();
  ASSERT_NE(w, 0u);
  clearSeen();
  std::atomic<bool> returned{false};
  std::atomic<intptr_t> answer{0};
  std::thread sender([&] {
    answer = msgSend(w, MsgCommand, 50, 0);
    returned = true;
  });
  // The owner has not entered its loop: the send cannot have been served.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(seenMessages().empty());
  owner.startLoop.set_value();
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(answer.load(), 100);
  auto s = seenMessages();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].thread, owner.id) << "the procedure runs on the window's own thread";
  ASSERT_TRUE(windowSetProc(w, quitProc));
  msgPost(w, MsgUser, 0, 0);
  owner.thread.join();
}

TEST_F(Messages, OwnerServesSendsWhileItWaitsForItsOwnSend) {
  // The main thread's window asks the other thread's window, whose procedure sends back to the
  // main thread's window while the main thread is still blocked in its own send.
  WindowId mine = makeWindow();
  // Static, because the class procedure is a captureless lambda converted to a function pointer
  // and cannot capture mine. The static registered flag registers the class only once per process.
  static std::atomic<WindowId> back{0};
  back = mine;
  static const bool registered =
      classRegister("QmAskBack", [](WindowId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
        // Worked through: the main thread sends 4, this procedure sends 5 back to mine, the
        // recording procedure answers 10, and this adds 1 for 11. The main thread must serve that
        // inbound send while its own send is blocked, or both threads deadlock.
        if (msg == MsgCommand) return msgSend(back.load(), MsgCommand, wp + 1, 0) + 1;
        if (msg == MsgUser) msgPostQuit(0);
        return windowDefaultProc(w, msg, wp, lp);
      });
  (void)registered;
  std::promise<WindowId> made;
  std::thread other([&] {
    WindowId w = windowCreate("QmAskBack", "", 0, 0, 0, 1, 1, 0, 0, 0);
    made.set_value(w);
    for (;;) {
      Message m;
      if (!msgPeek(&m, true)) {
        msgWait();
        continue;
      }
      if (m.id == MsgQuit) break;
      msgDispatch(m);
    }
    windowDestroy(w);
  });
  WindowId theirs = made.get_future().get();
  EXPECT_EQ(msgSend(theirs, MsgCommand, 4, 0), (4 + 1) * 2 + 1);
  msgPost(theirs, MsgUser, 0, 0);
  other.join();
}

// The owner thread has ended. Sends then answer 0 and posts fail, but another thread can still
// destroy the window.
TEST_F(Messages, SendToWindowOfEndedThreadAnswersZero) {
  WindowId w = 0;
  std::thread t([&] { w = windowCreate(recordingClass(), "", 0, 0, 0, 1, 1, 0, 0, 0); });
  t.join();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(msgSend(w, MsgCommand, 5, 0), 0);
  EXPECT_FALSE(msgPost(w, MsgUser, 0, 0)) << "nobody is left to take it";
  EXPECT_FALSE(msgPost(0x7FFFFFF0, MsgUser, 0, 0));
  EXPECT_TRUE(windowDestroy(w));
  EXPECT_FALSE(windowExists(w));
}

// Three posts carry id MsgUser+i, wparam i and lparam -i. They are removed in post order, after
// which the queue is empty.
TEST_F(Messages, PostedMessagesKeepOrderAndPeekWithoutRemovalLeavesThem) {
  WindowId w = makeWindow();
  pumpAll();
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(msgPost(w, MsgUser + i, i, -intptr_t(i)));
  Message m;
  ASSERT_TRUE(msgPeek(&m, false));
  EXPECT_EQ(m.id, MsgUser);
  ASSERT_TRUE(msgPeek(&m, false));
  EXPECT_EQ(m.id, MsgUser) << "peek without removal shows the same message again";
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(msgPeek(&m, true));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.id, MsgUser + i);
    EXPECT_EQ(m.wparam, i);
    EXPECT_EQ(m.lparam, -intptr_t(i));
  }
  EXPECT_FALSE(msgPeek(&m, true));
}

// Quit is posted first but delivered after the user message, with window 0 and the exit code in
// wparam.
TEST_F(Messages, QuitComesAfterPostedMessagesAndCarriesTheCode) {
  WindowId w = makeWindow();
  pumpAll();
  msgPostQuit(7);
  msgPost(w, MsgUser, 0, 0);
  Message m;
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgUser);
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgQuit);
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.wparam, 7u);
  EXPECT_FALSE(msgPeek(&m, true));
}

TEST_F(Messages, WaitReturnsWhenAnotherThreadPosts) {
  WindowId w = makeWindow();
  pumpAll();
  std::thread poster([w] { msgPost(w, MsgUser + 5, 0, 0); });
  msgWait();
  Message m;
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgUser + 5);
  poster.join();
  EXPECT_FALSE(msgWaitFor(0)) << "nothing waiting: a zero wait returns at once";
}

// The sender's msgSend is served inside msgWait on this thread, so the answer is 16 and the record
// carries this thread's id.
TEST_F(Messages, WaitServesSendsFromOtherThreads) {
  WindowId w = makeWindow();
  pumpAll();
  clearSeen();
  std::atomic<intptr_t> answer{0};
  std::thread sender([&] {
    answer = msgSend(w, MsgCommand, 8, 0);
    msgPost(w, MsgUser, 0, 0);
  });
  msgWait();  // serves the send, then returns for the post
  sender.join();
  EXPECT_EQ(answer.load(), 16);
  auto s = seenMessages();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].thread, std::this_thread::get_id());
}

// Two invalidations merge into one paint, and the erase request from the first is kept. pumpAll
// lists only MsgUser and MsgPaint, yet three messages are seen, so erase background reaches the
// procedure during paint handling rather than through the queue. A second windowUpdate finds
// nothing marked and paints nothing.
TEST_F(Messages, InvalidateDeliversEraseThenPaintOnce) {
  WindowId w = makeWindow();
  pumpAll();
  clearSeen();
  ASSERT_TRUE(windowInvalidate(w, true));
  ASSERT_TRUE(windowInvalidate(w, false));
  msgPost(w, MsgUser, 0, 0);
  auto ids = pumpAll();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], MsgUser) << "posted messages come before paint";
  EXPECT_EQ(ids[1], MsgPaint);
  auto s = seenMessages();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].id, MsgEraseBackground);
  EXPECT_EQ(s[2].id, MsgPaint);
  // windowUpdate paints at once, and only when marked.
  clearSeen();
  windowInvalidate(w, false);
  windowUpdate(w);
  windowUpdate(w);
  s = seenMessages();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, MsgPaint);
  EXPECT_TRUE(pumpAll().empty());
}

// With the virtual clock at 5000 and a 100 period, nothing is queued at 5099 and one MsgTimer is
// queued at 5100. Resetting id 7 with period 50 replaces its schedule, and a second kill fails.
TEST_F(Messages, TimersFollowTheVirtualClock) {
  clockSetVirtual(true, 5000);
  WindowId w = makeWindow();
  pumpAll();
  ASSERT_TRUE(timerSet(w, 7, 100, nullptr));
  Message m;
  clockAdvance(99);
  EXPECT_FALSE(msgPeek(&m, true));
  clockAdvance(1);
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgTimer);
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.wparam, 7u);
  EXPECT_FALSE(msgPeek(&m, true)) << "one timer message per period";
  clockSleep(100);  // the virtual sleep moves the clock and returns at once
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgTimer);
  // Restarting the same id moves its next time; killing it ends it.
  ASSERT_TRUE(timerSet(w, 7, 50, nullptr));
  clockAdvance(49);
  EXPECT_FALSE(msgPeek(&m, true));
  ASSERT_TRUE(timerKill(w, 7));
  clockAdvance(1000);
  EXPECT_FALSE(msgPeek(&m, true));
  EXPECT_FALSE(timerKill(w, 7));
}

namespace {
// A global, because timerCallback is a plain function pointer with no context.
std::vector<std::pair<WindowId, uint32_t>> timerCalls;
void timerCallback(WindowId w, uint32_t id, uint32_t) { timerCalls.push_back({w, id}); }
}  // namespace

// At time 300, timer 1 has passed three periods but yields one MsgTimer, and timer 2 yields one.
// Timer 1's dispatch runs the callback instead of the procedure, so only timer 2 is recorded.
TEST_F(Messages, TimerCallbackRunsInDispatchInsteadOfTheProcedure) {
  clockSetVirtual(true, 0);
  timerCalls.clear();
  WindowId w = makeWindow();
  pumpAll();
  clearSeen();
  ASSERT_TRUE(timerSet(w, 1, 100, timerCallback));
  ASSERT_TRUE(timerSet(w, 2, 250, nullptr));
  clockAdvance(300);
  auto ids = pumpAll();
  EXPECT_EQ(ids, (std::vector<uint32_t>{MsgTimer, MsgTimer}));
  ASSERT_EQ(timerCalls.size(), 1u);
  EXPECT_EQ(timerCalls[0], std::make_pair(w, 1u));
  auto s = seenMessages();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, MsgTimer);
  EXPECT_EQ(s[0].wparam, 2u);
  // A destroyed window's timers end with it.
  windowDestroy(w);
  clockAdvance(1000);
  EXPECT_TRUE(pumpAll().empty());
}

// The main thread blocks in msgWait, and the other thread's virtual clockSleep(40) reaches the due
// time, which wakes the wait.
TEST_F(Messages, WaitWakesForATimerWhenTheVirtualClockAdvances) {
  clockSetVirtual(true, 0);
  WindowId w = makeWindow();
  pumpAll();
  ASSERT_TRUE(timerSet(w, 3, 40, nullptr));
  std::thread advancer([] { clockSleep(40); });
  msgWait();
  advancer.join();
  Message m;
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.id, MsgTimer);
}

// Window 0 queues a thread message to the caller; dispatching it with no window returns 0.
TEST_F(Messages, PostToWindowZeroGoesToTheCallingThread) {
  ASSERT_TRUE(msgPost(0, MsgUser + 9, 3, 4));
  Message m;
  ASSERT_TRUE(msgPeek(&m, true));
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.id, MsgUser + 9);
  EXPECT_EQ(msgDispatch(m), 0);
}

// The 800 sends carry wparams 0-799 and are answered doubled, so the sum is 2 × (800 × 799 / 2) =
// 639200. Senders block until this thread serves them, so it must keep looping in msgWaitFor until
// all have finished before joining.
TEST_F(Messages, ManyThreadsSendingAtOnceAllGetTheirAnswers) {
  WindowId w = makeWindow();
  pumpAll();
  constexpr int kThreads = 4, kSends = 200;
  std::atomic<int> finished{0};
  std::atomic<int64_t> sum{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) sum += msgSend(w, MsgCommand, uintptr_t(t * kSends + i), 0);
      ++finished;
    });
  while (finished.load() < kThreads) msgWaitFor(50);
  for (auto& s : senders) s.join();
  const int64_t n = kThreads * kSends;
  EXPECT_EQ(sum.load(), n * (n - 1));  // every answer is twice its request
  size_t onOwner = 0;
  for (auto& m : seenMessages()) onOwner += m.id == MsgCommand && m.thread == std::this_thread::get_id();
  EXPECT_EQ(onOwner, size_t(n));
}
