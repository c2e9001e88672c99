/*
 * Keeps the payment journal in an SQLite file and serves it to many threads through one connection
 * guarded by mu_. The constructor checks the file read-only first; a corrupt file and its side
 * files are moved aside and a fresh file is opened once. It then switches to WAL and full sync and
 * applies any missing schema steps. If that fails, db_ stays null and every public method returns
 * nothing, false or an empty list without touching the database. Each method builds a Statement,
 * binds its parameters in order and steps it; UpdateOne, SelectOne and SelectAll turn the result
 * into a return value and a log line.
 */
#include "journal/payment_journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/files.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "platform/types.h"

namespace kestrom {
namespace {

constexpr char kLogPrefix[] = "Diário de pagamentos: ";
// How long a call waits for a lock held by another connection to the file (a support tool, say)
// before it fails: short, since a payment may be waiting on the call.
constexpr int kBusyTimeoutMs = 2000;

// Each step brings the schema from version i to version i + 1 (PRAGMA user_version). Steps are
// only ever appended, so that every older file can be brought up to date.
//
// Amounts are whole ten-thousandths of a real, the service's own money unit: exact, summable in
// SQL, and holding every amount a request can carry without rounding it. Times are milliseconds
// since 1970-01-01 UTC; `local_date` is the creation's local date (yyyy-mm-dd) for the day list.
constexpr const char* kSchemaSteps[] = {
    R"sql(
CREATE TABLE operations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_uuid TEXT NOT NULL,
  sale_id INTEGER NOT NULL,
  company_id INTEGER NOT NULL,
  callback_url TEXT NOT NULL,
  operation TEXT NOT NULL
    CHECK (operation IN ('transaction', 'cancellation', 'reprint', 'administrative')),
  function_code INTEGER NOT NULL,
  value_ten_thousandths INTEGER NOT NULL,
  idempotency_key TEXT UNIQUE,
  fiscal_document TEXT NOT NULL DEFAULT '',
  fiscal_date TEXT NOT NULL DEFAULT '',
  fiscal_time TEXT NOT NULL DEFAULT '',
  nsu TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL CHECK (state IN
    ('started', 'approved', 'confirmed', 'undone', 'declined', 'cancelled', 'failed')),
  result_json TEXT,
  post_key TEXT NOT NULL,
  post_state TEXT NOT NULL DEFAULT 'none'
    CHECK (post_state IN ('none', 'pending', 'delivered', 'failed_permanent')),
  post_attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER,
  last_post_error TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  local_date TEXT NOT NULL
);
CREATE INDEX operations_by_sale ON operations (company_id, sale_id);
CREATE INDEX operations_by_day ON operations (local_date);
CREATE INDEX operations_by_creation ON operations (created_at);
CREATE INDEX operations_outbox ON operations (next_attempt_at) WHERE post_state = 'pending';
)sql",
};
// A file whose user_version equals this needs no step, and a new file (version 0) runs every step.
constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps));

// The columns every look-up reads, in the order ReadEntry takes them.
constexpr char kColumns[] =
    "id, session_uuid, sale_id, company_id, callback_url, operation, function_code, "
    "value_ten_thousandths, idempotency_key, fiscal_document, fiscal_date, fiscal_time, nsu, "
    "state, result_json, post_key, post_state, post_attempts, next_attempt_at, "
    "last_post_error, created_at, updated_at";

// `condition` adds WHERE, ORDER BY and LIMIT; ReadEntry depends on the column order in kColumns.
std::string SelectSql(std::string_view condition) {
  return std::string("SELECT ") + kColumns + " FROM operations " + std::string(condition);
}

