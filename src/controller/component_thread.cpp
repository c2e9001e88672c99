/*
 * Runs posted tasks one by one on a single executor thread and implements BusyGate. Stop sets
 * stopping_ and joins; the executor goes on taking tasks until the queue is empty.
 */
#include "controller/component_thread.h"

#include <utility>

namespace kestrom {

ComponentThread::ComponentThread() : thread_(&ComponentThread::Execute, this) {}

ComponentThread::~ComponentThread() { Stop(); }

void ComponentThread::Post(std::function<void()> task) {
  {
    MutexLock lock(lock_);
    queue_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void ComponentThread::Stop() {
  {
    MutexLock lock(lock_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ComponentThread::Execute() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(lock_);
      lock.Wait(changed_,
                [this]() KESTROM_REQUIRES(lock_) { return !queue_.empty() || stopping_; });
      // An empty queue here means stopping_ is set, so every task queued before Stop has run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; nothing is left to tell about one that escapes.
    }
  }
}

uint64_t BusyGate::TryHold() {
  MutexLock lock(lock_);
  if (holder_ != 0) return 0;
  // Tickets start at 1 and only grow, so 0 stays free to mean no holder.
  holder_ = ++last_ticket_;
  return holder_;
}

void BusyGate::Release(uint64_t ticket) {
  MutexLock lock(lock_);
  if (ticket != 0 && holder_ == ticket) holder_ = 0;
}

}  // namespace kestrom
