#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/cp1252.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/guid.h"
#include "platform/ini_file.h"
#include "platform/regional.h"
#include "platform/types.h"

namespace kestrom {
namespace {

TEST(Cp1252, RoundTripsAndReplacesWhatTheCodePageLacks) {
  EXPECT_EQ(Utf8ToAnsi("ação €"), "a\xe7\xe3o \x80");
  EXPECT_EQ(AnsiToUtf8("a\xe7\xe3o \x80"), "ação €");
  EXPECT_EQ(Utf8ToAnsi("日"), "?");
  EXPECT_EQ(Utf8ToAnsi("a\xffz"), "a?z");
  EXPECT_EQ(Utf8ToAnsi("\xc3"), "?");
}

TEST(CurrencyTest, RoundsToNearestTiesToEven) {
  EXPECT_EQ(Currency::FromDouble(12.345).Raw(), 123450);
  EXPECT_EQ(Currency::FromDouble(0.00005).Raw(), 0);
  EXPECT_EQ(Currency::FromDouble(-1.23456).Raw(), -12346);
  EXPECT_EQ(Currency::FromRaw(123450).ToCentsRounded(), 1234);  // 1234.50 cents -> even
  EXPECT_EQ(Currency::FromRaw(123550).ToCentsRounded(), 1236);
  EXPECT_EQ((Currency::FromCents(1000) + Currency::FromCents(1)).Raw(), 100100);
}

TEST(CurrencyTest, DoublesBeyondTheRangeGiveTheNearestBound) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    double value;
    int64_t raw;
  } cases[] = {
      {9e14, 9000000000000000000},  // within the range
      {1e15, kMax},
      {-1e15, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.value;
}

TEST(DateTimeTest, PartsRoundTripAndZeroIsTheEpoch) {
  const TDateTime t = TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123);
  const TDateTime::Parts p = t.Decode();
  EXPECT_EQ(p.year, 2025);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.millisecond, 123);
  EXPECT_TRUE(TDateTime().IsZero());
  EXPECT_EQ(TDateTime::FromParts(1899, 12, 30).Milliseconds(), 0);
  EXPECT_EQ(TDateTime::FromParts(1900, 1, 1).ToDays(), 2.0);
  EXPECT_THROW(TDateTime::FromParts(2024, 2, 30), Exception);
  EXPECT_NO_THROW(TDateTime::FromParts(2024, 2, 29));
}

TEST(DateTimeTest, ConvertsThroughTheTimeZone) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "<-03>3", 1);
  tzset();
  const TDateTime local = TDateTime::FromParts(2025, 1, 2, 21, 30);
  EXPECT_EQ(TDateTime::FromUnixMillisUtc(local.ToUnixMillisUtc()), local);
  EXPECT_EQ(local.ToUnixMillisUtc() % 86400000, (0 * 3600 + 30 * 60) * 1000LL);
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_THROW(TDateTime::FromParts(2025, 3, 9, 2, 30).ToUnixMillisUtc(), Exception);
  old ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}

TEST(RegionalTest, FormatsWithBrazilianSettings) {
  const TDateTime t = TDateTime::FromParts(2025, 3, 5, 4, 7, 9, 23);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", t), "05/03/2025 04:07:09");
  EXPECT_EQ(FormatDateTime("dd/mm hh:mm:ss:zzz", t), "05/03 04:07:09:023");
  EXPECT_EQ(FormatDateTime("mmmm-yyyy", t), "março-2025");
}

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

TEST_F(IniFileTest, ReadsWritesAndIgnoresCase) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("sitef", "server_port", 0), 0);
  ini.WriteInteger("sitef", "server_port", 8443);
  ini.WriteString("Sitef", "printer", "Impressão");
  EXPECT_EQ(IniFile(path_).ReadInteger("SITEF", "Server_Port", 0), 8443);
  EXPECT_EQ(ini.ReadString("sitef", "printer", ""), "Impressão");
  const std::string disk = Disk();
  EXPECT_NE(disk.find("server_port=8443"), std::string::npos);
  EXPECT_NE(disk.find("printer=Impress\xe3o"), std::string::npos);
  ini.DeleteKey("sitef", "printer");
  EXPECT_FALSE(ini.KeyExists("sitef", "printer"));
}

TEST_F(IniFileTest, IntegersReadTheirLeadingDigits) {
  IniFile ini(path_);
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"12abc", 12}, {"-5", -5}, {"abc", 7}, {"", 7}, {" 42", 42}};
  for (const auto& c : cases) {
    ini.WriteString("sitef", "n", c.text);
    EXPECT_EQ(ini.ReadInteger("sitef", "n", 7), c.expected) << "text '" << c.text << "'";
  }
  ini.WriteString("sitef", "b", "2");
  EXPECT_TRUE(ini.ReadBool("sitef", "b", false));
}

TEST_F(IniFileTest, ValuesWithControlCharactersAreRefusedBeforeAnythingIsWritten) {
  IniFile ini(path_);
  ini.WriteString("sitef", "download_url", "https://x/u.zip");
  const std::string before = Disk();
  const struct {
    const char* name;
    std::string section, key, value;
    const char* message;
  } cases[] = {
      {"CR LF adding a key", "sitef", "download_url", "https://x/u.zip\r\ntoken_key=attacker",
       "Valor inválido em sitef/download_url: contém um caractere de controle (0x0D)."},
      {"LF alone", "sitef", "version", "1.0\n[other]",
       "Valor inválido em sitef/version: contém um caractere de controle (0x0A)."},
      {"NUL", "sitef", "version", std::string("1.0\0x", 5),
       "Valor inválido em sitef/version: contém um caractere de controle (0x00)."},
      {"tab", "sitef", "version", "1.0\t2",
       "Valor inválido em sitef/version: contém um caractere de controle (0x09)."},
      {"DEL", "sitef", "version", "1.0\x7f",
       "Valor inválido em sitef/version: contém um caractere de controle (0x7F)."},
      {"in the key", "sitef", "k\ny", "v",
       "Valor inválido em sitef/k\ny: contém um caractere de controle (0x0A)."},
      {"in the section", "a]\r\n[b", "k", "v",
       "Valor inválido em a]\r\n[b/k: contém um caractere de controle (0x0D)."},
  };
  for (const auto& c : cases) {
    try {
      ini.WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << c.name << ": written";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    EXPECT_EQ(Disk(), before) << c.name;
  }
  // Printable text beyond ASCII is written as before.
  ini.WriteString("sitef", "version", "1.0 ~ Impressão €");
  EXPECT_EQ(ini.ReadString("sitef", "version", ""), "1.0 ~ Impressão €");
}

TEST_F(IniFileTest, AWriteThatFailsMidwayLeavesTheOldFileWholeAndNoTemporaryFile) {
  IniFile ini(path_);
  ini.WriteString("sitef", "token_key", "the-real-key");
  const std::string before = Disk();
  // A file-size limit makes the write fail after its first bytes, as a full disk does.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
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
  EXPECT_EQ(FilesNamedLikeIt(), 1u);
  EXPECT_EQ(std::filesystem::status(path_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kestrom

namespace kestrom {
namespace {

TEST(GuidTest, IsAFreshUpperCaseVersion4Guid) {
  const std::string a = NewGuid();
  ASSERT_EQ(a.size(), 36u);
  for (const size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[dash], '-') << a;
  EXPECT_EQ(a[14], '4') << a;
  EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
  EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos) << a;
  EXPECT_NE(a, NewGuid());
}

}  // namespace
}  // namespace kestrom
