#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/datetime.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/ini_file_fixture.h"
#include "platform/paths.h"
#include "platform/types.h"
#include "platform/windows/wide_text.h"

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

TEST(FilesWindowsTest, AFolderNamedInUtf8IsNamedSoInTheSystemsOwnListing) {
  const std::string parent = ::testing::TempDir() + "files_windows_test";
  std::filesystem::remove_all(FilePath(parent));
  ASSERT_TRUE(ForceDirectories(parent + "\\Março-2025"));
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Widen(parent + "\\M*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), L"Mar\u00e7o-2025");
  std::filesystem::remove_all(FilePath(parent));
}

// Wine answers for a file's access list from its POSIX mode and keeps none set on it.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(FileAccessWindowsTest, AFolderOpenToOthersIsMadeTheOwnersOnly) {
  const std::string folder = ::testing::TempDir() + "file_access_test_Março";
  std::filesystem::remove_all(FilePath(folder));
  ASSERT_TRUE(ForceDirectories(folder));
  EXPECT_EQ(RestrictToOwner(folder + kPathDelimiter + "missing"), std::nullopt);
  // A fresh folder in the temporary folder inherits a list that lets other users in.
  const std::optional<unsigned> before = RestrictToOwner(folder);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before & 0700u, 0700u);
  EXPECT_NE(*before & 077u, 0u);
  if (!UnderWine()) {
    // Only the owner, SYSTEM and the Administrators are left, in the folder and what it holds.
    EXPECT_EQ(RestrictToOwner(folder), std::nullopt);
    ASSERT_TRUE(AppendToFile(folder + kPathDelimiter + "x.log", "x").ok());
    EXPECT_EQ(RestrictToOwner(folder + kPathDelimiter + "x.log"), std::nullopt);
  }
  std::filesystem::remove_all(FilePath(folder));
}

TEST_F(IniFileTest, AWriteThatCannotReplaceTheFileLeavesItWholeAndNoTemporaryFile) {
  IniFile ini(path_);
  ini.WriteString("sitef", "token_key", "the-real-key");
  const std::string before = Disk();
  // Another program holds the file open for reading only (as an editor may): the change made on
  // the copy beside it cannot replace it and is thrown away.
  const HANDLE held = CreateFileW(Widen(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string message;
  try {
    ini.WriteString("sitef", "token_key", "attacker");
  } catch (const Exception& e) {
    message = e.what();
  }
  CloseHandle(held);
  EXPECT_EQ(message.rfind("Não foi possível gravar o arquivo " + path_ + ": MoveFileExW", 0), 0u)
      << message;
  EXPECT_EQ(Disk(), before);
  EXPECT_EQ(FilesNamedLikeIt(), 1u);
  EXPECT_EQ(ini.ReadString("sitef", "token_key", ""), "the-real-key");
}

}  // namespace
}  // namespace kestrom
