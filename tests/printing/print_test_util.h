// Helpers of the printing tests: a unique scratch folder, small files and scripts, and a log
// recorder that tests wait on.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrom::printing_test {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kDeadline{20};

// A new empty folder under the test temporary folder, named after the running test.
inline fs::path MakeTestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path folder = fs::path(::testing::TempDir()) / (name + "." + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline void WriteFile(const fs::path& path, const std::string& content, bool executable = false) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  if (executable) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
  }
}

inline std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until `path` exists; false after the deadline.
inline bool WaitForFile(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Collects log lines from any thread.
class LogRecorder {
 public:
  // A callback that records the line and then, when `throw_after` is set, throws.
  std::function<void(const std::string&)> Callback(bool throw_after = false) {
    return [this, throw_after](const std::string& line) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
      }
      changed_.notify_all();
      if (throw_after) throw std::runtime_error("log receiver failed");
    };
  }

  // Waits until `line` has been recorded; false after the deadline.
  bool WaitFor(const std::string& line) {
    return WaitForMatch([&](const std::string& seen) { return seen == line; });
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // The lines from the first one equal to `first` to the end.
  std::vector<std::string> LinesFrom(const std::string& first) const {
    std::vector<std::string> lines = Lines();
    auto it = lines.begin();
    while (it != lines.end() && *it != first) ++it;
    return std::vector<std::string>(it, lines.end());
  }

 private:
  bool WaitForMatch(const std::function<bool(const std::string&)>& match) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      for (const std::string& seen : lines_) {
        if (match(seen)) return true;
      }
      return false;
    });
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace kestrom::printing_test
