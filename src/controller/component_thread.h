// The component thread: the one thread that touches the payment component (TZuCliSiTef and
// everything it calls); a payment's state lives in its PaymentRun, which this thread owns from
// the run's start to its end (controller/payment_run.h).
//
// Threads: the constructor starts one executor thread. Any thread Posts tasks; the executor runs
// them one at a time, in the order they were posted, so each task has the component to itself
// from start to end. A task may Post further tasks; they run after those already queued.
//
// Shutdown: Stop() (also the destructor) lets the executor run every task already queued, then
// ends and joins it. Tasks posted after that are dropped.
//
// Ownership: the executor owns the queued tasks; what they capture is theirs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "platform/thread_annotations.h"

namespace kestrom {

// Threads: see above. lock_ guards the queue and the stop request.
class ComponentThread {
 public:
  ComponentThread();
  ~ComponentThread();
  ComponentThread(const ComponentThread&) = delete;
  ComponentThread& operator=(const ComponentThread&) = delete;

  // Queues `task` to run on the component thread after every task posted before it; returns at
  // once. A failure that escapes the task is dropped.
  void Post(std::function<void()> task);
  // Runs what is queued, then ends the thread. Idempotent; not from a task.
  void Stop();

 private:
  void Execute();

  Mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_ KESTROM_GUARDED_BY(lock_);
  bool stopping_ KESTROM_GUARDED_BY(lock_) = false;
  std::thread thread_;  // started last, by the constructor
};

// "Busy": whether a payment run or a PIN-pad query holds the component, decided in this one
// place at once, without waiting for the component. A request that finds it held is dropped.
// Threads: connection threads take it, the component thread gives it back; lock_ guards it.
class BusyGate {
 public:
  // Takes the gate and gives the ticket that holds it, or 0 when it is held already.
  uint64_t TryHold();
  // Frees the gate when `ticket` holds it; nothing otherwise (a ticket 0 included).
  void Release(uint64_t ticket);

 private:
  Mutex lock_;
  uint64_t holder_ KESTROM_GUARDED_BY(lock_) = 0;
  uint64_t last_ticket_ KESTROM_GUARDED_BY(lock_) = 0;
};

}  // namespace kestrom
