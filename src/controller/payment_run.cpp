/*
 * Implements the payment run's state machine and the locked accessors around it. Transition is a
 * pure function giving the next state. Apply, Start and CancelIfOffered read and write state_
 * under lock_ through it, while Cancelled and CancelledByClient judge a snapshot taken through
 * State. Start also resets the reported flag and the kept message outside the lock, since only the
 * component thread touches those.
 */
#include "controller/payment_run.h"

#include <utility>

namespace kestrom {

std::string_view Name(PaymentRunState value) {
  switch (value) {
    case PaymentRunState::kQueued:
      return "kQueued";
    case PaymentRunState::kRunning:
      return "kRunning";
    case PaymentRunState::kCancelled:
      return "kCancelled";
    case PaymentRunState::kCancelledByClient:
      return "kCancelledByClient";
    case PaymentRunState::kInterruptedByClient:
      return "kInterruptedByClient";
    case PaymentRunState::kFinished:
      return "kFinished";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to the enum.
  return "?";
}

std::string_view Name(PaymentRunEvent value) {
  switch (value) {
    case PaymentRunEvent::kStart:
      return "kStart";
    case PaymentRunEvent::kCancel:
      return "kCancel";
    case PaymentRunEvent::kCancelByClient:
      return "kCancelByClient";
    case PaymentRunEvent::kWithdraw:
      return "kWithdraw";
    case PaymentRunEvent::kClear:
      return "kClear";
    case PaymentRunEvent::kFinish:
      return "kFinish";
  }
  return "?";
}

// Example: kCancelByClient then kClear gives kInterruptedByClient, and a later kCancel from there
// gives kCancelledByClient, so the client's mark is never replaced by a component mark.
PaymentRunState Transition(PaymentRunState state, PaymentRunEvent event) {
  using enum PaymentRunState;
  switch (event) {
    case PaymentRunEvent::kStart:
      return state == kQueued ? kRunning : state;
    case PaymentRunEvent::kCancel:
      if (state == kRunning) return kCancelled;
      if (state == kInterruptedByClient) return kCancelledByClient;
      return state;
    case PaymentRunEvent::kCancelByClient:
      if (state == kRunning || state == kCancelled || state == kInterruptedByClient) {
        return kCancelledByClient;
      }
      return state;
    case PaymentRunEvent::kWithdraw:
      if (state == kCancelled || state == kCancelledByClient || state == kInterruptedByClient) {
        return kRunning;
      }
      return state;
    case PaymentRunEvent::kClear:
      if (state == kCancelled) return kRunning;
      if (state == kCancelledByClient) return kInterruptedByClient;
      return state;
    case PaymentRunEvent::kFinish:
      // No state is checked, so even a queued run becomes kFinished.
      return kFinished;
  }
  return state;
}

// Members initialise in declaration order: owner_ copies the UUID before session_ moves from
// `session`, and fNsuCancelamento reads request_, which is already filled, not the moved-from
// `request`.
PaymentRun::PaymentRun(PaymentRequest request, TSession session,
                       std::shared_ptr<ClientChannel> channel, uint64_t busy_ticket)
    : request_(std::move(request)),
      channel_(std::move(channel)),
      busy_ticket_(busy_ticket),
      owner_(session.FSession_UUID),
      session_(std::move(session)),
      fNsuCancelamento(request_.kind == RequestKind::kCancellation ? request_.cancellation_nsu
                                                                   : "") {}

PaymentRunState PaymentRun::State() const {
  MutexLock lock(lock_);
  return state_;
}

void PaymentRun::Apply(PaymentRunEvent event) {
  MutexLock lock(lock_);
  state_ = Transition(state_, event);
}

// The cancel offer is reset under the lock because other connections read it; the reported flag
// and kept message belong to the component thread and need no lock.
void PaymentRun::Start() {
  {
    MutexLock lock(lock_);
    state_ = Transition(state_, PaymentRunEvent::kStart);
    fPodeCancelar = false;
  }
  fConcluido = false;
  fLastContentReceived.clear();
}

// State() locks and returns a snapshot, which another thread may change right after.
bool PaymentRun::Cancelled() const {
  const PaymentRunState state = State();
  return state == PaymentRunState::kCancelled || state == PaymentRunState::kCancelledByClient;
}

// kInterruptedByClient still counts: the client's mark was handed on but not withdrawn.
bool PaymentRun::CancelledByClient() const {
  const PaymentRunState state = State();
  return state == PaymentRunState::kCancelledByClient ||
         state == PaymentRunState::kInterruptedByClient;
}

bool PaymentRun::CanCancel() const {
  MutexLock lock(lock_);
  return fPodeCancelar;
}

void PaymentRun::SetCanCancel(bool value) {
  MutexLock lock(lock_);
  fPodeCancelar = value;
}

// The check and the transition share one lock hold, so a concurrent SetCanCancel(false) cannot
// fall between them. The result is true whenever cancelling is offered, even where Transition
// leaves the state as it is, for example kCancelledByClient.
bool PaymentRun::CancelIfOffered() {
  MutexLock lock(lock_);
  if (!fPodeCancelar) return false;
  state_ = Transition(state_, PaymentRunEvent::kCancelByClient);
  return true;
}

// Leaves an empty string behind, so HasKeptMessage then reads false.
std::string PaymentRun::TakeKeptMessage() { return std::exchange(fLastContentReceived, {}); }

}  // namespace kestrom
