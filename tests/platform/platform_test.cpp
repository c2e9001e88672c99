/*
 * Checks the platform layer: CP1252 text conversion, fixed-point currency, the TDateTime day
 * count, path helpers, file operations, regional date formatting, the INI file wrapper and GUID
 * generation. Most TESTs stand alone. The FilesTest cases share a per-test scratch folder that
 * SetUp empties and recreates and TearDown removes. The IniFileTest cases get path_ and Disk()
 * from ini_file_fixture.h. Expectations are byte-exact, so the CP1252 form written to disk appears
 * as escape sequences.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/cp1252.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/ini_file.h"
#include "platform/ini_file_fixture.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/types.h"

namespace kestrom {
namespace {

TEST(Cp1252, RoundTripsAndReplacesWhatTheCodePageLacks) {
  EXPECT_EQ(Utf8ToAnsi("ação €"), "a\xe7\xe3o \x80");
  EXPECT_EQ(AnsiToUtf8("a\xe7\xe3o \x80"), "ação €");
  // A character outside the code page becomes a single '?', not one per UTF-8 byte it took.
  EXPECT_EQ(Utf8ToAnsi("日"), "?");
  // A byte that cannot be valid UTF-8 is replaced where it stands, and the letters around it are
  // kept.
  EXPECT_EQ(Utf8ToAnsi("a\xffz"), "a?z");
  // A lead byte cut off at the end of the text also yields one '?'.
  EXPECT_EQ(Utf8ToAnsi("\xc3"), "?");
}

TEST(CurrencyTest, RoundsToNearestTiesToEven) {
  // Raw() holds ten-thousandths, so 12.345 gives 123450 and -1.23456 gives -12346; 0.00005, half
  // of one unit, gives 0.
  EXPECT_EQ(Currency::FromDouble(12.345).Raw(), 123450);
  EXPECT_EQ(Currency::FromDouble(0.00005).Raw(), 0);
  EXPECT_EQ(Currency::FromDouble(-1.23456).Raw(), -12346);
  EXPECT_EQ(Currency::FromRaw(123450).ToCentsRounded(), 1234);  // 1234.50 cents -> even
  // 1235.50 cents rounds up to the even 1236, the other side of ties-to-even.
  EXPECT_EQ(Currency::FromRaw(123550).ToCentsRounded(), 1236);
  // FromCents scales by 100, so 1000 + 1 cents is 1001 cents, or 100100 raw.
  EXPECT_EQ((Currency::FromCents(1000) + Currency::FromCents(1)).Raw(), 100100);
}

TEST(CurrencyTest, DoublesBeyondTheRangeGiveTheNearestBound) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // 9e14 times 10000 is 9e18, still below the int64 maximum of about 9.22e18; 1e15 would give
  // 1e19, so it clamps, and NaN gives 0.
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
  // FromParts takes year, month and day, then optional hour, minute, second and millisecond;
  // Decode must give each of them back.
  const TDateTime t = TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123);
  const TDateTime::Parts p = t.Decode();
  EXPECT_EQ(p.year, 2025);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.millisecond, 123);
  EXPECT_TRUE(TDateTime().IsZero());
  // Zero is 30 December 1899, so 1 January 1900 is two days later and ToDays returns 2.0.
  EXPECT_EQ(TDateTime::FromParts(1899, 12, 30).Milliseconds(), 0);
  EXPECT_EQ(TDateTime::FromParts(1900, 1, 1).ToDays(), 2.0);
  // An impossible date throws Exception instead of rolling over; 2024 is a leap year, so its 29
  // February is accepted.
  EXPECT_THROW(TDateTime::FromParts(2024, 2, 30), Exception);
  EXPECT_NO_THROW(TDateTime::FromParts(2024, 2, 29));
}

TEST(DateTimeTest, LocalTimeRoundTripsThroughUtcAndNowIsTheSystemClock) {
  // Dates in January, July and the last millisecond of a year check the local-to-UTC conversion in
  // different seasons; milliseconds must survive the round trip.
  for (const TDateTime local :
       {TDateTime::FromParts(2025, 1, 2, 21, 30, 0, 250), TDateTime::FromParts(2025, 7, 15, 3, 0),
        TDateTime::FromParts(1999, 12, 31, 23, 59, 59, 999)}) {
    EXPECT_EQ(TDateTime::FromUnixMillisUtc(local.ToUnixMillisUtc()), local) << local.Milliseconds();
  }
  const int64_t system_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  // The 2000 ms tolerance covers the gap between the two clock reads.
  EXPECT_NEAR(static_cast<double>(Now().ToUnixMillisUtc()), static_cast<double>(system_ms), 2000);
}

TEST(PathsTest, DelimitersFollowThePlatform) {
  // Building every expectation from kPathDelimiter keeps the test the same on Windows and POSIX.
  const std::string d(1, kPathDelimiter);
  // An empty path stays empty; it does not become a lone delimiter.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a" + d);
  EXPECT_EQ(IncludeTrailingPathDelimiter("a" + d), "a" + d);
  EXPECT_EQ(ExtractFilePath("a" + d + "b" + d + "c.log"), "a" + d + "b" + d);
  EXPECT_EQ(ExtractFilePath("c.log"), "");
  // The configuration file is named after the program, on Windows in place of its ".exe".
  EXPECT_EQ(ChangeFileExt("a.b" + d + "Svc.exe", ".ini"), "a.b" + d + "Svc.ini");
  // Without an extension the new one is appended, and the dot in the folder "a.b" is not taken for
  // one.
  EXPECT_EQ(ChangeFileExt("a.b" + d + "Svc", ".ini"), "a.b" + d + "Svc.ini");
  // Only the last extension is replaced.
  EXPECT_EQ(ChangeFileExt("Svc.x.exe", ".ini"), "Svc.x.ini");
  EXPECT_EQ(TempDir().back(), kPathDelimiter);
  EXPECT_TRUE(DirectoryExists(TempDir()));
  EXPECT_EQ(ExecutableDir().back(), kPathDelimiter);
  EXPECT_TRUE(FileExists(ExecutablePath())) << ExecutablePath();
  // FileExists is false for a folder.
  EXPECT_FALSE(FileExists(ExecutableDir()));
}

// A folder of the test's own, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // Named after the running test, so no two cases share a folder; the trailing delimiter lets
  // tests append names directly.
  std::string dir_ = ::testing::TempDir() + "files_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                     kPathDelimiter;
  void SetUp() override {
    // Clears anything a run that never reached TearDown left behind, before the folder is created
    // anew.
    std::filesystem::remove_all(FilePath(dir_));
    ASSERT_TRUE(ForceDirectories(dir_));
  }
  void TearDown() override { std::filesystem::remove_all(FilePath(dir_)); }

  // A failed read fails the test but still returns content, so the caller's comparison reports
  // too.
  std::string Read(const std::string& path) const {
    std::string content;
    EXPECT_TRUE(ReadWholeFile(path, content).ok()) << path;
    return content;
  }
  // Lists names through std::filesystem, apart from the code under test, and turns each back into
  // UTF-8 text with PathText.
  std::vector<std::string> Listing(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FilePath(folder))) {
      names.push_back(PathText(entry.path().filename()));
    }
    return names;
  }
};

TEST_F(FilesTest, NamesBeyondAsciiAreRightOnDisk) {
  // Non-ASCII folder and file names check that UTF-8 names reach the filesystem as the same
  // characters.
  const std::string folder = dir_ + "Log" + kPathDelimiter + "Março-2025" + kPathDelimiter;
  ASSERT_TRUE(ForceDirectories(folder));
  EXPECT_TRUE(DirectoryExists(folder));
  const std::string file = folder + "Serviço 05-03-2025.log";
  // The second append must add to the file, not replace it.
  ASSERT_TRUE(AppendToFile(file, "a\r\n").ok());
  ASSERT_TRUE(AppendToFile(file, "b\r\n").ok());
  EXPECT_EQ(Read(file), "a\r\nb\r\n");
  EXPECT_TRUE(FileExists(file));
  // Opening through std::ifstream and FilePath shows the name on disk is the one the standard
  // library resolves.
  EXPECT_TRUE(std::ifstream(FilePath(file)).is_open());
  EXPECT_EQ(Listing(dir_ + "Log"), std::vector<std::string>{"Março-2025"});
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"Serviço 05-03-2025.log"});
}

TEST_F(FilesTest, SaysWhetherANameWasMissingOrTaken) {
  using Status = FileResult::Status;
  const std::string a = dir_ + "a.txt";
  const std::string b = dir_ + "b.txt";
  std::string content;
  // Each operation on a missing name reports kNotFound, which is separate from other failures.
  EXPECT_EQ(ReadWholeFile(a, content).status, Status::kNotFound);
  EXPECT_EQ(RemoveFile(a).status, Status::kNotFound);
  EXPECT_EQ(RenameFile(a, b).status, Status::kNotFound);
  // FileContent is a callable handed a writer; this one writes the given bytes once.
  const auto text = [](std::string_view bytes) -> FileContent {
    return [bytes](const auto& write) { write(bytes); };
  };
  ASSERT_TRUE(CreateNewFile(a, text("first")).ok());
  // CreateNewFile refuses an existing name with kExists and an error text, and the first content
  // stays.
  const FileResult again = CreateNewFile(a, text("second"));
  EXPECT_EQ(again.status, Status::kExists);
  EXPECT_FALSE(again.error.empty());
  EXPECT_EQ(Read(a), "first");
  ASSERT_TRUE(CreateNewFile(b, text("other")).ok());
  // RenameFile replaces a target that already exists.
  ASSERT_TRUE(RenameFile(a, b).ok());
  EXPECT_EQ(Read(b), "first");
  EXPECT_FALSE(FileExists(a));
  EXPECT_TRUE(MakeFolder(dir_ + "f").ok());
  EXPECT_EQ(MakeFolder(dir_ + "f").status, Status::kExists);
  // A name a file holds is no folder.
  EXPECT_EQ(MakeFolder(b).status, Status::kOpenFailed);
  std::string error;
  // ForceDirectories fails where a file sits on the path and fills the optional error text.
  EXPECT_FALSE(ForceDirectories(b + kPathDelimiter + "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(RemoveFile(b).ok());
  EXPECT_FALSE(ReadWholeFile(dir_ + "f", content).ok());  // a folder is not read as a file
}

TEST_F(FilesTest, ACrashSafeWriteReplacesTheFileWholeAndLeavesNothingBeside) {
  const std::string path = dir_ + "Pendência.txt";
  WriteFileCrashSafe(path, "old", true);
  // Length 11 keeps the embedded NUL, so a write cut short at it would fail the comparison.
  WriteFileCrashSafe(path, std::string("new\0content", 11), true);
  EXPECT_EQ(Read(path), std::string("new\0content", 11));
  // Empty content still leaves an existing, empty file.
  WriteFileCrashSafe(path, "", false);
  EXPECT_EQ(Read(path), "");
  // Only the target remains, so no temporary copy survives a write.
  EXPECT_EQ(Listing(dir_).size(), 1u);
  try {
    // A missing parent folder throws Exception with the path in its message, and again nothing is
    // left beside it.
    WriteFileCrashSafe(dir_ + "missing" + kPathDelimiter + "x.txt", "y", true);
    ADD_FAILURE() << "written";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Listing(dir_).size(), 1u);
}

// 'mm' after 'hh' means minutes, as 'nn' does, 'zzz' is milliseconds padded to three digits, and
// 'mmmm' gives the Portuguese month name.
TEST(RegionalTest, FormatsWithBrazilianSettings) {
  const TDateTime t = TDateTime::FromParts(2025, 3, 5, 4, 7, 9, 23);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", t), "05/03/2025 04:07:09");
  EXPECT_EQ(FormatDateTime("dd/mm hh:mm:ss:zzz", t), "05/03 04:07:09:023");
  EXPECT_EQ(FormatDateTime("mmmm-yyyy", t), "março-2025");
}

// Section and key names match regardless of case, and values reach the disk in CP1252.
TEST_F(IniFileTest, ReadsWritesAndIgnoresCase) {
  IniFile ini(path_);
  // A key that is absent returns the default.
  EXPECT_EQ(ini.ReadInteger("sitef", "server_port", 0), 0);
  ini.WriteInteger("sitef", "server_port", 8443);
  ini.WriteString("Sitef", "printer", "Impressão");
  // A new IniFile on the same path shows the value was written to disk, not only cached.
  EXPECT_EQ(IniFile(path_).ReadInteger("SITEF", "Server_Port", 0), 8443);
  EXPECT_EQ(ini.ReadString("sitef", "printer", ""), "Impressão");
  const std::string disk = Disk();
  EXPECT_NE(disk.find("server_port=8443"), std::string::npos);
  EXPECT_NE(disk.find("printer=Impress\xe3o"), std::string::npos);
  ini.DeleteKey("sitef", "printer");
  EXPECT_FALSE(ini.KeyExists("sitef", "printer"));
  EXPECT_TRUE(ini.KeyExists("Sitef", "SERVER_PORT"));
  // Deleting a key that is already gone must not throw.
  ini.DeleteKey("sitef", "printer");
  // What the code page lacks is kept as "?", as it is on disk.
  ini.WriteString("sitef", "nome", "日本 ç");
  EXPECT_EQ(ini.ReadString("sitef", "nome", ""), "?? ç");
  EXPECT_NE(Disk().find("nome=?? \xe7"), std::string::npos);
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
  // A stored 2 reads as true, not only 1.
  EXPECT_TRUE(ini.ReadBool("sitef", "b", false));
}

// A control byte in a value, key or section must throw before anything is written, so Disk() must
// still match the copy taken after the one valid write.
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
      // The message names section/key and the first control byte found, in hex.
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

}  // namespace
}  // namespace kestrom

namespace kestrom {
namespace {

// Checks the text layout: 36 characters, dashes at 8, 13, 18 and 23, version digit 4 at 14, a
// variant digit of 8, 9, A or B at 19, upper-case hex only.
TEST(GuidTest, IsAFreshUpperCaseVersion4Guid) {
  const std::string a = NewGuid();
  ASSERT_EQ(a.size(), 36u);
  for (const size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[dash], '-') << a;
  EXPECT_EQ(a[14], '4') << a;
  EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
  EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos) << a;
  // Two calls must not return the same value.
  EXPECT_NE(a, NewGuid());
}

}  // namespace
}  // namespace kestrom
