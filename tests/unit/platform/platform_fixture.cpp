/*
 * Holds helpers shared by the platform tests. A recording window procedure appends each message it
 * gets, with the handling thread, to a process-wide list guarded by a mutex; tests read that list
 * and clear it before the messages they check. pumpAll drains the calling thread's queue. runChild
 * reruns this binary on a gtest filter in a child process.
 */
#include "platform_fixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/clock.h"

extern char** environ;

namespace {

// Procedures run on whichever thread owns or serves a window, so every access to seen takes this
// lock.
std::mutex seenLock;
std::vector<SeenMessage> seen;

intptr_t recordingProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  {
    std::lock_guard<std::mutex> lk(seenLock);
    seen.push_back({window, msg, wparam, lparam, std::this_thread::get_id()});
  }
  if (msg == MsgCommand) return intptr_t(wparam) * 2;  // an answer the tests can check
  return windowDefaultProc(window, msg, wparam, lparam);
}

}  // namespace

// Returns a copy, so callers inspect it without holding the lock while more messages arrive.
std::vector<SeenMessage> seenMessages() {
  std::lock_guard<std::mutex> lk(seenLock);
  return seen;
}

void clearSeen() {
  std::lock_guard<std::mutex> lk(seenLock);
  seen.clear();
}

// The static local registers the class once, even when several threads call this.
const char* recordingClass() {
  static const bool once = classRegister("QmRecording", recordingProc);
  (void)once;
  return "QmRecording";
}

// Never blocks. MsgQuit is listed but not dispatched, and messages handed to a procedure during
// dispatch do not appear in ids.
std::vector<uint32_t> pumpAll() {
  std::vector<uint32_t> ids;
  Message m;
  while (msgPeek(&m, true)) {
    ids.push_back(m.id);
    if (m.id != MsgQuit) msgDispatch(m);
  }
  return ids;
}

// Caller entries are placed before the inherited environment; envStore owns the strings that envp
// points into. The result is -1 on spawn failure, on a signal, or after 20 seconds, when the child
// is killed. With pumpParent set, the parent's queue is served every 10 ms while it waits.
int runChild(const std::string& testFilter, const std::vector<std::string>& env, bool pumpParent) {
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testFilter;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    if (pumpParent) {
      msgWaitFor(10);
      pumpAll();
    } else {
      usleep(5000);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
