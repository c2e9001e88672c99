// The journal against damaged, unreachable and abandoned files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Runs `sql` on the file at `path` outside the journal; gives the first column of its first row.
std::string RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string first;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** values, char**) {
          auto& text = *static_cast<std::string*>(out);
          if (text.empty() && values[0]) text = values[0];
          return 0;
        },
        &first, nullptr);
  }
  sqlite3_close(db);
  return first;
}

TEST_F(JournalTest, ACorruptFileIsMovedAsideWithItsLogAndAFreshJournalStarts) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const Case cases[] = {
      {"not a database, with a stale write-ahead log",
       [](const std::string& path) {
         WriteFile(path, std::string(8192, 'x'));
         WriteFile(path + "-wal", "stale log");
       }},
      {"a journal whose pages were overwritten",
       [this](const std::string& path) {
         {
           auto journal = Open(path);
           for (int i = 0; i < 200; ++i) journal->Create(Payment(i));
         }
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(2 * 4096);
         const std::string junk(3 * 4096, '\x5a');
         file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "case" + std::to_string(n++) + "/journal.db";
    c.damage(path);
    const std::string damaged = ReadFile(path);
    const std::string damaged_wal = ReadFile(path + "-wal");

    auto journal = Open(path);
    ASSERT_TRUE(journal->available());
    const std::string aside = path + ".corrupt-20260310-120000";
    EXPECT_EQ(ReadFile(aside), damaged) << "kept byte for byte";
    EXPECT_EQ(ReadFile(aside + "-wal"), damaged_wal);
    EXPECT_TRUE(log_.Contains("corrompido movido para " + aside));

    const auto created = journal->Create(Payment(1));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->entry.id, 1) << "a fresh journal";
    EXPECT_EQ(journal->DayList(TDateTime::FromParts(2026, 3, 10)).size(), 1u);
  }

  // Damaged again within the same second: the file set aside earlier is not replaced.
  const std::string path = dir_ + "case0/journal.db";
  const std::string first_aside = ReadFile(path + ".corrupt-20260310-120000");
  WriteFile(path, "damaged again");
  ASSERT_TRUE(Open(path)->available());
  EXPECT_EQ(ReadFile(path + ".corrupt-20260310-120000"), first_aside);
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
         WriteFile(dir_ + "TEF", "a file");
         return path_;
       }},
      {"the file is of a newer version",
       [this] {
         const std::string path = dir_ + "newer.db";
         RunSql(path, "CREATE TABLE operations (id INTEGER); PRAGMA user_version = 99;");
         return path;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(journal->Create(Payment(2)));
  EXPECT_TRUE(log_.Contains("registrar operação: database is locked"));
  EXPECT_EQ(journal->Find(id)->sale_id, 1) << "reads go on";
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_TRUE(journal->SetState(id, JournalState::kDeclined));
  const auto next = journal->Create(Payment(2));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->entry.id, id + 1);
}

TEST_F(JournalTest, TheFilesAreReadableByTheirOwnerOnly) {
  const mode_t old_umask = ::umask(022);
  {
    auto journal = Open();
    ASSERT_TRUE(journal->Create(Payment(1)));
    EXPECT_EQ(RunSql(path_, "PRAGMA journal_mode"), "wal");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(std::string("journal.db") + suffix);
      struct stat st {};
      ASSERT_EQ(::stat((path_ + suffix).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
  ::umask(old_umask);
}

TEST_F(JournalTest, EveryCommittedOperationSurvivesTheProcessBeingKilled) {
  ASSERT_TRUE(Open()->available());  // the schema exists before the child writes
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Records operations until it is killed; hands each id on once its result is committed.
    ::close(ids[0]);
    PaymentJournal journal(path_, nullptr);
    for (int64_t sale = 1;; ++sale) {
      const auto created = journal.Create(Payment(sale));
      if (!created ||
          !journal.SetResult(created->entry.id, JournalState::kConfirmed,
                             "{\"sale\":" + std::to_string(sale) + "}") ||
          ::write(ids[1], &created->entry.id, sizeof(int64_t)) != sizeof(int64_t)) {
        ::_exit(1);
      }
    }
  }
  ::close(ids[1]);
  std::vector<int64_t> committed;
  int64_t id;
  while (committed.size() < 40 && ::read(ids[0], &id, sizeof id) == sizeof id) {
    committed.push_back(id);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ids[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
  ASSERT_EQ(committed.size(), 40u);

  auto journal = Open();
  ASSERT_TRUE(journal->available());
  EXPECT_FALSE(log_.Contains("corrompido"));
  for (int64_t committed_id : committed) {
    const auto e = journal->Find(committed_id);
    ASSERT_TRUE(e) << committed_id;
    EXPECT_EQ(e->state, JournalState::kConfirmed);
    EXPECT_EQ(e->result_json, "{\"sale\":" + std::to_string(e->sale_id) + "}");
  }
}

}  // namespace
}  // namespace kestrom::test
