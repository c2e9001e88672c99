// Helpers shared by the service host tests: a settable clock, temporary folders, whole-file reads
// and writes.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/datetime.h"
#include "platform/files.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

namespace kestrom::test {

// A new empty temporary folder (path with a trailing "/"), removed with everything in it at
// destruction.
struct ScopedTempDir {
  // User-provided, so that a const member of this type needs no initializer.
  ScopedTempDir() {}
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const std::string path = MakeTempDir("service");
};

// The whole file, or "<missing>" when it cannot be read. Names are UTF-8 on every platform.
inline std::string ReadWholeFile(const std::string& path) {
  std::string content;
  return kestrom::ReadWholeFile(path, content).ok() ? content : "<missing>";
}

inline void WriteWholeFile(const std::string& path, const std::string& contents) {
  std::ofstream(FilePath(path), std::ios::binary) << contents;
}

}  // namespace kestrom::test
