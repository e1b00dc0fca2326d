// The backend choice: QUILLMERE_BACKEND=headless|sdl, else sdl when a display is named and SDL
// video starts, else headless. Made once, at the first call that needs it; the thread making
// it for sdl owns the screen from then on.
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/backend_internal.h"

namespace {

std::mutex backendLock;
std::unique_ptr<Backend> chosen;
std::weak_ptr<ThreadQueue> screenQueue;  // the queue of the thread that owns the screen

Backend& chooseBackend(bool forceHeadless) {
  std::lock_guard<std::mutex> lk(backendLock);
  if (chosen) return *chosen;
  const char* want = std::getenv("QUILLMERE_BACKEND");
  bool trySdl;
  if (forceHeadless) {
    trySdl = false;
  } else if (want && std::strcmp(want, "headless") == 0) {
    trySdl = false;
  } else if (want && std::strcmp(want, "sdl") == 0) {
    trySdl = true;
  } else {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    trySdl = (d && *d) || (w && *w);
  }
  if (trySdl) {
    auto b = std::make_unique<Backend>();
    if (startSdlBackend(*b)) {
      chosen = std::move(b);
      auto q = currentQueue();
      q->backendThread = true;
      screenQueue = q;
    } else {
      std::fprintf(stderr, "quillmere: no display could be opened; running without a window\n");
    }
  }
  if (!chosen) {
    chosen = std::make_unique<Backend>();
    startHeadlessBackend(*chosen);
  }
  return *chosen;
}

}  // namespace

Backend& backend() {
  {
    std::lock_guard<std::mutex> lk(backendLock);
    if (chosen) return *chosen;
  }
  return chooseBackend(false);
}

Backend* chosenBackend() {
  std::lock_guard<std::mutex> lk(backendLock);
  return chosen.get();
}

bool selectHeadlessBackend() { return std::strcmp(chooseBackend(true).name, "headless") == 0; }

std::shared_ptr<ThreadQueue> backendThreadQueue() {
  std::lock_guard<std::mutex> lk(backendLock);
  return screenQueue.lock();
}

const char* platformBackend() { return backend().name; }

bool platformHeadless() { return std::strcmp(backend().name, "headless") == 0; }
