// The backend outbox: posts again, in the background, every result whose post the sales backend
// did not take, until the backend takes it (2xx) or refuses it for good (PostOutcome::kRefused).
//
// The owed posts live in the payment journal, so they survive a restart: a new outbox picks up
// what an earlier run left owed. Each retry sends the result's original body to the callback
// URL of its operation, with a fresh token and the operation's Idempotency-Key (the same on every
// attempt, the first post's included), so that the backend can drop a result it already has.
//
// Threads: one worker, started by the constructor and joined by the destructor. It sleeps until
// the earliest owed post is due (looked up in the journal again at least every kLongestSleep), or
// until Wake(); then posts every due result, one at a time, earliest first, and records each
// outcome in the journal. Wake() may be called from any thread; mu_ guards the wake and stop
// flags.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

#include "controller/backend_callback.h"
#include "journal/payment_journal.h"
#include "platform/thread_annotations.h"

namespace kestrom {

// The result body originally posted for a result message sent to the client: the message
// without the `payment_id` and `company_id` members that the post added to its first
// transaction item. Empty when `result_json` is not a JSON object.
std::string PostedBody(const std::string& result_json);

class BackendOutbox {
 public:
  // The longest the worker sleeps before it looks at the journal again.
  static constexpr std::chrono::seconds kLongestSleep{60};
  // The longest one post again may take (a slower one counts as failed and is tried later), so
  // that stopping the service waits no longer for a post in progress.
  static constexpr std::chrono::seconds kRepostTimeout{20};

  // Gives the post settings of one attempt (token key, certificate trust, log, HTTP client,
  // time-out), read afresh so that a changed configuration applies to the next attempt; its
  // callback_url, empresa_id and idempotency_key are set by the outbox. Called on the worker.
  using ContextFactory = std::function<BackendCallbackContext(std::string& callback_url)>;

  // `journal` must outlive the outbox. `retry_seconds` (at least 1) is the first wait after a
  // failed post, doubling after each further failure up to PaymentJournal::kMaxRetryWaitSeconds.
  // `log` writes one line to the service log. Starts the worker.
  BackendOutbox(PaymentJournal& journal, ContextFactory context, int retry_seconds,
                std::function<void(const std::string&)> log);
  // Stops the worker after the post in progress, if any, ends (kRepostTimeout at most).
  ~BackendOutbox();
  BackendOutbox(const BackendOutbox&) = delete;
  BackendOutbox& operator=(const BackendOutbox&) = delete;

  // The first wait after a failed post, in seconds.
  int RetrySeconds() const { return retry_seconds_; }
  // Looks at the journal now: a post was just made owed or due.
  void Wake();

 private:
  void Run();
  // Posts one owed result again and records the outcome.
  void Repost(const JournalEntry& entry);
  // Sleeps until the earliest owed post is due, Wake() or the destructor; true unless stopping.
  bool Sleep();

  // Constant after construction.
  PaymentJournal& journal_;
  const ContextFactory context_;
  const int retry_seconds_;
  const std::function<void(const std::string&)> log_;

  Mutex mu_;
  std::condition_variable wake_;
  bool woken_ KESTROM_GUARDED_BY(mu_) = false;
  bool stopping_ KESTROM_GUARDED_BY(mu_) = false;

  // Declared last: started once everything above exists.
  std::thread worker_;
};

}  // namespace kestrom
