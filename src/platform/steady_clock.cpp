/*
 * Supplies the real clock behind SteadyClock: a single function-local static SystemClock, built on
 * first use and returned by reference. Its methods forward to std::chrono::steady_clock and the
 * standard timed waits.
 */
#include "platform/steady_clock.h"

#include <thread>

namespace kestrom {
namespace {

class SystemClock final : public SteadyClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable_any& cv, Mutex& mu, TimePoint deadline) const override
      KESTROM_REQUIRES(mu) {
    // The caller holds `mu`; the wait may end before the deadline on a notification or a spurious
    // wake.
    cv.wait_until(mu, deadline);
  }
  void SleepUntil(TimePoint deadline) const override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

const SteadyClock& SystemSteadyClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace kestrom
