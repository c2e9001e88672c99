/*
 * Tests TServiceLog, which appends timestamped lines to one file per day under Log/<month
 * name>-<year>/, and the component log path of TDmSitef. SetUp installs a ManualClock through
 * SetClock, fixing Now() at 05/03/2025 14:07:09, so file names and timestamps can be compared
 * exactly; TearDown removes it. The tests cover date rollover, blank text, recovery after a failed
 * write, and concurrent writers.
 */
#include "app/service_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "app/service_test_util.h"
#include "clisitef/tef_log.h"
#include "controller/dm_sitef.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

using test::ManualClock;
using test::ReadWholeFile;

class ServiceLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(clock_); }
  void TearDown() override { SetClock(nullptr); }

  std::shared_ptr<ManualClock> clock_ =
      std::make_shared<ManualClock>(TDateTime::FromParts(2025, 3, 5, 14, 7, 9));
  const test::ScopedTempDir dir_;
  const std::string& folder_ = dir_.path;
};

// `relative` with the platform's path delimiter, as the log paths are built.
std::string Native(std::string relative) {
  // Only the returned file names are built with the platform delimiter; '/' is still used when
  // reading files back.
  std::replace(relative.begin(), relative.end(), '/', kPathDelimiter);
  return relative;
}

TEST_F(ServiceLogTest, FollowsTheDateAcrossMidnightAndMonths) {
  struct Row {
    TDateTime when;
    std::string text;
    std::string file;
    std::string contents;
  };
  // Traced: 23:59:59.999 on 4 March still goes to the 04-03-2025 file, and its milliseconds are
  // not printed. The month folder uses the Portuguese month name and the file name uses
  // dd-mm-yyyy. Accented letters are stored as single bytes, so the file is not UTF-8.
  const Row rows[] = {
      {TDateTime::FromParts(2025, 3, 4, 23, 59, 59, 999), "antes da meia-noite",
       "Log/Março-2025/KestromSiTefService 04-03-2025.log",
       "[04/03/2025 23:59:59] antes da meia-noite\r\n"},
      {TDateTime::FromParts(2025, 3, 5, 0, 0, 0), "depois da meia-noite",
       "Log/Março-2025/KestromSiTefService 05-03-2025.log",
       "[05/03/2025 00:00:00] depois da meia-noite\r\n"},
      {TDateTime::FromParts(2025, 3, 31, 23, 59, 59), "fim do mês",
       "Log/Março-2025/KestromSiTefService 31-03-2025.log",
       "[31/03/2025 23:59:59] fim do m\xeas\r\n"},
      {TDateTime::FromParts(2025, 4, 1, 0, 0, 1), "novo mês",
       "Log/Abril-2025/KestromSiTefService 01-04-2025.log",
       "[01/04/2025 00:00:01] novo m\xeas\r\n"},
  };
  const TServiceLog log(folder_);
  for (const Row& row : rows) {
    clock_->Set(row.when);
    // GravaLog returns 1 when the line was written and 0 when it was not.
    EXPECT_EQ(log.GravaLog(row.text), 1) << row.text;
    EXPECT_EQ(log.FileNameFor(row.when), folder_ + Native(row.file)) << row.text;
  }
  // Files are read only after every write, so each file holds only its own row's line.
  for (const Row& row : rows) {
    EXPECT_EQ(ReadWholeFile(folder_ + row.file), row.contents) << row.file;
  }
}

TEST_F(ServiceLogTest, BlankTextWritesAnEmptyLineAndOtherTextIsKeptAsIs) {
  struct Row {
    std::string text;
    std::string line;
  };
  // Text that is only whitespace, CR LF included, gives a bare line end without a timestamp. Any
  // other text is kept as is after one space, so " x " shows two spaces after the bracket.
  const Row rows[] = {
      {"", "\r\n"},
      {"   ", "\r\n"},
      {"\t \r\n", "\r\n"},
      {" x ", "[05/03/2025 14:07:09]  x \r\n"},
      {"Não pode cancelar", "[05/03/2025 14:07:09] N\xe3o pode cancelar\r\n"},
      {"linha\r\ncom quebra", "[05/03/2025 14:07:09] linha\r\ncom quebra\r\n"},
  };
  for (const Row& row : rows) {
    // A fresh folder for each row, so each file holds only that row's line.
    const test::ScopedTempDir dir;
    const TServiceLog log(dir.path);
    EXPECT_EQ(log.GravaLog(row.text), 1) << "text: '" << row.text << "'";
    EXPECT_EQ(ReadWholeFile(log.FileNameFor(Now())), row.line) << "text: '" << row.text << "'";
  }
}

