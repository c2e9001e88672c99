// The POSIX stand-in for file versions: the marker embedded in the binary.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/file_version.h"

namespace kestrom {
namespace {

TEST(FileVersionTest, FindsTheEmbeddedMarker) {
  const std::string path = ::testing::TempDir() + "file_version_test.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string("junk\x7fKFV:1.2\0more\x7fKFV:3.4.5.6\0tail", 30);
  }
  EXPECT_EQ(ReadFileVersion(path), "3.4.5.6");
  EXPECT_EQ(ReadFileVersion(path + ".missing"), "");
}

}  // namespace
}  // namespace kestrom