bool IsCorruption(int code) {
  // Connect turns on extended result codes, whose low byte is the primary code, so the extended
  // variants of both codes match too.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The value of `Enum` (whose values run from 0 to `last`) that Name() calls `text`. The schema
// admits only those names; anything else reads as the first value.
template <typename Enum>
Enum FromName(std::string_view text, Enum last) {
  // `last` bounds the search, so it must be the enum's highest value; ReadEntry passes
  // kAdministrative, kFailed and kFailedPermanent.
  for (int i = 0; i <= static_cast<int>(last); ++i) {
    if (Name(static_cast<Enum>(i)) == text) return static_cast<Enum>(i);
  }
  return static_cast<Enum>(0);
}

std::string TwoDigits(int value) {
  // For 0 to 99: 7 gives "07".
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// yyyy-mm-dd of the local date of `day`.
std::string LocalDateText(TDateTime day) {
  const TDateTime::Parts p = day.Decode();
  return std::to_string(p.year) + "-" + TwoDigits(p.month) + "-" + TwoDigits(p.day);
}

// yyyymmdd-hhnnss of the local time of `unix_ms`.
std::string LocalStamp(int64_t unix_ms) {
  const TDateTime::Parts p = TDateTime::FromUnixMillisUtc(unix_ms).Decode();
  return std::to_string(p.year) + TwoDigits(p.month) + TwoDigits(p.day) + "-" + TwoDigits(p.hour) +
         TwoDigits(p.minute) + TwoDigits(p.second);
}

std::string Quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

}  // namespace

// One prepared statement; parameters are bound in order (?1, ?2, ...). Finalised on destruction.
class PaymentJournal::Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    // A failed preparation is kept in rc_ and reported by Step, so callers can chain binds without
    // checking each one.
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  // sqlite3_finalize accepts a null statement, which is what a failed preparation leaves.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int64_t value) {
    // SQLite numbers parameters from 1, hence the pre-increment: the nth Bind fills ?n.
    Check(sqlite3_bind_int64(stmt_, ++bound_, value));
    return *this;
  }
  // Always text, never NULL: an empty view may have no data pointer, which SQLite takes as NULL.
  Statement& Bind(std::string_view text) {
    Check(sqlite3_bind_text(stmt_, ++bound_, text.empty() ? "" : text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // NULL when `text` is absent.
  Statement& BindNullable(const std::optional<std::string>& text) {
    if (text) return Bind(std::string_view(*text));
    Check(sqlite3_bind_null(stmt_, ++bound_));
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE, or the error of the preparation, a binding or the step.
  int Step() { return rc_ == SQLITE_OK ? sqlite3_step(stmt_) : rc_; }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    // The text pointer is fetched before the byte count, the order SQLite requires; a NULL column
    // gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }

  JournalEntry ReadEntry() const {
    JournalEntry e;
    // Indexes follow kColumns, so a column added there must be read here at the same position.
    e.id = Int(0);
    e.session_uuid = Text(1);
    e.sale_id = Int(2);
    e.company_id = Int(3);
    e.callback_url = Text(4);
    e.operation = FromName(Text(5), JournalOperation::kAdministrative);
    e.function_code = static_cast<int32_t>(Int(6));
    e.value = Currency::FromRaw(Int(7));
    if (!IsNull(8)) e.idempotency_key = Text(8);
    e.fiscal = {Text(9), Text(10), Text(11)};
    e.nsu = Text(12);
    e.state = FromName(Text(13), JournalState::kFailed);
    if (!IsNull(14)) e.result_json = Text(14);
    e.post_key = Text(15);
    e.post_state = FromName(Text(16), BackendPostState::kFailedPermanent);
    e.post_attempts = static_cast<int32_t>(Int(17));
    if (!IsNull(18)) e.next_attempt_unix_ms = Int(18);
    e.last_post_error = Text(19);
    e.created_unix_ms = Int(20);
    e.updated_unix_ms = Int(21);
    return e;
  }

 private:
  void Check(int rc) {
    // Only the first error is kept; later calls cannot hide it.
    if (rc_ == SQLITE_OK) rc_ = rc;
  }

  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
  int bound_ = 0;
};

int64_t PaymentJournal::SystemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

PaymentJournal::PaymentJournal(std::string path, LogFunction log, WallClock clock)
    : path_(std::move(path)), log_(std::move(log)), clock_(std::move(clock)) {
  MutexLock lock(mu_);
  OpenResult result = Open();
  // A corrupt file gets one retry after it is moved aside. A second failure, or a failed move,
  // leaves the journal unavailable for the object's whole life.
  if (result == OpenResult::kCorrupt && MoveAside()) result = Open();
  available_ = result == OpenResult::kOpen;
  if (!available_) {
    // Close leaves db_ null, the unavailable state every public method checks.
    Close();
    Log(std::string(kLogPrefix) + "indisponível (" + path_ +
        "); os pagamentos seguem sem registro.");
  }
}

PaymentJournal::~PaymentJournal() {
  // Waits for any call in progress before closing the connection.
  MutexLock lock(mu_);
  Close();
}

PaymentJournal::OpenResult PaymentJournal::Open() {
  const std::string folder = ExtractFilePath(path_);
  std::string error;
  // The folder is made only when its path is longer than one character.
  if (folder.size() > 1 && !ForceDirectories(folder, &error)) {
    Log(kLogPrefix + ("criar a pasta de " + path_) + ": " + error);
    return OpenResult::kFailed;
  }
  // Created here rather than by SQLite so that it is the owner's only, whatever the umask;
  // SQLite gives its -wal and -shm files the mode of the database file.
  const FileResult created = AppendToFile(path_, "");
  if (!created.ok()) {
    Log(kLogPrefix + ("abrir " + path_) + ": " + created.error);
    return OpenResult::kFailed;
  }

  // The check reads the file without changing it (a writable connection would fold its
  // write-ahead log into it or drop the log when closing), so that a corrupt file is moved aside
  // as it was found. A file the check cannot read for another reason is left to the writable
  // connection, which reports it.
  std::string problem;
  // If this connection cannot be opened, `problem` stays empty and the writable connection below
  // reports the cause.
  if (Connect(SQLITE_OPEN_READONLY)) {
    // "ok" alone, or up to that many lines that say what is wrong.
    Statement check(db_, "PRAGMA integrity_check(4)");
    int rc;
    // Stops at an "ok" row; any other rows are collected, separated by spaces.
    while ((rc = check.Step()) == SQLITE_ROW && check.Text(0) != "ok") {
      problem.append(problem.empty() ? "" : " ").append(check.Text(0));
    }
    // An error from the step itself counts only when it is corruption, such as a file that is not
    // a database at all.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && IsCorruption(sqlite3_extended_errcode(db_))) {
      problem += (problem.empty() ? "" : " ") + std::string(sqlite3_errmsg(db_));
    }
  }
  // Close also releases a handle that sqlite3_open_v2 can leave after a failed open.
  Close();
  if (!problem.empty()) {
    // The check's text may hold newlines; replacing them keeps the log entry on one line.
    std::replace(problem.begin(), problem.end(), '\n', ' ');
    Log(kLogPrefix + path_ + " corrompido: " + problem);
    return OpenResult::kCorrupt;
  }

  if (!Connect(SQLITE_OPEN_READWRITE)) {
    LogFailure("abrir " + path_);
    Close();
    return OpenResult::kFailed;
  }
  {
    Statement wal(db_, "PRAGMA journal_mode = WAL");
    if (wal.Step() != SQLITE_ROW) {
      LogFailure("modo WAL em " + path_);
      return Abandon();
    }
    if (wal.Text(0) != "wal") {
      Log(kLogPrefix + path_ + " segue no modo " + wal.Text(0) + ", sem WAL.");
    }
  }
  // FULL syncs on every commit, so a committed transaction survives a power loss.
  if (!Execute("PRAGMA synchronous = FULL", "synchronous")) return Abandon();

  int64_t version;
  {
    Statement version_query(db_, "PRAGMA user_version");
    if (version_query.Step() != SQLITE_ROW) {
      LogFailure("ler a versão de " + path_);
      return Abandon();
    }
    version = version_query.Int(0);
  }
  // A newer schema is not treated as corruption: the file stays in place and the journal stays
  // unavailable.
  if (version > kSchemaVersion) {
    Log(kLogPrefix + path_ + " tem a versão " + std::to_string(version) +
        ", mais nova que a deste programa (" + std::to_string(kSchemaVersion) + ").");
    Close();
    return OpenResult::kFailed;
  }
  for (int64_t v = version; v < kSchemaVersion; ++v) {
    // Each step commits together with its user_version change, so an interrupted upgrade leaves
    // the file at the last completed version. From version 0 with one step, the loop runs once and
    // sets user_version to 1.
    const std::string step = std::string("BEGIN IMMEDIATE;\n") + kSchemaSteps[v] +
                             "PRAGMA user_version = " + std::to_string(v + 1) + ";\nCOMMIT;";
    if (!Execute(step.c_str(), "atualizar para a versão " + std::to_string(v + 1))) {
      // Undoes a step that failed after BEGIN; its own result is ignored.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return Abandon();
    }
  }
  return OpenResult::kOpen;
}

PaymentJournal::OpenResult PaymentJournal::Abandon() {
  // The error code is read before Close would discard it. A corruption found during setup lets the
  // constructor move the file aside.
  const OpenResult result =
      IsCorruption(sqlite3_extended_errcode(db_)) ? OpenResult::kCorrupt : OpenResult::kFailed;
  Close();
  return result;
}

bool PaymentJournal::MoveAside() {
  const std::string stamped = path_ + ".corrupt-" + LocalStamp(clock_());
  std::string target = stamped;
  // While the target exists, "-2", "-3", ... is appended until the name is free.
  for (int n = 2; FileExists(target); ++n) target = stamped + "-" + std::to_string(n);
  // The files SQLite would read back into a new database of the same name (its write-ahead log,
  // its rollback journal) go first and the database last: whatever fails, a new database never
  // starts beside the old one's log.
  for (const char* suffix : {"-wal", "-journal", "-shm", ""}) {
    const std::string from = path_ + suffix;
    const FileResult moved = RenameFile(from, target + suffix);
    // A missing side file is normal and does not stop the move.
    if (!moved.ok() && moved.status != FileResult::Status::kNotFound) {
      Log(kLogPrefix + ("mover " + from + " para " + target + suffix) + ": " + moved.error);
      return false;
    }
  }
  Log(kLogPrefix + path_ + " corrompido movido para " + target + "; um novo é criado.");
  return true;
}

bool PaymentJournal::Connect(int flags) {
  // Even on failure db_ may hold a handle, so callers run Close either way.
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return false;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return true;
}

void PaymentJournal::Close() {
  // sqlite3_close_v2 accepts null, so Close works in any state.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool PaymentJournal::Execute(const char* sql, const std::string& what) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  LogFailure(what);
  return false;
}

void PaymentJournal::LogFailure(const std::string& what) {
  // Reads the connection's last error, so it must run before Close and before any other call on
  // db_.
  Log(kLogPrefix + what + ": " + sqlite3_errmsg(db_) + " (" +
      std::to_string(sqlite3_extended_errcode(db_)) + ")");
}

void PaymentJournal::Log(const std::string& line) const {
  // The log function is optional; without one, lines are dropped.
  if (log_) log_(line);
}

bool PaymentJournal::UpdateOne(Statement& update, int64_t id, std::string_view what) {
  // The id is bound last, so every UPDATE passed here must end its parameters with the id. Zero
  // changed rows means no such operation and counts as failure.
  const std::string subject = std::string(what) + " da operação " + std::to_string(id);
  if (update.Bind(id).Step() != SQLITE_DONE) {
    LogFailure(subject);
    return false;
  }
  if (sqlite3_changes(db_) != 1) {
    Log(kLogPrefix + subject + ": operação inexistente.");
    return false;
  }
  return true;
}

std::optional<JournalEntry> PaymentJournal::SelectOne(Statement& select, std::string_view what) {
  const int rc = select.Step();
  // Only the first row is read; SQLITE_DONE is a plain miss and is not logged.
  if (rc == SQLITE_ROW) return select.ReadEntry();
  if (rc != SQLITE_DONE) LogFailure(std::string(what));
  return std::nullopt;
}

std::vector<JournalEntry> PaymentJournal::SelectAll(Statement& select, std::string_view what) {
  std::vector<JournalEntry> entries;
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) entries.push_back(select.ReadEntry());
  if (rc != SQLITE_DONE) {
    LogFailure(std::string(what));
    // On a failed step the rows already read are dropped, so the caller gets all rows or none.
    entries.clear();
  }
  return entries;
}

std::optional<PaymentJournal::Created> PaymentJournal::Create(const NewOperation& operation) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  std::string post_key;
  try {
    // NewGuid may throw. The key is made before the transaction, so a failure leaves nothing to
    // roll back.
    post_key = NewGuid();
  } catch (const Exception& e) {
    Log(kLogPrefix + std::string("registrar operação: ") + e.what());
    return std::nullopt;
  }
  const int64_t now = clock_();
  // BEGIN IMMEDIATE takes the write lock at once, so the insert and the read-back see the same
  // state.
  if (!Execute("BEGIN IMMEDIATE", "registrar operação")) return std::nullopt;
  std::optional<Created> created;
  {
    Statement insert(db_,
                     "INSERT INTO operations (session_uuid, sale_id, company_id, callback_url, "
                     "operation, function_code, value_ten_thousandths, idempotency_key, state, "
                     "post_key, created_at, updated_at, local_date) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'started', ?9, ?10, ?10, ?11) "
                     "ON CONFLICT (idempotency_key) DO NOTHING");
    // ?10 fills both created_at and updated_at, and local_date comes from the same `now`, so a
    // row's day always matches its creation time.
    insert.Bind(operation.session_uuid)
        .Bind(operation.sale_id)
        .Bind(operation.company_id)
        .Bind(operation.callback_url)
        .Bind(Name(operation.operation))
        .Bind(int64_t{operation.function_code})
        .Bind(operation.value.Raw())
        .BindNullable(operation.idempotency_key)
        .Bind(post_key)
        .Bind(now)
        .Bind(LocalDateText(TDateTime::FromUnixMillisUtc(now)));
    if (insert.Step() == SQLITE_DONE) {
      // With ON CONFLICT DO NOTHING, a repeated idempotency key changes no row. A NULL key never
      // conflicts under UNIQUE, so `existed` implies the key is present and the dereference below
      // holds.
      const bool existed = sqlite3_changes(db_) == 0;
      Statement select(db_, SelectSql(existed ? "WHERE idempotency_key = ?1" : "WHERE id = ?1"));
      if (existed) {
        select.Bind(*operation.idempotency_key);
      } else {
        select.Bind(sqlite3_last_insert_rowid(db_));
      }
      if (auto entry = SelectOne(select, "ler a operação registrada")) {
        created = Created{std::move(*entry), existed};
      }
    } else {
      LogFailure("registrar operação");
    }
  }
  // Leaving the block finalized both statements. The entry is returned only after a successful
  // commit; any failure rolls back so no half-recorded row remains.
  if (created && Execute("COMMIT", "registrar operação")) return created;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return std::nullopt;
}

