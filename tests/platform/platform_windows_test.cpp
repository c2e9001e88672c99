#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/datetime.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

TEST(DateTimeWindowsTest, NowIsTheSystemsLocalTime) {
  SYSTEMTIME system{};
  GetLocalTime(&system);
  const TDateTime::Parts now = Now().Decode();
  EXPECT_EQ(now.year, system.wYear);
  EXPECT_EQ(now.month, system.wMonth);
  EXPECT_EQ(now.day, system.wDay);
  EXPECT_EQ(now.hour * 60 + now.minute, system.wHour * 60 + system.wMinute);
}

TEST(FileAccessWindowsTest, AFolderOpenToOthersIsMadeTheOwnersOnly) {
  const std::string folder = ::testing::TempDir() + "file_access_test_Março";
  std::filesystem::remove_all(FilePath(folder));
  ASSERT_TRUE(ForceDirectories(folder));
  // A fresh folder in the temporary folder inherits its list; after the first call only the
  // owner, SYSTEM and the Administrators are left, so a second call finds nothing to take away.
  const std::optional<unsigned> before = RestrictToOwner(folder);
  if (before) EXPECT_EQ(*before & 0700u, 0700u);
  EXPECT_EQ(RestrictToOwner(folder), std::nullopt);
  ASSERT_TRUE(AppendToFile(folder + kPathDelimiter + "x.log", "x").ok());
  EXPECT_EQ(RestrictToOwner(folder + kPathDelimiter + "x.log"), std::nullopt);
  EXPECT_EQ(RestrictToOwner(folder + kPathDelimiter + "missing"), std::nullopt);
  std::filesystem::remove_all(FilePath(folder));
}

}  // namespace
}  // namespace kestrom
