/*
 * Free-port lookup and the log recorder. The sink appends each line under lock_ and then notifies,
 * and waiters recheck every recorded line on each wake.
 */
#include "support/test_env.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/socket.h"
#include "platform/types.h"

namespace kestrom::test {

int PickFreePort() {
  try {
    // Binding port 0 lets the system choose the port; nothing keeps another process from taking it
    // before the test binds it.
    return LocalPort(ListenOnEveryAddress(0, 1));
  } catch (const Exception& e) {
    throw std::runtime_error(std::string("PickFreePort: ") + e.what());
  }
}

std::function<int(const std::string&)> LogRecorder::Sink() {
  return [this](const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      lines_.push_back(line);
    }
    added_.notify_all();
    return 1;
  };
}

bool LogRecorder::WaitFor(std::string_view text, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(lock_);
  // The predicate runs before any wait, so a line recorded earlier returns true at once.
  return added_.wait_for(lock, limit, [&] {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
  });
}

bool LogRecorder::Contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(lock_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(text) != line.npos; });
}

std::vector<std::string> LogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(lock_);
  return lines_;
}

}  // namespace kestrom::test
