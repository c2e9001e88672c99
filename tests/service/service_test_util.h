// Helpers shared by the service host tests: a settable clock, temporary folders, whole-file reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/datetime.h"

namespace kestrom::testing {

// A clock that shows the time it was last set to.
class SettableClock : public Clock {
 public:
  explicit SettableClock(TDateTime now) : ms_(now.Milliseconds()) {}
  TDateTime Now() const override { return TDateTime::FromMilliseconds(ms_); }
  void Set(TDateTime now) { ms_ = now.Milliseconds(); }

 private:
  std::atomic<int64_t> ms_;
};

// A new empty folder under the test temporary folder, removed at destruction. Path() ends in "/".
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = ::testing::TempDir() + "kestrom_" + (info ? info->name() : "test") + "_" +
            std::to_string(getpid()) + "_" + std::to_string(counter++) + "/";
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The whole file, or "<missing>" when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace kestrom::testing
