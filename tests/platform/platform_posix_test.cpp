/*
 * Checks two POSIX behaviours: TDateTime converting local time to and from UTC milliseconds under
 * a given TZ, and an IniFile write that the disk refuses partway through. Both tests change
 * process-wide state: the TZ variable, the file-size limit and the SIGXFSZ handler. Each restores
 * it, the file limits before their expectations are checked.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/datetime.h"
#include "platform/ini_file.h"
#include "platform/ini_file_fixture.h"
#include "platform/types.h"

namespace kestrom {
namespace {

TEST(DateTimeTest, ConvertsThroughTheTimeZone) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  // Three hours behind UTC, so 21:30 local is 00:30 UTC the next day.
  setenv("TZ", "<-03>3", 1);
  tzset();
  const TDateTime local = TDateTime::FromParts(2025, 1, 2, 21, 30);
  EXPECT_EQ(TDateTime::FromUnixMillisUtc(local.ToUnixMillisUtc()), local);
  EXPECT_EQ(local.ToUnixMillisUtc() % 86400000, (0 * 3600 + 30 * 60) * 1000LL);
  setenv("TZ", "America/New_York", 1);
  tzset();
  // This local time falls in the hour skipped when daylight saving starts there, so the conversion
  // must throw.
  EXPECT_THROW(TDateTime::FromParts(2025, 3, 9, 2, 30).ToUnixMillisUtc(), Exception);
  old ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}

TEST_F(IniFileTest, AWriteThatFailsMidwayLeavesTheOldFileWholeAndNoTemporaryFile) {
  IniFile ini(path_);
  ini.WriteString("sitef", "token_key", "the-real-key");
  const std::string before = Disk();
  // A file-size limit makes the write fail after its first bytes, as a full disk does.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With the signal ignored, going over the limit makes the write fail instead of killing the
  // process.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only 16 bytes more than the current file are allowed.
  small.rlim_cur = before.size() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    ini.WriteString("sitef", "download_url", std::string(4096, 'u'));
  } catch (const Exception& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_NE(message.find("Não foi possível gravar o arquivo " + path_), std::string::npos)
      << message;
  EXPECT_EQ(Disk(), before);
  // Only the INI itself remains, with no temporary file left beside it, and its permissions are
  // unchanged.
  EXPECT_EQ(FilesNamedLikeIt(), 1u);
  EXPECT_EQ(std::filesystem::status(path_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kestrom
