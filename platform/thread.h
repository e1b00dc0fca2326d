// Scheduling priority of the calling thread.
#pragma once

// level: 1 above normal, 2 highest, 3 time critical, -1 below normal, -2 lowest, -3 idle,
// anything else normal. Raising a thread above normal needs rights a process often lacks;
// the thread then stays at normal priority.
void threadSetPriority(int level);
