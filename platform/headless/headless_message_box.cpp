// Message boxes of the headless backend: recorded for the tests and answered from the queue
// they fill (BoxAnswerOk when it is empty).
#include <deque>
#include <mutex>

#include "platform/headless/headless.h"
#include "platform/headless/headless_backend.h"

namespace {

std::mutex boxLock;
std::vector<RecordedBox> boxes;
std::deque<int32_t> answers;

class HeadlessMessageBox final : public MessageBoxBackend {
 public:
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

std::unique_ptr<MessageBoxBackend> makeHeadlessMessageBoxBackend() { return std::make_unique<HeadlessMessageBox>(); }

void headlessResetBoxes() {
  std::lock_guard<std::mutex> lk(boxLock);
  boxes.clear();
  answers.clear();
}

std::vector<RecordedBox> headlessBoxes() {
  std::lock_guard<std::mutex> lk(boxLock);
  return boxes;
}

void headlessQueueBoxAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lk(boxLock);
  answers.push_back(answer);
}