bool PaymentJournal::SetState(int64_t id, JournalState state) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  Statement update(db_, "UPDATE operations SET state = ?1, updated_at = ?2 WHERE id = ?3");
  update.Bind(Name(state)).Bind(clock_());
  return UpdateOne(update, id, "gravar o estado " + std::string(Name(state)));
}

bool PaymentJournal::SetFiscalDocument(int64_t id, const FiscalDocument& fiscal) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  Statement update(db_,
                   "UPDATE operations SET fiscal_document = ?1, fiscal_date = ?2, "
                   "fiscal_time = ?3, updated_at = ?4 WHERE id = ?5");
  update.Bind(fiscal.number).Bind(fiscal.date).Bind(fiscal.time).Bind(clock_());
  return UpdateOne(update, id, "gravar o documento fiscal");
}

bool PaymentJournal::SetNsu(int64_t id, std::string_view nsu) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  Statement update(db_, "UPDATE operations SET nsu = ?1, updated_at = ?2 WHERE id = ?3");
  update.Bind(nsu).Bind(clock_());
  return UpdateOne(update, id, "gravar o NSU");
}

bool PaymentJournal::SetResult(int64_t id, JournalState state, std::string_view result_json) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  Statement update(db_,
                   "UPDATE operations SET state = ?1, result_json = ?2, updated_at = ?3 "
                   "WHERE id = ?4");
  update.Bind(Name(state)).Bind(result_json).Bind(clock_());
  return UpdateOne(update, id, "gravar o resultado");
}

