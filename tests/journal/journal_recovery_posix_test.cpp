// The journal's files against the process's rights and the process being killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "journal/payment_journal.h"
#include "journal_fixture.h"

namespace kestrom::test {
namespace {

TEST_F(JournalTest, TheFilesAreReadableByTheirOwnerOnly) {
  // Under umask 022 a plain create would leave the files at 0644, so a mode of 0600 can only come
  // from the journal setting it. The old mask is restored once the block has closed the journal.
  const mode_t old_umask = ::umask(022);
  {
    auto journal = Open();
    ASSERT_TRUE(journal->Create(Payment(1)));
    // WAL mode is what brings the -wal and -shm files into being for the loop below to stat.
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
  // Only the child process writes after the fork; the parent only reads the pipe and never uses
  // this journal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Records operations until it is killed; hands each id on once its result is committed.
    ::close(ids[0]);
    PaymentJournal journal(path_, nullptr);
    for (int64_t sale = 1;; ++sale) {
      const auto created = journal.Create(Payment(sale));
      // An id enters the pipe only after SetResult has returned true, so every id the parent reads
      // was committed before the kill. Any failure exits with status 1, and WIFSIGNALED then fails
      // the test.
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
  // Reading stops at 40 ids while the child is still writing, so SIGKILL lands in the middle of
  // its work.
  while (committed.size() < 40 && ::read(ids[0], &id, sizeof id) == sizeof id) {
    committed.push_back(id);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ids[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
  ASSERT_EQ(committed.size(), 40u);

  // Reopening must recover the killed writer's WAL without taking the file for corrupt.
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
