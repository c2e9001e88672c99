// The payment journal: a durable record of every operation the service runs with the library,
// kept in one SQLite file so that no payment outcome is lost to a crash of the service or of the
// machine, and the backend outbox that the same rows carry.
//
// Durability: the file runs in WAL mode with synchronous=FULL; every change is one transaction,
// committed (synced to disk) before the call returns, so a change a call reported done survives
// a crash or a power loss.
// Failure model: the journal never blocks a payment. A file that cannot be opened leaves the
// journal unavailable (logged once): every call then does nothing and gives "nothing" (false, no
// value, an empty list). A corrupt file is moved aside, never deleted, and a new one is started.
// A change that fails is logged and reported to the caller; the journal stays usable.
// Threads: any thread may call any method (the component thread records operations and answers
// look-ups, the outbox worker reads due posts and records their outcome, start-up prunes).
// `mu_` guards the one database connection; each call holds it for its whole transaction. The
// owner destroys the journal after every thread that calls it has stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "platform/datetime.h"
#include "platform/thread_annotations.h"

struct sqlite3;

namespace kestrom {

class PaymentJournal {
 public:
  // Receives each log line (UTF-8). Called on the thread of the call that logs, with the
  // journal's lock held, so it must not call the journal; should not throw (what it throws
  // reaches the caller). May be empty.
  using LogFunction = std::function<void(const std::string&)>;
  // The current time as milliseconds since 1970-01-01 UTC. Must be thread-safe.
  using WallClock = std::function<int64_t()>;

  // How long kept rows stay by default, in days.
  static constexpr int kDefaultKeepDays = 90;
  // The longest wait between two posts of the same result, in seconds.
  static constexpr int kMaxRetryWaitSeconds = 600;

  // The system's clock.
  static int64_t SystemNow();

  // Opens the journal file at `path` (normally TEF/journal.db), creating it (readable and
  // writable by its owner only) and its folder when missing, and brings its schema up to date.
  // A corrupt file is moved to `path` + ".corrupt-yyyymmdd-hhnnss" (local time; "-2", "-3", ...
  // added when taken), its -wal, -shm and -journal files to that name and their suffix, and a
  // new one is created. When the file cannot be opened the journal is unavailable. Throws
  // nothing of its own.
  PaymentJournal(std::string path, LogFunction log, WallClock clock = &SystemNow);
  ~PaymentJournal();
  PaymentJournal(const PaymentJournal&) = delete;
  PaymentJournal& operator=(const PaymentJournal&) = delete;

  // False when the file could not be opened: every other call then does nothing.
  bool available() const { return available_; }
  const std::string& path() const { return path_; }

  // Records a new operation in state kStarted with no backend post owed. When its idempotency
  // key is already held by an operation, nothing is written and that operation is given with
  // `existed` set. Nothing when the journal is unavailable or the write failed.
  struct Created {
    JournalEntry entry;
    bool existed = false;
  };
  std::optional<Created> Create(const NewOperation& operation);

  // Each changes the operation `id` and its update time. True once the change is committed;
  // false (logged) when there is no such operation, the write failed or the journal is
  // unavailable.
  bool SetState(int64_t id, JournalState state);
  bool SetFiscalDocument(int64_t id, const FiscalDocument& fiscal);
  bool SetNsu(int64_t id, std::string_view nsu);
  // The result message as sent to the client, with the state it reports, in one change.
  bool SetResult(int64_t id, JournalState state, std::string_view result_json);

  // Backend post. Every post that was made counts in `post_attempts`.
  // Owes the post and makes it due after `first_wait_seconds` (at least 1), without counting an
  // attempt: recorded before the caller's own first post, so that a crash before that post leaves
  // it owed and the outbox does not race the caller for it.
  bool SchedulePost(int64_t id, int first_wait_seconds);
  // A post that failed and will be tried again: one attempt more; due again after
  // `retry_seconds` (at least 1) for the first attempt, a wait doubling with each attempt after
  // it, never longer than kMaxRetryWaitSeconds.
  bool MarkPostPending(int64_t id, std::string_view error, int retry_seconds);
  // A post the backend accepted: one attempt more, nothing owed.
  bool MarkPostDelivered(int64_t id);
  // A post the backend refused for good: one attempt more, never tried again.
  bool MarkPostFailed(int64_t id, std::string_view error);

  // Look-ups; nothing (or an empty list) when there is no match, the read failed or the journal
  // is unavailable.
  std::optional<JournalEntry> Find(int64_t id);
  std::optional<JournalEntry> FindByIdempotencyKey(std::string_view key);
  // The latest operation of that company's sale.
  std::optional<JournalEntry> LatestBySaleId(int64_t company_id, int64_t sale_id);
  // The latest operation still in kStarted or kApproved: the one a crash or a lost connection
  // left without an outcome (one operation runs at a time).
  std::optional<JournalEntry> LatestUnfinished();
  // Owed posts that are due (next attempt at or before now), the earliest first, at most `limit`.
  std::vector<JournalEntry> DueOutbox(size_t limit);
  // When the earliest owed post is due; nothing when no post is owed.
  std::optional<int64_t> NextOutboxAttempt();
  // The operations created on the local date of `day` (its time is ignored), oldest first.
  std::vector<JournalEntry> DayList(TDateTime day);

  // Deletes the operations created more than `keep_days` days ago, except those whose backend
  // post is still owed; `keep_days` below 1 is taken as 1. Gives how many were deleted; nothing
  // when it failed or the journal is unavailable.
  std::optional<int> Prune(int keep_days = kDefaultKeepDays);

 private:
  class Statement;

  enum class OpenResult { kOpen, kCorrupt, kFailed };
  // Opens and checks the file and brings its schema up to date; logs any failure and leaves the
  // connection closed unless it gives kOpen.
  OpenResult Open() KESTROM_REQUIRES(mu_);
  // Closes the connection after a failed step of Open(); kCorrupt when that step found the file
  // corrupt.
  OpenResult Abandon() KESTROM_REQUIRES(mu_);
  // Moves the closed, corrupt file and its companions aside; false (logged) when it could not.
  bool MoveAside() KESTROM_REQUIRES(mu_);
  // Opens the connection with the SQLite open `flags`; false when it failed (the connection then
  // holds the error until Close(), which the caller calls either way).
  bool Connect(int flags) KESTROM_REQUIRES(mu_);
  void Close() KESTROM_REQUIRES(mu_);
  // Runs `sql` (one or more statements without results); false (logged as `what`) on failure.
  bool Execute(const char* sql, const std::string& what) KESTROM_REQUIRES(mu_);
  // Runs the prepared update of one operation in its own transaction; false unless exactly one
  // row changed and the change committed.
  bool UpdateOne(Statement& update, int64_t id, std::string_view what) KESTROM_REQUIRES(mu_);
  std::optional<JournalEntry> SelectOne(Statement& select, std::string_view what)
      KESTROM_REQUIRES(mu_);
  std::vector<JournalEntry> SelectAll(Statement& select, std::string_view what)
      KESTROM_REQUIRES(mu_);
  // Logs `what` with the connection's last error.
  void LogFailure(const std::string& what) KESTROM_REQUIRES(mu_);
  void Log(const std::string& line) const;

  // Constant after construction.
  const std::string path_;
  const LogFunction log_;
  const WallClock clock_;
  bool available_ = false;  // written by the constructor only

  Mutex mu_;
  sqlite3* db_ KESTROM_GUARDED_BY(mu_) = nullptr;
};

}  // namespace kestrom
