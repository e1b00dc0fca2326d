// Windows of the headless backend: the records are the whole window, so nothing is put on a
// screen; window-manager events come from the tests.
#include "platform/headless/headless.h"
#include "platform/headless/headless_backend.h"

namespace {

class HeadlessWindows final : public WindowBackend {
 public:
  void windowCreated(WindowRec&) override {}
  void windowDestroyed(WindowRec&) override {}
  void apply(WindowRec&) override {}
  void raise(WindowRec&) override {}
  // No system events: every message comes from a queue, and waits block on it.
  void pump(ThreadQueue&, int) override {}
  void wake(ThreadQueue&) override {}
};

}  // namespace

std::unique_ptr<WindowBackend> makeHeadlessWindowBackend() { return std::make_unique<HeadlessWindows>(); }

void headlessClose(WindowId window) { deliverClose(window); }

void headlessActivate(WindowId window, bool active) { deliverActivate(window, active); }

void headlessSize(WindowId window, uint32_t sizeType) { deliverSize(window, sizeType); }

void headlessSysCommand(WindowId window, uint32_t command) { deliverSysCommand(window, command); }

uint32_t headlessRaiseCount(WindowId window) {
  auto rec = findWindow(window);
  return rec ? rec->raiseCount.load() : 0;
}
