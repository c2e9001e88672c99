/*
 * Tests TSessionList: lookup and removal match the identifier exactly and case-sensitively,
 * duplicates are found and removed in the order they were added, and several threads can use one
 * list at once.
 */
#include "controller/session_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrom {
namespace {

const TDateTime kExpiry = TDateTime::FromParts(2025, 3, 1, 10, 30);

TEST(TSessionList, FindsAndRemovesByExactIdentifier) {
  TSessionList list;
  list.AddItem("AAAA-1", kExpiry, 7);
  list.AddItem("BBBB-2", kExpiry.AddSeconds(1), 8);

  const std::optional<TSession> found = list.GetSession("BBBB-2");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FIdContext, 8u);
  EXPECT_EQ(found->FExpirationDateTime, kExpiry.AddSeconds(1));
  EXPECT_FALSE(list.GetSession("aaaa-1"));
  EXPECT_FALSE(list.GetSession("AAAA-1 "));

  // Removing an identifier that is not listed, or differs only in case, changes nothing.
  list.DeleteItem("aaaa-1");  // differs in case: nothing removed
  list.DeleteItem("CCCC-3");
  EXPECT_EQ(list.Count(), 2u);
  list.DeleteItem("AAAA-1");
  EXPECT_FALSE(list.GetSession("AAAA-1"));
  EXPECT_TRUE(list.GetSession("BBBB-2"));
}

TEST(TSessionList, DuplicatesAreFoundAndRemovedFirstFirst) {
  TSessionList list;
  list.AddItem("SAME", kExpiry, 1);
  list.AddItem("SAME", kExpiry, 2);
  // Lookup returns the first entry added, and DeleteItem removes that same one first.
  EXPECT_EQ(list.GetSession("SAME")->FIdContext, 1u);
  list.DeleteItem("SAME");
  EXPECT_EQ(list.GetSession("SAME")->FIdContext, 2u);
  list.DeleteItem("SAME");
  EXPECT_EQ(list.Count(), 0u);
}

TEST(TSessionList, ConnectionThreadsShareIt) {
  TSessionList list;
  list.AddItem("KEPT", kExpiry, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each add, find and remove 2000 distinct identifiers while "KEPT" must stay
    // findable; ASSERT_TRUE here only leaves the lambda.
    threads.emplace_back([&list, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        list.AddItem(id, kExpiry, static_cast<uint64_t>(t));
        ASSERT_TRUE(list.GetSession(id));
        ASSERT_TRUE(list.GetSession("KEPT"));
        list.DeleteItem(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every added identifier was removed, so only "KEPT" is left.
  EXPECT_EQ(list.Count(), 1u);
}

}  // namespace
}  // namespace kestrom
