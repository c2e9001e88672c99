// File versions on both platforms: files that carry none.
#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kestrom {
namespace {

TEST(FileVersionTest, FilesWithoutAVersionGiveNone) {
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "file_version_empty.bin", std::ios::binary);
  // The marker and version-resource names appear with no version after them, so this file, like a
  // missing file and an empty one, must give an empty version.
  const char lookalike[] = "MZ 1.2.3.4 VS_VERSION_INFO\0KFV:\0";
  std::ofstream(dir + "file_version_text.bin", std::ios::binary)
      << std::string(lookalike, sizeof lookalike - 1);
  for (const std::string name :
       {"file_version_missing.bin", "file_version_empty.bin", "file_version_text.bin"}) {
    EXPECT_EQ(ReadFileVersion(dir + name), "") << name;
  }
}

}  // namespace
}  // namespace kestrom
