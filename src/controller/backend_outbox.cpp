/*
 * Retries, on one background thread, the result posts that the payment journal still records as
 * owed. Run alternates between Sleep, which waits until the earliest due time, a Wake() or stop,
 * and a batch of DueOutbox entries, each passed to Repost. Repost rebuilds the originally posted
 * body, posts it with the entry's URL, company and idempotency key, and records the outcome in the
 * journal. The destructor sets stopping_ under mu_ and then joins the worker.
 */
#include "controller/backend_outbox.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"

namespace kestrom {
namespace {

// How many due posts the worker takes from the journal at a time.
constexpr size_t kBatch = 16;

std::string Attempts(int32_t attempts) {
  // E.g. 1 gives "1 tentativa" and 3 gives "3 tentativas".
  return std::to_string(attempts) + (attempts == 1 ? " tentativa" : " tentativas");
}

}  // namespace

std::string PostedBody(const std::string& result_json) {
  std::optional<JsonValue> result = ParseJson(result_json);
  if (!result || !result->IsObject()) return {};
  // Undoes SetIds, restoring the body as first posted before the ids were stamped into it.
  RemoveTransactionDataValue(*result, "payment_id");
  RemoveTransactionDataValue(*result, "company_id");
  return WriteJson(*result);
}

BackendOutbox::BackendOutbox(PaymentJournal& journal, ContextFactory context, int retry_seconds,
                             std::function<void(const std::string&)> log)
    : journal_(journal),
      context_(std::move(context)),
      retry_seconds_(std::max(1, retry_seconds)),
      log_(std::move(log)),
      worker_([this] { Run(); }) {}

BackendOutbox::~BackendOutbox() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void BackendOutbox::Wake() {
  {
    MutexLock lock(mu_);
    woken_ = true;
  }
  wake_.notify_all();
}

void BackendOutbox::Run() {
  while (Sleep()) {
    for (const JournalEntry& entry : journal_.DueOutbox(kBatch)) {
      {
        MutexLock lock(mu_);
        // Checked before each post, so a stop waits for at most the one post already in progress.
        if (stopping_) return;
      }
      Repost(entry);
    }
  }
}

bool BackendOutbox::Sleep() {
  const std::optional<int64_t> next = journal_.NextOutboxAttempt();
  const int64_t wait_ms =
      next ? std::clamp<int64_t>(*next - PaymentJournal::SystemNow(), 0,
                                 std::chrono::milliseconds(kLongestSleep).count())
           : std::chrono::milliseconds(kLongestSleep).count();
  MutexLock lock(mu_);
  lock.WaitUntil(wake_, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms),
                 [this]() KESTROM_REQUIRES(mu_) { return woken_ || stopping_; });
  // Cleared after each wait, so several Wake() calls before the scan lead to a single extra scan.
  woken_ = false;
  return !stopping_;
}

void BackendOutbox::Repost(const JournalEntry& entry) {
  const std::string operation =
      "operação " + std::to_string(entry.id) + ", venda " + std::to_string(entry.sale_id);
  const std::string body = entry.result_json ? PostedBody(*entry.result_json) : std::string();
  // Without a stored result there is nothing to send, so the entry is marked failed and never
  // retried.
  if (body.empty()) {
    journal_.MarkPostFailed(entry.id, "resultado não registrado");
    log_("Erro ao registrar transação na API (" + operation +
         "): o resultado não está no diário; o envio foi abandonado.");
    return;
  }
  std::string base = entry.callback_url;
  if (!base.empty() && base.back() != '/') base += '/';
  BackendCallbackContext context = context_(base);
  context.empresa_id = entry.company_id;
  context.idempotency_key = entry.post_key;
  // Caps each attempt at kRepostTimeout so that the destructor's join is not held up by a slow
  // post.
  context.timeout = std::min<std::chrono::milliseconds>(context.timeout, kRepostTimeout);
  PostReport report;
  try {
    report = PostResult(base, body, context);
  } catch (const std::exception& failure) {
    // The report keeps its default outcome, kRetry, so a failure such as token signing reschedules
    // the entry.
    report.detail = failure.what();
  }
  // Counts this attempt; the first retry after the original post gives 2 if post_attempts counted
  // that post.
  const int32_t attempts = entry.post_attempts + 1;
  switch (report.outcome) {
    case PostOutcome::kAccepted:
      journal_.MarkPostDelivered(entry.id);
      log_("Transação registrada na API após " + Attempts(attempts) + " (" + operation +
           ", pagamento " + std::to_string(report.payment_id) + ").");
      break;
    case PostOutcome::kRetry:
      // The journal schedules the next attempt; retry_seconds_ is the base wait that it doubles
      // after each further failure.
      journal_.MarkPostPending(entry.id, report.detail, retry_seconds_);
      log_(std::string(kRegisterApiErrorLog) + report.detail + " (" + operation + ", " +
           Attempts(attempts) + "; nova tentativa mais tarde)");
      break;
    case PostOutcome::kRefused:
      journal_.MarkPostFailed(entry.id, report.detail);
      log_(std::string(kRegisterApiErrorLog) + report.detail + " (" + operation + ", " +
           Attempts(attempts) + "; recusada pelo backend, não será enviada de novo)");
      break;
  }
}

}  // namespace kestrom
