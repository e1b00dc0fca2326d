// Single instance across processes: the first process to create a top-level window of a class
// owns an abstract unix socket named after the class and the user. Another process finds the
// window by connecting to it, and asks for a raise with one request byte; the owner's listener
// passes the raise to the window thread and answers at once.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/window_internal.h"

namespace {

constexpr char kProbe = 'P';
constexpr char kRaise = 'R';
constexpr char kYes = 'Y';
constexpr char kNo = 'N';

std::string lowerName(const char* className) {
  std::string s = className;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// Abstract socket address: a leading zero byte, then the name (no file on disk).
socklen_t socketAddress(const std::string& lowered, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::string name = "quillmere-instance." + std::to_string(getuid()) + ".";
  std::string cls = lowered;
  if (name.size() + cls.size() + 1 > sizeof(addr->sun_path)) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a of a name too long for the address
    for (unsigned char c : cls) h = (h ^ c) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    cls = buf;
  }
  name += cls;
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void listenLoop(int fd, std::string className) {
  for (;;) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // the socket was shut down: the window is gone
    }
    timeval tv{1, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char req = 0;
    if (read(c, &req, 1) == 1) {
      char answer = kYes;
      if (req == kRaise) answer = raiseLocalByClass(className) ? kYes : kNo;
      ssize_t w = write(c, &answer, 1);
      (void)w;
    }
    close(c);
  }
  close(fd);
}

// Connects to the owner of the class name and exchanges one request; true when it answered yes.
bool askOwner(const char* className, char request) {
  sockaddr_un addr;
  socklen_t len = socketAddress(lowerName(className), &addr);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && write(fd, &request, 1) == 1) {
    char answer = 0;
    ok = read(fd, &answer, 1) == 1 && answer == kYes;
  }
  close(fd);
  return ok;
}

}  // namespace

void instanceClaim(WindowRec& rec) {
  sockaddr_un addr;
  socklen_t len = socketAddress(lowerName(rec.className.c_str()), &addr);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
    close(fd);  // another window (of this or another process) owns the name
    return;
  }
  rec.instanceSocket = fd;
  std::thread(listenLoop, fd, rec.className).detach();
}

void instanceRelease(WindowRec& rec) {
  if (rec.instanceSocket < 0) return;
  // Wakes the listener out of accept; it closes the socket and ends.
  shutdown(rec.instanceSocket, SHUT_RDWR);
  rec.instanceSocket = -1;
}

WindowId instanceFindRemote(const char* className) {
  if (!askOwner(className, kProbe)) return 0;
  return addRemoteWindow(className);
}

bool instanceRaiseRemote(WindowId window) {
  auto rec = findWindow(window);
  if (!rec || !rec->remote) return false;
  return askOwner(rec->className.c_str(), kRaise);
}
