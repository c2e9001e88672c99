// The journal against damaged, unreachable and abandoned files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "journal/payment_journal.h"
#include "journal_fixture.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a -wal that does not exist compares
// equal to an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Parent folders are made first, so damage can be written before any journal has created its
// folder.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST_F(JournalTest, ACorruptFileIsMovedAsideWithItsLogAndAFreshJournalStarts) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const Case cases[] = {
      {"not a database, with a stale write-ahead log",
       [](const std::string& path) {
         // 8192 bytes of one letter cannot carry SQLite's file header, so this file is not a
         // database at all.
         WriteFile(path, std::string(8192, 'x'));
         WriteFile(path + "-wal", "stale log");
       }},
      {"a journal whose pages were overwritten",
       [this](const std::string& path) {
         {
           auto journal = Open(path);
           // Two hundred rows make the file long enough for the overwritten bytes to fall inside
           // written data.
           for (int i = 0; i < 200; ++i) journal->Create(Payment(i));
         }
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites 12288 bytes starting at offset 8192, leaving the file's first bytes as they
         // were.
         file.seekp(2 * 4096);
         const std::string junk(3 * 4096, '\x5a');
         file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, case0 and then case1, so the files one case sets aside can
    // never meet another's.
    const std::string path = dir_ + "case" + std::to_string(n++) + "/journal.db";
    c.damage(path);
    // The damaged bytes are read before opening, because opening moves the file away.
    const std::string damaged = ReadFile(path);
    const std::string damaged_wal = ReadFile(path + "-wal");

    auto journal = Open(path);
    ASSERT_TRUE(journal->available());
    // The suffix is the clock's local time at kStart under the fixture's time zone, written as
    // YYYYMMDD-HHMMSS.
    const std::string aside = path + ".corrupt-20260310-120000";
    EXPECT_EQ(ReadFile(aside), damaged) << "kept byte for byte";
    EXPECT_EQ(ReadFile(aside + "-wal"), damaged_wal);
    EXPECT_TRUE(log_.Contains("corrompido movido para " + aside));

    const auto created = journal->Create(Payment(1));
    ASSERT_TRUE(created);
    // Id 1 shows that the new file holds none of the 200 rows of the damaged one.
    EXPECT_EQ(created->entry.id, 1) << "a fresh journal";
    EXPECT_EQ(journal->DayList(TDateTime::FromParts(2026, 3, 10)).size(), 1u);
  }

  // Damaged again within the same second: the file set aside earlier is not replaced.
  const std::string path = dir_ + "case0/journal.db";
  const std::string first_aside = ReadFile(path + ".corrupt-20260310-120000");
  WriteFile(path, "damaged again");
  ASSERT_TRUE(Open(path)->available());
  EXPECT_EQ(ReadFile(path + ".corrupt-20260310-120000"), first_aside);
  // The clock has not moved, so both moves want the same name; the second one gets "-2" appended
  // instead of overwriting the first.
  EXPECT_EQ(ReadFile(path + ".corrupt-20260310-120000-2"), "damaged again");
}

TEST_F(JournalTest, AJournalThatCannotBeOpenedIsUnavailableAndEveryCallDoesNothing) {
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // gives the path to open
  };
  const Case cases[] = {
      {"the path is a folder",
       [this] {
         fs::create_directories(path_);
         return path_;
       }},
      {"the folder is a file",
       [this] {
         // A file named TEF stands where the journal's folder must go, so that folder cannot be
         // created.
         WriteFile(dir_ + "TEF", "a file");
         return path_;
       }},
      {"the file is of a newer version",
       [this] {
         const std::string path = dir_ + "newer.db";
         // RunSql creates the file here, marked with a schema version the case treats as newer
         // than the journal's. The check after the loop shows the journal neither upgrades nor
         // moves it.
         RunSql(path, "CREATE TABLE operations (id INTEGER); PRAGMA user_version = 99;");
         return path;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so a folder or file left by the previous case cannot
    // change what the next one meets.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = c.prepare();
    {
      auto journal = Open(path);
      EXPECT_FALSE(journal->available());
      EXPECT_TRUE(log_.Contains("indisponível (" + path + ")"));
      EXPECT_FALSE(journal->Create(Payment(1)));
      EXPECT_FALSE(journal->SetState(1, JournalState::kConfirmed));
      EXPECT_FALSE(journal->SetResult(1, JournalState::kConfirmed, "{}"));
      EXPECT_FALSE(journal->SchedulePost(1, 30));
      EXPECT_FALSE(journal->MarkPostPending(1, "x", 30));
      EXPECT_FALSE(journal->MarkPostDelivered(1));
      EXPECT_FALSE(journal->Find(1));
      EXPECT_FALSE(journal->FindByIdempotencyKey("k"));
      EXPECT_FALSE(journal->LatestBySaleId(12, 1));
      EXPECT_TRUE(journal->DueOutbox(10).empty());
      EXPECT_FALSE(journal->NextOutboxAttempt());
      EXPECT_TRUE(journal->DayList(TDateTime::FromParts(2026, 3, 10)).empty());
      EXPECT_FALSE(journal->Prune());
    }
    // An unavailable journal must not take an unreachable file for a corrupt one and set it aside.
    for (const auto& file : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(file.path().string().find(".corrupt-"), std::string::npos) << "nothing moved";
    }
  }
  EXPECT_EQ(RunSql(dir_ + "newer.db", "PRAGMA user_version"), "99") << "left as it was";
}

TEST_F(JournalTest, AWriteThatFailsIsLoggedAndReportedAndTheJournalStaysUsable) {
  auto journal = Open();
  const int64_t id = journal->Create(Payment(1))->entry.id;
  // Another program holds the write lock longer than the journal waits for it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // BEGIN EXCLUSIVE takes the write lock at once and holds it until ROLLBACK, so the journal's
  // insert gives up with "database is locked".
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(journal->Create(Payment(2)));
  EXPECT_TRUE(log_.Contains("registrar operação: database is locked"));
  // In WAL mode a write lock does not block readers, so Find still works while the lock is held.
  EXPECT_EQ(journal->Find(id)->sale_id, 1) << "reads go on";
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_TRUE(journal->SetState(id, JournalState::kDeclined));
  const auto next = journal->Create(Payment(2));
  ASSERT_TRUE(next);
  // The next id is id + 1, so the insert that failed used up no id.
  EXPECT_EQ(next->entry.id, id + 1);
}

}  // namespace
}  // namespace kestrom::test
