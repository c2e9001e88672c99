// MakeTempDir on Windows: CreateDirectoryW under a random name, tried again while the name is
// taken.
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom::test {

std::string MakeTempDir(std::string_view prefix) {
  std::string base = ::testing::TempDir();
  // TempDir may lack a trailing separator; one '/' is added so the new folder lands inside it, not
  // beside it.
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  std::random_device seed;
  // The process id is mixed into the seed, so two processes with equal random_device output start
  // from different seeds.
  std::mt19937 random(seed() ^ ::GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // Six hex digits from the low 24 bits, e.g. 0xABCD gives "-00abcd"; 16 bytes hold that with
    // room to spare.
    std::snprintf(suffix, sizeof suffix, "-%06x", static_cast<unsigned>(random() & 0xFFFFFF));
    const std::string path = base + std::string(prefix) + suffix;
    if (::CreateDirectoryW(Widen(path).c_str(), nullptr)) return path + "/";
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      throw std::runtime_error(path + ": " + SystemErrorText(error));
  }
  // Reached only after 100 names in a row were already taken.
  throw std::runtime_error(base + std::string(prefix) + ": no unused name");
}

}  // namespace kestrom::test