bool PaymentJournal::SchedulePost(int64_t id, int first_wait_seconds) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  const int64_t now = clock_();
  Statement update(db_,
                   "UPDATE operations SET post_state = 'pending', next_attempt_at = ?1, "
                   "updated_at = ?2 WHERE id = ?3");
  // At least one second ahead: a wait of 0 or less schedules now + 1000 ms.
  update.Bind(now + 1000 * int64_t{std::max(first_wait_seconds, 1)}).Bind(now);
  return UpdateOne(update, id, "agendar o envio ao backend");
}

bool PaymentJournal::MarkPostPending(int64_t id, std::string_view error, int retry_seconds) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  // The wait after the n-th failed attempt is retry_seconds * 2^(n-1), capped; the expressions
  // read the row as it was before this update. The shift is bounded so that it cannot overflow.
  Statement update(db_,
                   "UPDATE operations SET post_state = 'pending', "
                   "post_attempts = post_attempts + 1, "
                   "next_attempt_at = ?1 + 1000 * min(?2, ?3 << min(post_attempts, 20)), "
                   "last_post_error = ?4, updated_at = ?1 WHERE id = ?5");
  // With retry_seconds 30, the first failure (post_attempts 0) waits 30 s and the third
  // (post_attempts 2) waits 120 s, each capped at kMaxRetryWaitSeconds.
  update.Bind(clock_())
      .Bind(int64_t{kMaxRetryWaitSeconds})
      .Bind(int64_t{std::max(retry_seconds, 1)})
      .Bind(error);
  return UpdateOne(update, id, "reagendar o envio ao backend");
}

