// A clock for tests: it shows the time it was last set to and moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/datetime.h"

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

}  // namespace kestrom::test
