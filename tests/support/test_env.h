// Small helpers for tests: temporary folders, free ports and a log that tests can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::test {

// A new empty folder under ::testing::TempDir() whose name starts with `prefix` and is unique in
// the machine; returned with a trailing "/". Throws std::runtime_error when it cannot be made.
std::string MakeTempDir(std::string_view prefix);

// A TCP port that nothing listens on right now, on every address (as a server binds it).
int PickFreePort();

// Collects log lines from any thread; tests wait for a line instead of sleeping.
class LogRecorder {
 public:
  // A log function (the GravaLog shape) that records each line; valid while the recorder lives.
  std::function<int(const std::string&)> Sink();
  // Waits until a line containing `text` has been recorded; false after `limit`.
  bool WaitFor(std::string_view text,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  bool Contains(std::string_view text) const;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable added_;
  std::vector<std::string> lines_;  // guarded by lock_
};

}  // namespace kestrom::test
