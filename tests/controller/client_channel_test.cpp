// The client channel's inbox, and the component thread's order.
#include "controller/client_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "controller/component_thread.h"
#include "support/manual_clock.h"
#include "support/memory_channel.h"

namespace kestrom {
namespace {

using std::chrono::seconds;
using test::ManualSteadyClock;
using test::MemoryChannel;

// Deliver returns false while nobody owns the inbox, and a message for it then goes elsewhere.
TEST(ClientChannelTest, TheInboxTakesMessagesOnlyWhileOwnedAndGivesThemInOrder) {
  MemoryChannel channel(1);
  ManualSteadyClock clock;
  EXPECT_FALSE(channel.Deliver("routed"));

  // TakeInbox returns the ticket that later hands back leftovers or releases the inbox.
  const uint64_t ticket = channel.TakeInbox();
  EXPECT_TRUE(channel.Deliver("a"));
  EXPECT_TRUE(channel.Deliver("b"));
  EXPECT_EQ(channel.Receive(clock.Now(), clock), "a");
  // What the owner left is handed back in order, then the inbox is free again.
  EXPECT_EQ(channel.TakeLeftoverOrRelease(ticket), "b");
  EXPECT_EQ(channel.TakeLeftoverOrRelease(ticket), std::nullopt);
  EXPECT_FALSE(channel.Deliver("routed"));
}

TEST(ClientChannelTest, ANewOwnerTakesWhatIsLeft) {
  MemoryChannel channel(1);
  ManualSteadyClock clock;
  const uint64_t first = channel.TakeInbox();
  channel.Deliver("for the next request");
  const uint64_t second = channel.TakeInbox();
  // A superseded ticket neither takes leftovers nor frees the inbox: the first owner gets nothing,
  // and Deliver still succeeds for the second.
  EXPECT_EQ(channel.TakeLeftoverOrRelease(first), std::nullopt);
  EXPECT_TRUE(channel.Deliver("still owned"));
  EXPECT_EQ(channel.Receive(clock.Now(), clock), "for the next request");
  EXPECT_EQ(channel.TakeLeftoverOrRelease(second), "still owned");
}

TEST(ClientChannelTest, AWaitEndsWhenTheClockPassesItsDeadlineOrTheChannelCloses) {
  MemoryChannel channel(1);
  ManualSteadyClock clock;
  channel.TakeInbox();
  const auto deadline = clock.Now() + seconds(120);
  auto timed_out = std::async(std::launch::async, [&] { return channel.Receive(deadline, clock); });
  // The wait follows the manual clock, not real time: 50 ms pass without an answer, and only
  // advancing the clock 120 s ends the wait.
  EXPECT_EQ(timed_out.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.Advance(seconds(120));
  EXPECT_EQ(timed_out.get(), std::nullopt);
  EXPECT_TRUE(channel.IsOpen());

  auto closed = std::async(std::launch::async,
                           [&] { return channel.Receive(clock.Now() + seconds(120), clock); });
  channel.Close();
  EXPECT_EQ(closed.get(), std::nullopt);
  EXPECT_FALSE(channel.IsOpen());
  // A closed channel gives nothing, even what arrived before, and drops what is left.
  channel.Deliver("late");
  EXPECT_EQ(channel.Receive(clock.Now() + seconds(1), clock), std::nullopt);
}

TEST(ComponentThreadTest, RunsTasksInOrderAndWhatIsQueuedBeforeItStops) {
  std::vector<int> ran;
  {
    ComponentThread thread;
    // Holds the thread until every task below is queued.
    std::promise<void> queued;
    thread.Post([held = queued.get_future().share()] { held.wait(); });
    for (int i = 0; i < 100; ++i) {
      thread.Post([&ran, i, &thread] {
        // A task posted from inside another task queues behind the 99 already waiting, so 100
        // lands last.
        if (i == 0) thread.Post([&ran] { ran.push_back(100); });
        ran.push_back(i);
      });
    }
    queued.set_value();
  }
  // Leaving the scope destroys the thread only after every queued task has run, so all 101 pushes
  // are present.
  ASSERT_EQ(ran.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_EQ(ran.back(), 100);
}

TEST(BusyGateTest, OneHolderAtATime) {
  BusyGate gate;
  // TryHold gives a non-zero ticket on success and 0 while another holder has the gate.
  const uint64_t first = gate.TryHold();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(gate.TryHold(), 0u);
  gate.Release(first + 1);  // not the holder
  EXPECT_EQ(gate.TryHold(), 0u);
  gate.Release(first);
  const uint64_t second = gate.TryHold();
  EXPECT_NE(second, 0u);
  gate.Release(first);  // an old ticket frees nothing
  EXPECT_EQ(gate.TryHold(), 0u);
}

}  // namespace
}  // namespace kestrom