TEST_F(ServiceLogTest, AFailedWriteReturnsZeroAndTheNextWriteWorks) {
  const TServiceLog log(folder_);
  const std::string file = log.FileNameFor(Now());
  struct Row {
    const char* name;
    std::string blocker;  // a path made a regular file or a folder to stop the write
    bool as_folder;
  };
  // The first row stops the Log folder from being made by putting a regular file there; the second
  // makes the log file's own path a folder, so opening it fails.
  const Row rows[] = {
      {"Log is a regular file", folder_ + "Log", false},
      {"the log file is a folder", file, true},
  };
  for (const Row& row : rows) {
    std::filesystem::remove_all(folder_ + "Log");
    if (row.as_folder) {
      std::filesystem::create_directories(FilePath(row.blocker));
    } else {
      test::WriteWholeFile(row.blocker, "");
    }
    EXPECT_EQ(log.GravaLog("perdida"), 0) << row.name;
    std::filesystem::remove_all(FilePath(row.blocker));
    // Once the blocker is gone, the next write makes the folders again and succeeds: a failure
    // leaves no lasting state in the log.
    EXPECT_EQ(log.GravaLog("gravada"), 1) << row.name;
    EXPECT_EQ(ReadWholeFile(file), "[05/03/2025 14:07:09] gravada\r\n") << row.name;
  }
}

// 8 × 250 = 2000 lines, all with the same timestamp because the clock is fixed.
TEST_F(ServiceLogTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  const TServiceLog log(folder_);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (log.GravaLog("escritor " + std::to_string(t) + " linha " + std::to_string(i)) != 1) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);

  const std::string contents = ReadWholeFile(log.FileNameFor(Now()));
  std::set<std::string> lines;
  size_t count = 0;
  // A line without its CR LF would show a torn write. Counting 2000 lines with every one of the
  // 2000 distinct expected lines present rules out both lost lines and duplicates.
  for (size_t start = 0; start < contents.size();) {
    const size_t end = contents.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << start;
    lines.insert(contents.substr(start, end - start));
    ++count;
    start = end + 2;
  }
  EXPECT_EQ(count, size_t{kThreads * kLines});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      const std::string line =
          "[05/03/2025 14:07:09] escritor " + std::to_string(t) + " linha " + std::to_string(i);
      ASSERT_TRUE(lines.count(line)) << line;
    }
  }
}

TEST_F(ServiceLogTest, ComponentLogPathKeepsTheControllerCreationDate) {
  clock_->Set(TDateTime::FromParts(2025, 3, 31, 23, 59, 59));
  IniFile ini(folder_ + "SvcKestromSiTef.ini");
  // The controller is given the folder, the INI file and a writer that always reports success.
  const TDmSitef controller(folder_, ini, [](const std::string&) { return 1; });
  const std::string expected = folder_ + Native("Log/03-2025/TEF-31-03-2025.log");
  // The component path is Log/MM-yyyy/TEF-dd-MM-yyyy.log, with a numeric month. Its folder already
  // exists once the controller has been built.
  EXPECT_EQ(controller.ComponentLogPath(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "Log/03-2025"));

  clock_->Set(TDateTime::FromParts(2025, 4, 1, 0, 0, 1));
  // A day later, in a new month, the controller still gives the path from when it was created;
  // only PrepareComponentLogPath computes it for the time passed in.
  EXPECT_EQ(controller.ComponentLogPath(), expected);
  EXPECT_EQ(PrepareComponentLogPath(folder_, Now()),
            folder_ + Native("Log/04-2025/TEF-01-04-2025.log"));
}

}  // namespace
}  // namespace kestrom
