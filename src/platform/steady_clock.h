// The monotonic clock that waits and time-outs are measured on, injectable so that tests move it
// themselves instead of waiting.
#pragma once

#include <chrono>
#include <condition_variable>

#include "platform/thread_annotations.h"

namespace kestrom {

// A monotonic clock with the two ways of waiting on it the service needs. Implementations are
// thread-safe.
class SteadyClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~SteadyClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits on `cv` until it is notified or this clock reaches `deadline`. `mu` is held on entry
  // and again on return. May return early, as condition variables do: callers test their
  // condition and Now() again.
  virtual void WaitUntil(std::condition_variable_any& cv, Mutex& mu, TimePoint deadline) const
      KESTROM_REQUIRES(mu) = 0;
  // Returns once this clock has reached `deadline`.
  virtual void SleepUntil(TimePoint deadline) const = 0;
};

// The system's steady clock; lives as long as the program.
const SteadyClock& SystemSteadyClock();

}  // namespace kestrom
