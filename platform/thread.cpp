#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void threadSetPriority(int level) {
  // Nice values per level: on Linux a thread's nice value is its own.
  int nice = 0;
  switch (level) {
    case 3: nice = -15; break;
    case 2: nice = -10; break;
    case 1: nice = -5; break;
    case -1: nice = 5; break;
    case -2: nice = 10; break;
    case -3: nice = 19; break;
    default: nice = 0; break;
  }
  id_t tid = id_t(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, nice) != 0 && nice < 0) setpriority(PRIO_PROCESS, tid, 0);
}
