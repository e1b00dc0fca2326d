// The headless backend: no screen. Windows live in their records, boxes are recorded and
// answered from a queue, input comes from the tests.
#include "platform/headless/headless.h"

#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window_internal.h"

namespace {

// boxLock guards both boxes and answers, which are shared by every window and thread in the
// process.
std::mutex boxLock;
std::vector<RecordedBox> boxes;
std::deque<int32_t> answers;

class HeadlessBackend final : public Backend {
 public:
  const char* name() const override { return "headless"; }
  // Each box is recorded before it is answered. Queued answers are used in the order they were
  // queued; with none queued the answer is BoxAnswerOk.
  int32_t messageBox(WindowId owner, const std::string& text, const std::string& caption, uint32_t style) override {
    std::lock_guard<std::mutex> lk(boxLock);
    boxes.push_back({owner, caption, text, style});
    if (answers.empty()) return BoxAnswerOk;
    int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

// Clears the recorded boxes and any answers still queued, so one test's leftovers cannot answer
// the next test's boxes.
void headlessResetRecords() {
  std::lock_guard<std::mutex> lk(boxLock);
  boxes.clear();
  answers.clear();
}

// If the headless backend cannot be selected, nothing is reset and the result is false. Otherwise
// it clears the box records, input and focus state and returns the clock to real time.
bool headlessReset() {
  if (!selectHeadlessBackend()) return false;
  headlessResetRecords();
  inputReset();
  focusReset();
  clockSetVirtual(false);
  return true;
}

void headlessClose(WindowId window) { deliverClose(window); }

// The modifier keys are marked down before the key-down is delivered, so a handler that reads key
// state sees them held. headlessKeyUp does not change them.
void headlessKeyDown(WindowId window, uint32_t key, uint32_t modifiers) {
  if (modifiers & HotKeyAlt) keySetDown(KeyAlt, true);
  if (modifiers & HotKeyControl) keySetDown(KeyControl, true);
  if (modifiers & HotKeyShift) keySetDown(KeyShift, true);
  deliverKeyDown(window, key, modifiers);
}

void headlessKeyUp(WindowId window, uint32_t key) { deliverKeyUp(window, key); }

void headlessActivate(WindowId window, bool active) { deliverActivate(window, active); }

void headlessSize(WindowId window, uint32_t sizeType) { deliverSize(window, sizeType); }

void headlessWheel(WindowId window, int32_t delta) { deliverWheel(window, delta); }

void headlessMouseMove(WindowId window, int x, int y) { deliverMouseMove(window, x, y); }

void headlessMouseButton(WindowId window, uint32_t buttonKey, bool down) {
  deliverMouseButton(window, buttonKey, down);
}

void headlessHotKey(WindowId window, int32_t id) { deliverHotKey(window, id); }

void headlessSysCommand(WindowId window, uint32_t command) { deliverSysCommand(window, command); }

// Returns a copy taken under the lock, so the caller can inspect it while other threads keep
// recording boxes.
std::vector<RecordedBox> headlessBoxes() {
  std::lock_guard<std::mutex> lk(boxLock);
  return boxes;
}

void headlessQueueBoxAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lk(boxLock);
  answers.push_back(answer);
}

// An unknown window answers 0.
uint32_t headlessRaiseCount(WindowId window) {
  auto rec = findWindow(window);
  return rec ? rec->raiseCount.load() : 0;
}
