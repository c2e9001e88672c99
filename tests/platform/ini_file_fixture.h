// A fresh INI file in the test's temporary folder, and what is on disk beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrom {

class IniFileTest : public ::testing::Test {
 protected:
  // One file per test: ctest runs the tests of this program side by side.
  std::string path_ = ::testing::TempDir() + "ini_file_test_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
  void SetUp() override { std::filesystem::remove(path_); }
  void TearDown() override { std::filesystem::remove(path_); }

  std::string Disk() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Files in the folder of path_ whose name holds the INI's file name (its temporary files).
  size_t FilesNamedLikeIt() const {
    const std::string name = std::filesystem::path(path_).filename().string();
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir())) {
      count += entry.path().filename().string().find(name) != std::string::npos ? 1 : 0;
    }
    return count;
  }
};

}  // namespace kestrom
