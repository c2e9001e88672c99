// MakeTempDir on POSIX: mkdtemp, so the folder is its owner's only.
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace kestrom::test {

std::string MakeTempDir(std::string_view prefix) {
  std::string base = ::testing::TempDir();
  if (base.empty() || base.back() != '/') base += '/';
  std::string pattern = base + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(pattern + ": " + std::system_category().message(errno));
  }
  return pattern + "/";
}

}  // namespace kestrom::test
