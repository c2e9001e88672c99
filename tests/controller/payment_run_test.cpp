// The payment run's state machine, and cancelling it from another thread.
#include "controller/payment_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrom {
namespace {

using enum PaymentRunState;

// Each row's next array in the first test lines up with this order entry by entry.
constexpr PaymentRunState kStates[] = {
    kQueued, kRunning, kCancelled, kCancelledByClient, kInterruptedByClient, kFinished};

TEST(PaymentRunTest, EachEventMovesOnlyTheStatesItNames) {
  // For each event, the state it moves each of kStates to, in that order.
  const struct {
    PaymentRunEvent event;
    PaymentRunState next[std::size(kStates)];
  } rows[] = {
      {PaymentRunEvent::kStart,
       {kRunning, kRunning, kCancelled, kCancelledByClient, kInterruptedByClient, kFinished}},
      {PaymentRunEvent::kCancel,
       {kQueued, kCancelled, kCancelled, kCancelledByClient, kCancelledByClient, kFinished}},
      {PaymentRunEvent::kCancelByClient,
       {kQueued, kCancelledByClient, kCancelledByClient, kCancelledByClient, kCancelledByClient,
        kFinished}},
      {PaymentRunEvent::kWithdraw, {kQueued, kRunning, kRunning, kRunning, kRunning, kFinished}},
      {PaymentRunEvent::kClear,
       {kQueued, kRunning, kRunning, kInterruptedByClient, kInterruptedByClient, kFinished}},
      {PaymentRunEvent::kFinish,
       {kFinished, kFinished, kFinished, kFinished, kFinished, kFinished}},
  };
  // Read column by column: kFinish moves every state to kFinished, and no event leaves kFinished;
  // kStart only moves kQueued; kWithdraw turns every cancelled or interrupted state back to
  // kRunning; kClear turns kCancelledByClient into kInterruptedByClient.
  for (const auto& row : rows) {
    for (size_t i = 0; i < std::size(kStates); ++i) {
      // States are compared by Name so a failure prints readable names.
      EXPECT_EQ(Name(Transition(kStates[i], row.event)), Name(row.next[i]))
          << Name(kStates[i]) << " + " << Name(row.event);
    }
  }
}

TEST(PaymentRunTest, TheStateTellsWhetherItIsCancelledAndByWhom) {
  using enum PaymentRunEvent;
  const struct {
    const char* name;
    std::vector<PaymentRunEvent> events;  // applied to a new run, in order
    bool cancelled;
    bool by_client;
  } rows[] = {
      {"queued", {}, false, false},
      {"running", {kStart}, false, false},
      {"cancelled by the component", {kStart, kCancel}, true, false},
      {"cancelled by the client", {kStart, kCancelByClient}, true, true},
      {"client's cancellation handed on", {kStart, kCancelByClient, kClear}, false, true},
      {"withdrawn", {kStart, kCancelByClient, kWithdraw}, false, false},
      {"finished", {kStart, kCancelByClient, kFinish}, false, false},
  };
  for (const auto& row : rows) {
    PaymentRun run({}, {}, nullptr, 1);
    // Each row replays its events on a new run; "handed on" ends in kInterruptedByClient, which
    // counts as by the client but no longer cancelled.
    for (const PaymentRunEvent event : row.events) run.Apply(event);
    EXPECT_EQ(run.Cancelled(), row.cancelled) << row.name;
    EXPECT_EQ(run.CancelledByClient(), row.by_client) << row.name;
  }
}

TEST(PaymentRunTest, AClientsCancellationIsTakenOnlyWhileOffered) {
  PaymentRun run({}, {}, nullptr, 1);
  // An offer made while the component was initialised for the run is not the run's.
  run.SetCanCancel(true);
  // Start drops the offer made before it, so the client's cancel is refused and the run stays
  // uncancelled.
  run.Start();
  EXPECT_FALSE(run.CanCancel());
  EXPECT_FALSE(run.CancelIfOffered());
  EXPECT_FALSE(run.Cancelled());

  // An offer made after Start is taken and moves the run to kCancelledByClient.
  run.SetCanCancel(true);
  EXPECT_TRUE(run.CancelIfOffered());
  EXPECT_EQ(Name(run.State()), Name(kCancelledByClient));
}

}  // namespace
}  // namespace kestrom
