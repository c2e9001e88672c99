// Clocks for tests: a wall clock that shows the time it was last set to, and a steady clock that
// the test moves on past a time-out instead of waiting for it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/datetime.h"
#include "platform/steady_clock.h"

namespace kestrom::test {

// Thread-safe: readers and the test may run on different threads.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TDateTime now) : ms_(now.Milliseconds()) {}
  TDateTime Now() const override { return TDateTime::FromMilliseconds(ms_); }
  void Set(TDateTime now) { ms_ = now.Milliseconds(); }
  void AdvanceSeconds(int64_t seconds) { ms_ += seconds * 1000; }

 private:
  std::atomic<int64_t> ms_;
};

// The system's steady clock moved on by every Advance so far, so that short waits pass as they
// would and a long time-out passes when the test says. A sleep on it does not wait: it moves the
// clock on to its end. A wait on it looks at the clock again at least every 10 ms of real time,
// so that it sees an Advance. Thread-safe.
class ManualSteadyClock : public SteadyClock {
 public:
  TimePoint Now() const override {
    return std::chrono::steady_clock::now() + Duration(offset_.load());
  }
  void Advance(Duration by) { offset_ += by.count(); }
  void WaitUntil(std::condition_variable_any& cv, Mutex& mu, TimePoint deadline) const override
      KESTROM_REQUIRES(mu) {
    const Duration left = deadline - Now();
    if (left > Duration::zero()) {
      cv.wait_for(mu, std::min<Duration>(left, std::chrono::milliseconds(10)));
    }
  }
  void SleepUntil(TimePoint deadline) const override {
    const Duration left = deadline - Now();
    if (left > Duration::zero()) offset_ += left.count();
  }

 private:
  mutable std::atomic<Duration::rep> offset_{0};
};

}  // namespace kestrom::test