bool PaymentJournal::MarkPostDelivered(int64_t id) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  // Leaving the pending state and clearing next_attempt_at takes the row out of DueOutbox,
  // NextOutboxAttempt and the outbox index.
  Statement update(db_,
                   "UPDATE operations SET post_state = 'delivered', "
                   "post_attempts = post_attempts + 1, next_attempt_at = NULL, updated_at = ?1 "
                   "WHERE id = ?2");
  update.Bind(clock_());
  return UpdateOne(update, id, "marcar o envio ao backend como entregue");
}

bool PaymentJournal::MarkPostFailed(int64_t id, std::string_view error) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return false;
  Statement update(db_,
                   "UPDATE operations SET post_state = 'failed_permanent', "
                   "post_attempts = post_attempts + 1, next_attempt_at = NULL, "
                   "last_post_error = ?1, updated_at = ?2 WHERE id = ?3");
  update.Bind(error).Bind(clock_());
  return UpdateOne(update, id, "marcar o envio ao backend como recusado");
}

std::optional<JournalEntry> PaymentJournal::Find(int64_t id) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, SelectSql("WHERE id = ?1"));
  select.Bind(id);
  return SelectOne(select, "ler a operação " + std::to_string(id));
}

std::optional<JournalEntry> PaymentJournal::FindByIdempotencyKey(std::string_view key) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, SelectSql("WHERE idempotency_key = ?1"));
  select.Bind(key);
  return SelectOne(select, "procurar a chave " + Quoted(key));
}

