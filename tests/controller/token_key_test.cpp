/*
 * Checks that TokenKey uses token_key from the ini's sitef section when it is non-empty, and
 * kSharedTokenKey when the key is empty or the file is missing.
 */
#include "controller/token_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrom {
namespace {

TEST(TokenKey, PrefersANonEmptyIniKey) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("token_key_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "service.ini").string();
  std::filesystem::remove(path);
  EXPECT_EQ(TokenKey(IniFile(path)), kSharedTokenKey);  // no file
  std::ofstream(path) << "[sitef]\ntoken_key=\n";
  EXPECT_EQ(TokenKey(IniFile(path)), kSharedTokenKey);
  // The section is written "[SITEF]" and still found, so section names match regardless of case.
  std::ofstream(path) << "[SITEF]\ntoken_key=my own key\n";
  EXPECT_EQ(TokenKey(IniFile(path)), "my own key");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrom
