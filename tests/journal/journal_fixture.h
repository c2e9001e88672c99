// A journal file in a fresh temporary folder, a clock the test moves and a log it reads.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "journal/payment_journal.h"
#include "support/test_env.h"
#include "support/test_system.h"

namespace kestrom::test {

// Runs `sql` on the file at `path` outside the journal; gives the first column of its first row.
inline std::string RunSql(const std::string& path, const std::string& sql) {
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

class JournalTest : public ::testing::Test {
 protected:
  // 10/03/2026 12:00:00 in the tests' time zone (UTC-3, no daylight saving).
  static constexpr int64_t kStart = 1773154800000;

  static void SetUpTestSuite() {
    SetEnv("TZ", "<-03>3");
    tzset();
  }
  ~JournalTest() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<PaymentJournal> Open(const std::string& path) {
    return std::make_unique<PaymentJournal>(path, log_.Sink(), [this] { return now_.load(); });
  }
  std::unique_ptr<PaymentJournal> Open() { return Open(path_); }
  void AdvanceSeconds(int64_t seconds) { now_ += seconds * 1000; }

  static NewOperation Payment(int64_t sale_id, std::optional<std::string> key = std::nullopt) {
    NewOperation op;
    op.session_uuid = "5f0c8a2e-0d1b-4c52-9a51-6a4f4a7e1c11";
    op.sale_id = sale_id;
    op.company_id = 12;
    op.callback_url = "https://backend.example/";
    op.operation = JournalOperation::kTransaction;
    op.function_code = 3;
    op.value = Currency::FromRaw(1234567);  // 123,4567
    op.idempotency_key = std::move(key);
    return op;
  }

  const std::string dir_ = MakeTempDir("journal");
  const std::string path_ = dir_ + "TEF/journal.db";
  std::atomic<int64_t> now_{kStart};
  LogRecorder log_;
};

}  // namespace kestrom::test