std::optional<JournalEntry> PaymentJournal::LatestBySaleId(int64_t company_id, int64_t sale_id) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_,
                   SelectSql("WHERE company_id = ?1 AND sale_id = ?2 ORDER BY id DESC LIMIT 1"));
  select.Bind(company_id).Bind(sale_id);
  return SelectOne(select, "procurar a venda " + std::to_string(sale_id));
}

std::optional<JournalEntry> PaymentJournal::LatestUnfinished() {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_,
                   SelectSql("WHERE state IN ('started', 'approved') ORDER BY id DESC LIMIT 1"));
  return SelectOne(select, "procurar a operação sem desfecho");
}

std::vector<JournalEntry> PaymentJournal::DueOutbox(size_t limit) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return {};
  Statement select(db_, SelectSql("WHERE post_state = 'pending' AND next_attempt_at <= ?1 "
                                  "ORDER BY next_attempt_at, id LIMIT ?2"));
  // The limit is bound as int64_t; clamping keeps a very large size_t from becoming negative.
  select.Bind(clock_()).Bind(static_cast<int64_t>(std::min<uint64_t>(limit, INT64_MAX)));
  return SelectAll(select, "ler os envios devidos ao backend");
}

std::optional<int64_t> PaymentJournal::NextOutboxAttempt() {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  // An aggregate always yields one row; it is NULL when nothing is pending.
  Statement select(db_, "SELECT min(next_attempt_at) FROM operations WHERE post_state = 'pending'");
  if (select.Step() != SQLITE_ROW) {
    LogFailure("ler o próximo envio ao backend");
    return std::nullopt;
  }
  if (select.IsNull(0)) return std::nullopt;
  return select.Int(0);
}

std::vector<JournalEntry> PaymentJournal::DayList(TDateTime day) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return {};
  // The same LocalDateText that Create stores, so the texts match exactly.
  const std::string date = LocalDateText(day);
  Statement select(db_, SelectSql("WHERE local_date = ?1 ORDER BY id"));
  select.Bind(date);
  return SelectAll(select, "listar as operações de " + date);
}

std::optional<int> PaymentJournal::Prune(int keep_days) {
  MutexLock lock(mu_);
  if (db_ == nullptr) return std::nullopt;
  Statement remove(db_, "DELETE FROM operations WHERE created_at < ?1 AND post_state <> 'pending'");
  // A keep_days below 1 counts as 1; with 30, the cut-off is now minus 30 × 86400000 ms. Pending
  // posts are kept whatever their age.
  remove.Bind(clock_() - int64_t{std::max(keep_days, 1)} * 86400000);
  if (remove.Step() != SQLITE_DONE) {
    LogFailure("apagar as operações antigas");
    return std::nullopt;
  }
  // The number of rows deleted.
  return sqlite3_changes(db_);
}

}  // namespace kestrom
