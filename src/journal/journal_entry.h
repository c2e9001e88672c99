// One operation of the payment journal as the store keeps it: what was asked, how far it got,
// what the client was told and whether the backend has heard of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/currency.h"

namespace kestrom {

// What the operation is. Stored by name.
enum class JournalOperation {
  kTransaction,     // a payment
  kCancellation,    // the cancellation of an earlier payment
  kReprint,         // a receipt reprint
  kAdministrative,  // any other function of the library (administrative menu, activation, ...)
};

// How far the operation got with the library. Stored by name. An operation starts in kStarted;
// the others are written by the caller as the library answers.
enum class JournalState {
  kStarted,    // handed to the library, no outcome yet
  kApproved,   // approved by the library, not yet confirmed to it
  kConfirmed,  // the library was told to confirm it
  kUndone,     // the library was told to undo it
  kDeclined,   // refused by the library or the acquirer
  kCancelled,  // cancelled by the client or the operator before an approval
  kFailed,     // ended by an error of the service
};

// Where the post of the operation's result to the sales backend stands. Stored by name.
enum class BackendPostState {
  kNone,             // no post owed
  kPending,          // owed: the outbox posts it at `next_attempt_unix_ms`
  kDelivered,        // the backend answered 2xx
  kFailedPermanent,  // the backend refused it (4xx); never tried again
};

// The stored name of each value ("transaction", "approved", "failed_permanent", ...).
std::string_view Name(JournalOperation value);
std::string_view Name(JournalState value);
std::string_view Name(BackendPostState value);

// The fiscal document a request was handed to the library with, as the library got it: these
// three texts are what a later confirmation of that request must carry.
struct FiscalDocument {
  std::string number;  // the fiscal document number
  std::string date;    // YYYYMMDD
  std::string time;    // HHNNSS
};

// What the caller knows when an operation starts.
struct NewOperation {
  std::string session_uuid;
  int64_t sale_id = 0;
  int64_t company_id = 0;
  std::string callback_url;
  JournalOperation operation = JournalOperation::kTransaction;
  int32_t function_code = 0;  // the library function the client asked for
  Currency value;             // the amount asked for; zero for operations without one
  // The client's key for this operation; when present no two operations share it.
  std::optional<std::string> idempotency_key;
};

// One stored operation. Times are milliseconds since 1970-01-01 UTC from the journal's clock.
struct JournalEntry {
  int64_t id = 0;  // positive, increasing in creation order, never reused
  std::string session_uuid;
  int64_t sale_id = 0;
  int64_t company_id = 0;
  std::string callback_url;
  JournalOperation operation = JournalOperation::kTransaction;
  int32_t function_code = 0;
  Currency value;
  std::optional<std::string> idempotency_key;
  FiscalDocument fiscal;  // empty texts until the caller sets them
  std::string nsu;        // empty until the caller sets it
  JournalState state = JournalState::kStarted;
  std::optional<std::string> result_json;  // the "result" message exactly as sent
  // The Idempotency-Key of every post of this operation's result, so that the backend can drop
  // repeated posts: a GUID made when the operation was recorded, the same across restarts.
  std::string post_key;
  BackendPostState post_state = BackendPostState::kNone;
  int32_t post_attempts = 0;                    // posts made so far, successful or not
  std::optional<int64_t> next_attempt_unix_ms;  // only while post_state is kPending
  std::string last_post_error;                  // the cause of the last failed post
  int64_t created_unix_ms = 0;
  int64_t updated_unix_ms = 0;
};

}  // namespace kestrom
