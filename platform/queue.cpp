// Per-thread message queues: posting, waking, and requests that run on another thread (sends).
// A queue lives as long as its thread; when the thread ends, the sends still waiting for it
// answer 0.
#include <algorithm>

#include "platform/backend_internal.h"
#include "platform/window_internal.h"

namespace {

// Every queue ever made, held weakly so the registry never keeps a finished thread's queue alive;
// wakeAllQueues walks it.
std::mutex queuesLock;
std::vector<std::weak_ptr<ThreadQueue>> queues;

// The wake counter lets a waiter see any change made after it looked.
std::atomic<uint64_t> wakeCounter{0};

// result and done change under the sender's mutex, which sendAcross holds while it tests done, so
// its wait cannot miss the answer.
void completeSend(const std::shared_ptr<SendRequest>& r, intptr_t result) {
  {
    std::lock_guard<std::mutex> lk(r->sender->m);
    r->result = result;
    r->done = true;
  }
  wakeQueue(*r->sender);
}

void closeQueue(ThreadQueue& q) {
  std::deque<std::shared_ptr<SendRequest>> pending;
  {
    std::lock_guard<std::mutex> lk(q.m);
    // alive goes false first, so postTo and sendAcross refuse this queue from then on. The taken
    // sends are answered 0 outside its lock.
    q.alive = false;
    pending.swap(q.sends);
  }
  for (auto& r : pending) completeSend(r, 0);
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (q) closeQueue(*q);
  }
};
// Its destructor runs when the thread ends, closing that thread's queue.
thread_local QueueHolder threadQueue;

}  // namespace

std::shared_ptr<ThreadQueue> currentQueue() {
  if (!threadQueue.q) {
    threadQueue.q = std::make_shared<ThreadQueue>();
    threadQueue.q->tid = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(queuesLock);
    // Expired entries are pruned each time a queue is added.
    queues.erase(std::remove_if(queues.begin(), queues.end(), [](auto& w) { return w.expired(); }), queues.end());
    queues.push_back(threadQueue.q);
  }
  return threadQueue.q;
}

void wakeQueue(ThreadQueue& q) {
  {
    std::lock_guard<std::mutex> lk(q.m);
    // The counter moves under the queue's mutex, where waiters read it, so a change between their
    // look and their wait is seen.
    wakeCounter.fetch_add(1);
  }
  q.cv.notify_all();
  if (q.backendThread) {
    if (Backend* b = chosenBackend()) b->window->wake(q);
  }
}

void wakeAllQueues() {
  std::vector<std::shared_ptr<ThreadQueue>> live;
  {
    std::lock_guard<std::mutex> lk(queuesLock);
    for (auto& w : queues)
      if (auto q = w.lock()) live.push_back(q);
  }
  for (auto& q : live) wakeQueue(*q);
}

uint64_t queueWakeCount() { return wakeCounter.load(); }

bool postTo(const std::shared_ptr<ThreadQueue>& q, const Message& m) {
  {
    std::lock_guard<std::mutex> lk(q->m);
    if (!q->alive) return false;
    q->posted.push_back(m);
  }
  wakeQueue(*q);
  return true;
}

void serveSends(ThreadQueue& q) {
  for (;;) {
    std::shared_ptr<SendRequest> r;
    {
      std::lock_guard<std::mutex> lk(q.m);
      if (q.sends.empty()) return;
      r = q.sends.front();
      q.sends.pop_front();
    }
    // The task runs with no lock held, so it may itself post or send.
    completeSend(r, r->task());
  }
}

intptr_t sendAcross(const std::shared_ptr<ThreadQueue>& owner, std::function<intptr_t()> task) {
  auto r = std::make_shared<SendRequest>();
  r->task = std::move(task);
  auto me = currentQueue();
  r->sender = me;
  {
    std::lock_guard<std::mutex> lk(owner->m);
    if (!owner->alive) return 0;
    owner->sends.push_back(r);
  }
  wakeQueue(*owner);
  std::unique_lock<std::mutex> lk(me->m);
  while (!r->done) {
    // While waiting, the sender serves sends made to it, so two threads sending to each other do
    // not both block.
    if (!me->sends.empty()) {
      lk.unlock();
      serveSends(*me);
      lk.lock();
      continue;
    }
    me->cv.wait(lk);
  }
  return r->result;
}
