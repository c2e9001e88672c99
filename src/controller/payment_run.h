// A payment run: one accepted "/transaction" request (a payment, the cancellation of an earlier
// payment, or a receipt reprint) from its acceptance to its end, with everything the component
// thread needs to run it and the state of that run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controller/client_channel.h"
#include "controller/session_registry.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/thread_annotations.h"

namespace kestrom {

enum class RequestKind { kTransaction, kCancellation, kReprint };

// A checked "/transaction" request.
struct PaymentRequest {
  RequestKind kind = RequestKind::kTransaction;
  int32_t operation = 0;         // the CliSiTef function code
  std::string payer_name;        // a payment's payer
  std::string cancellation_nsu;  // a cancellation's NSU, as received
  TDateTime transaction_date;    // the date and time of the payment a cancellation undoes
  // The sale a payment or cancellation names; it replaces the session's for this run only.
  std::optional<int32_t> sale_id;
  Currency value;            // a payment's or cancellation's amount; zero when not given
  int32_t installments = 0;  // a payment's or cancellation's instalments
  // The client's key for this operation: a request repeated with the same key is answered from
  // the payment journal and never reaches CliSiTef twice. None: every request is a new one.
  std::optional<std::string> idempotency_key;
};

// Where a run is. Cancellation marks come from the client (its cancellation accepted, a prompt
// abandoned or left unanswered) or from the component (a failure it shows); the component
// thread turns a mark into an interruption at CliSiTef's next wait, and a prompt asks the
// client to confirm a mark the client made.
enum class PaymentRunState {
  kQueued,               // accepted; waits for the component thread
  kRunning,              // the component runs it, not marked cancelled
  kCancelled,            // marked cancelled by the component
  kCancelledByClient,    // marked cancelled by the client
  kInterruptedByClient,  // the client's mark was handed on or reset: ends "canceled"
  kFinished,             // over
};

enum class PaymentRunEvent {
  kStart,           // the component thread starts it
  kCancel,          // the component shows a failure that cancels it
  kCancelByClient,  // the client cancels it
  kWithdraw,        // the client withdraws its cancellation
  kClear,           // the mark is handed to CliSiTef as an interruption, or reset by it
  kFinish,          // it ends, however
};

std::string_view Name(PaymentRunState value);
std::string_view Name(PaymentRunEvent value);

// The state `event` moves `state` to. Each event moves only the states it names; from any other
// state (a queued run, a finished one) it leaves the state as it is:
//   kStart:          kQueued -> kRunning
//   kCancel:         kRunning -> kCancelled; kInterruptedByClient -> kCancelledByClient
//   kCancelByClient: kRunning, kCancelled, kInterruptedByClient -> kCancelledByClient
//   kWithdraw:       kCancelled, kCancelledByClient, kInterruptedByClient -> kRunning
//   kClear:          kCancelled -> kRunning; kCancelledByClient -> kInterruptedByClient
//   kFinish:         every state -> kFinished
PaymentRunState Transition(PaymentRunState state, PaymentRunEvent event);

// Threads: made by the connection thread that accepted the request; from then on the component
// thread owns it and everything in it, except what lock_ guards: the state and whether cancelling
// is offered, which "/transaction/cancel" from another connection reads and changes through
// CancelIfOffered.
class PaymentRun {
 public:
  // `session` is the run's session as it was when the request was accepted, with the request's
  // sale_id and payer in place of the session's; `busy_ticket` is the BusyGate ticket it holds.
  PaymentRun(PaymentRequest request, TSession session, std::shared_ptr<ClientChannel> channel,
             uint64_t busy_ticket);
  PaymentRun(const PaymentRun&) = delete;
  PaymentRun& operator=(const PaymentRun&) = delete;

  const PaymentRequest& Request() const { return request_; }
  // The values the run's result carries and is posted with. Component thread: the backend post
  // may append "/" to its callback URL.
  TSession& Session() { return session_; }
  // The channel the request came on: its prompts and result go there, and its answers come
  // from there.
  ClientChannel& Channel() const { return *channel_; }
  // Any thread: `session_uuid` names the session that started the run (compared exactly).
  bool StartedBy(std::string_view session_uuid) const { return owner_ == session_uuid; }
  uint64_t BusyTicket() const { return busy_ticket_; }

  PaymentRunState State() const;
  void Apply(PaymentRunEvent event);
  // kStart, with cancelling not offered, no result reported and no message kept: what the
  // component did before it started (a payment recovered while initialising it) is not this
  // run's.
  void Start();
  // Marked cancelled (by either side).
  bool Cancelled() const;
  // The client cancelled it: a run that ends without a reported result ends "canceled".
  bool CancelledByClient() const;
  // Cancelling is offered to the client now.
  bool CanCancel() const;
  void SetCanCancel(bool value);
  // Any thread: marks the run cancelled by the client when cancelling is offered now; true when
  // it did.
  bool CancelIfOffered();

  // Any thread: the run's operation in the payment journal; 0 until the component thread has
  // recorded it (or when the journal could not).
  int64_t JournalId() const { return journal_id_.load(); }
  void SetJournalId(int64_t id) { journal_id_.store(id); }

  // ---- Component thread only.

  // The result of the run was reported to the client.
  bool Reported() const { return fConcluido; }
  void SetReported() { fConcluido = true; }
  // A message read while CliSiTef waited that was not a cancellation: the next prompt's first
  // message. Taking it leaves none.
  std::string TakeKeptMessage();
  void KeepMessage(std::string text) { fLastContentReceived = std::move(text); }
  bool HasKeptMessage() const { return !fLastContentReceived.empty(); }
  // The NSU of the payment a cancellation undoes; a reported result clears it, so that a later
  // result of the run does not carry it.
  const std::string& Nsu() const { return fNsuCancelamento; }
  void ClearNsu() { fNsuCancelamento.clear(); }

 private:
  // Constant after construction.
  const PaymentRequest request_;
  const std::shared_ptr<ClientChannel> channel_;
  const uint64_t busy_ticket_;
  const std::string owner_;  // the session_uuid of the session that started it

  // Component thread only.
  TSession session_;
  bool fConcluido = false;
  std::string fLastContentReceived;
  std::string fNsuCancelamento;

  std::atomic<int64_t> journal_id_{0};

  mutable Mutex lock_;
  PaymentRunState state_ KESTROM_GUARDED_BY(lock_) = PaymentRunState::kQueued;
  bool fPodeCancelar KESTROM_GUARDED_BY(lock_) = false;
};

}  // namespace kestrom
