/*
 * Checks the journal's everyday use through the fixture's JournalTest. Each test opens a journal
 * on a fresh file, records operations with Payment and moves the fixture clock to check
 * timestamps, retry times and age limits. Results are read back through Find, the outbox queries,
 * DayList and Prune. One test closes and reopens the journal to show that every field is kept in
 * the file. The clock moves only through now_, so each expected time is kStart plus the seconds
 * advanced.
 */
#include "journal/payment_journal.h"

#include <gtest/gtest.h>

#include <vector>

#include "journal_fixture.h"

namespace kestrom::test {
namespace {

// Keeps just the ids in their order, so that a query's ordering can be compared as a plain vector.
std::vector<int64_t> Ids(const std::vector<JournalEntry>& entries) {
  std::vector<int64_t> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

TEST_F(JournalTest, RecordsAnOperationAndEveryChangeToIt) {
  auto journal = Open();
  ASSERT_TRUE(journal->available());
  const auto created = journal->Create(Payment(4711, "key-1"));
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->existed);
  const JournalEntry& e = created->entry;
  EXPECT_GT(e.id, 0);
  EXPECT_EQ(e.session_uuid, "5f0c8a2e-0d1b-4c52-9a51-6a4f4a7e1c11");
  EXPECT_EQ(e.sale_id, 4711);
  EXPECT_EQ(e.company_id, 12);
  EXPECT_EQ(e.callback_url, "https://backend.example/");
  EXPECT_EQ(e.operation, JournalOperation::kTransaction);
  EXPECT_EQ(e.function_code, 3);
  EXPECT_EQ(e.value, Currency::FromRaw(1234567));
  EXPECT_EQ(e.idempotency_key, "key-1");
  EXPECT_EQ(e.state, JournalState::kStarted);
  EXPECT_EQ(e.result_json, std::nullopt);
  // The post key is generated at creation with the same length as session_uuid's text, 36
  // characters.
  EXPECT_EQ(e.post_key.size(), 36u);
  EXPECT_EQ(e.post_state, BackendPostState::kNone);
  EXPECT_EQ(e.post_attempts, 0);
  EXPECT_EQ(e.next_attempt_unix_ms, std::nullopt);
  EXPECT_EQ(e.created_unix_ms, kStart);
  // Creation stamps both times with the fixture clock as it stands, kStart.
  EXPECT_EQ(e.updated_unix_ms, kStart);

  AdvanceSeconds(5);
  const std::string result =
      R"({"type":"result","status":"approved","message":"Transa\u00e7\u00e3o TEF conclu\u00edda"})";
  EXPECT_TRUE(journal->SetFiscalDocument(e.id, {"4711", "20260310", "120000"}));
  EXPECT_TRUE(journal->SetState(e.id, JournalState::kApproved));
  EXPECT_TRUE(journal->SetNsu(e.id, "000123"));
  EXPECT_TRUE(journal->SetResult(e.id, JournalState::kConfirmed, result));

  // What a new run of the service reads back.
  journal.reset();
  journal = Open();
  const auto read = journal->Find(e.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fiscal.number, "4711");
  EXPECT_EQ(read->fiscal.date, "20260310");
  EXPECT_EQ(read->fiscal.time, "120000");
  EXPECT_EQ(read->nsu, "000123");
  EXPECT_EQ(read->state, JournalState::kConfirmed);
  EXPECT_EQ(read->result_json, result);
  EXPECT_EQ(read->created_unix_ms, kStart);
  // All four setters ran after the clock moved 5 s, so updated is kStart + 5000 while created
  // stays kStart.
  EXPECT_EQ(read->updated_unix_ms, kStart + 5000);
  EXPECT_EQ(read->value, e.value);
  EXPECT_EQ(read->post_key, e.post_key);

  // An empty view clears the NSU, and Find reads it back as an empty string.
  EXPECT_TRUE(journal->SetNsu(e.id, std::string_view()));
  EXPECT_EQ(journal->Find(e.id)->nsu, "");

  // An unknown id gives false and a log line, and creates no row.
  EXPECT_FALSE(journal->SetState(e.id + 1, JournalState::kFailed));
  EXPECT_TRUE(log_.Contains("operação inexistente"));
  EXPECT_FALSE(journal->Find(e.id + 1));
}

TEST_F(JournalTest, AnIdempotencyKeyHeldGivesTheOperationThatHoldsIt) {
  auto journal = Open();
  const auto first = journal->Create(Payment(1, "key-1"));
  ASSERT_TRUE(first);
  // The clock moves and the new request differs in sale and value. The unchanged created time and
  // sale then prove that nothing was written over.
  AdvanceSeconds(60);
  auto again = Payment(2, "key-1");
  again.value = Currency::FromCents(99);
  const auto second = journal->Create(again);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->existed);
  EXPECT_EQ(second->entry.id, first->entry.id);
  EXPECT_EQ(second->entry.sale_id, 1) << "the stored operation is left as it was";
  EXPECT_EQ(second->entry.value, first->entry.value);
  EXPECT_EQ(second->entry.created_unix_ms, kStart);
  EXPECT_EQ(second->entry.post_key, first->entry.post_key);

  ASSERT_TRUE(journal->FindByIdempotencyKey("key-1"));
  EXPECT_EQ(journal->FindByIdempotencyKey("key-1")->id, first->entry.id);
  EXPECT_FALSE(journal->FindByIdempotencyKey("key-2"));

  // Operations without a key never collide; another key is another operation.
  const auto no_key_a = journal->Create(Payment(3));
  const auto no_key_b = journal->Create(Payment(3));
  const auto other_key = journal->Create(Payment(1, "key-2"));
  ASSERT_TRUE(no_key_a && no_key_b && other_key);
  EXPECT_FALSE(no_key_a->existed || no_key_b->existed || other_key->existed);
  EXPECT_EQ(no_key_a->entry.idempotency_key, std::nullopt);
  EXPECT_NE(no_key_a->entry.id, no_key_b->entry.id);
  EXPECT_NE(no_key_a->entry.post_key, no_key_b->entry.post_key);
  EXPECT_NE(other_key->entry.id, first->entry.id);
}

TEST_F(JournalTest, LatestBySaleIdIsTheCompanysLastOperationOfThatSale) {
  auto journal = Open();
  auto of_company = [](int64_t company, int64_t sale) {
    NewOperation op = Payment(sale);
    op.company_id = company;
    return op;
  };
  // Company 1 has two operations for sale 7; the later one, with the higher id, is the latest.
  journal->Create(of_company(1, 7));
  const auto other_company = journal->Create(of_company(2, 7));
  const auto latest = journal->Create(of_company(1, 7));
  journal->Create(of_company(1, 8));
  ASSERT_TRUE(other_company && latest);

  ASSERT_TRUE(journal->LatestBySaleId(1, 7));
  EXPECT_EQ(journal->LatestBySaleId(1, 7)->id, latest->entry.id);
  ASSERT_TRUE(journal->LatestBySaleId(2, 7));
  EXPECT_EQ(journal->LatestBySaleId(2, 7)->id, other_company->entry.id);
  EXPECT_FALSE(journal->LatestBySaleId(1, 9));
}

TEST_F(JournalTest, LatestUnfinishedIsTheLastOperationWithoutAnOutcome) {
  auto journal = Open();
  // An empty journal has no unfinished operation.
  EXPECT_FALSE(journal->LatestUnfinished());
  const int64_t approved = journal->Create(Payment(1))->entry.id;
  ASSERT_TRUE(journal->SetState(approved, JournalState::kApproved));
  const int64_t started = journal->Create(Payment(2))->entry.id;
  ASSERT_EQ(journal->LatestUnfinished()->id, started);

  // A declined result ends the later operation, so the approved one, which still has no outcome,
  // becomes the latest unfinished. kUndone then ends it as well.
  ASSERT_TRUE(journal->SetResult(started, JournalState::kDeclined, "{}"));
  ASSERT_EQ(journal->LatestUnfinished()->id, approved);
  ASSERT_TRUE(journal->SetState(approved, JournalState::kUndone));
  EXPECT_FALSE(journal->LatestUnfinished());
}

TEST_F(JournalTest, AFailedPostIsRetriedWithADoublingWaitCappedAtTenMinutes) {
  auto journal = Open();
  const int64_t id = journal->Create(Payment(1))->entry.id;

  // Owed before the first post, and not due before the first wait: the caller posts first.
  ASSERT_TRUE(journal->SchedulePost(id, 30));
  // SchedulePost owes a post 30 s ahead without counting an attempt, so nothing is due yet.
  EXPECT_TRUE(journal->DueOutbox(10).empty());
  EXPECT_EQ(journal->NextOutboxAttempt(), now_ + 30000);
  EXPECT_EQ(journal->Find(id)->post_attempts, 0);

  // Each failed post waits 30 s doubled once per earlier attempt, so attempt n waits 30·2^(n−1) s.
  // From the sixth attempt, 30·32 = 960 s exceeds the cap and becomes 600 s.
  const int expected_waits[] = {30, 60, 120, 240, 480, 600, 600};
  int attempts = 0;
  for (int wait : expected_waits) {
    SCOPED_TRACE("attempt " + std::to_string(attempts + 1));
    ASSERT_TRUE(journal->MarkPostPending(id, "HTTP 503", 30));
    const auto e = journal->Find(id);
    EXPECT_EQ(e->post_state, BackendPostState::kPending);
    EXPECT_EQ(e->post_attempts, ++attempts);
    EXPECT_EQ(e->next_attempt_unix_ms, now_ + wait * 1000);
    EXPECT_EQ(e->last_post_error, "HTTP 503");
    // One second early the post is not due, and at the exact time it is; so due means a next
    // attempt at or before now.
    AdvanceSeconds(wait - 1);
    EXPECT_TRUE(journal->DueOutbox(10).empty());
    AdvanceSeconds(1);
    EXPECT_EQ(Ids(journal->DueOutbox(10)), std::vector<int64_t>{id});
  }

  ASSERT_TRUE(journal->MarkPostDelivered(id));
  const auto delivered = journal->Find(id);
  EXPECT_EQ(delivered->post_state, BackendPostState::kDelivered);
  // Delivery counts as an attempt too: seven failures plus one makes eight, and it leaves no time
  // owed.
  EXPECT_EQ(delivered->post_attempts, attempts + 1);
  EXPECT_EQ(delivered->next_attempt_unix_ms, std::nullopt);
  EXPECT_TRUE(journal->DueOutbox(10).empty());
  EXPECT_EQ(journal->NextOutboxAttempt(), std::nullopt);

  // A first wait above the cap is the cap.
  const int64_t slow = journal->Create(Payment(2))->entry.id;
  ASSERT_TRUE(journal->MarkPostPending(slow, "timeout", 900));
  // A first wait of 900 s already exceeds the cap, so it becomes 600 s, or 600000 ms.
  EXPECT_EQ(journal->Find(slow)->next_attempt_unix_ms, now_ + 600000);
}

TEST_F(JournalTest, DueOutboxGivesOwedPostsEarliestFirstUpToTheLimit) {
  auto journal = Open();
  const int64_t scheduled = journal->Create(Payment(1))->entry.id;
  const int64_t retried = journal->Create(Payment(2))->entry.id;
  const int64_t refused = journal->Create(Payment(3))->entry.id;
  journal->Create(Payment(4));  // owes no post
  ASSERT_TRUE(journal->SchedulePost(scheduled, 30));
  ASSERT_TRUE(journal->MarkPostPending(retried, "connection refused", 10));
  ASSERT_TRUE(journal->MarkPostPending(refused, "HTTP 500", 10));
  ASSERT_TRUE(journal->MarkPostFailed(refused, "HTTP 422"));
  // The refused post no longer counts, because MarkPostFailed cleared its time; the earliest owed
  // time is the retry at kStart + 10000.
  EXPECT_EQ(journal->NextOutboxAttempt(), kStart + 10000);

  AdvanceSeconds(60);
  // Retried, due at kStart + 10000, comes before scheduled at kStart + 30000. The refused post and
  // the one that owes nothing are left out.
  EXPECT_EQ(Ids(journal->DueOutbox(10)), (std::vector<int64_t>{retried, scheduled}));
  EXPECT_EQ(Ids(journal->DueOutbox(1)), std::vector<int64_t>{retried});

  const auto e = journal->Find(refused);
  EXPECT_EQ(e->post_state, BackendPostState::kFailedPermanent);
  // Both MarkPostPending and MarkPostFailed counted an attempt.
  EXPECT_EQ(e->post_attempts, 2);
  EXPECT_EQ(e->last_post_error, "HTTP 422");
  EXPECT_EQ(e->next_attempt_unix_ms, std::nullopt);
}

TEST_F(JournalTest, DayListHoldsTheOperationsCreatedOnOneLocalDate) {
  auto journal = Open();
  now_ = kStart + (11 * 3600 + 59 * 60) * 1000;  // 10/03/2026 23:59 local, 11/03 02:59 UTC
  const int64_t late = journal->Create(Payment(1))->entry.id;
  AdvanceSeconds(120);  // 11/03/2026 00:01 local
  const int64_t early = journal->Create(Payment(2))->entry.id;
  const int64_t later = journal->Create(Payment(3))->entry.id;

  // All three rows fall on 11/03 in UTC, yet late is listed under 10/03: DayList goes by the local
  // date.
  EXPECT_EQ(Ids(journal->DayList(TDateTime::FromParts(2026, 3, 10))), std::vector<int64_t>{late});
  // The time of day in the date passed is ignored; only its day selects the rows.
  EXPECT_EQ(Ids(journal->DayList(TDateTime::FromParts(2026, 3, 11, 18, 30))),
            (std::vector<int64_t>{early, later}));
  EXPECT_TRUE(journal->DayList(TDateTime::FromParts(2026, 3, 12)).empty());
}

TEST_F(JournalTest, PruneDeletesOldOperationsButKeepsThoseWhosePostIsOwed) {
  auto journal = Open();
  const int64_t old_plain = journal->Create(Payment(1))->entry.id;
  const int64_t old_owed = journal->Create(Payment(2))->entry.id;
  const int64_t old_delivered = journal->Create(Payment(3))->entry.id;
  ASSERT_TRUE(journal->MarkPostPending(old_owed, "HTTP 503", 30));
  ASSERT_TRUE(journal->MarkPostDelivered(old_delivered));
  // The three old rows are now 1 s short of 90 days old, and recent is created at this moment.
  AdvanceSeconds(90 * 86400 - 1);
  const int64_t recent = journal->Create(Payment(4))->entry.id;

  EXPECT_EQ(journal->Prune(), 0) << "exactly 90 days old is kept";
  AdvanceSeconds(2);
  // Two s later old_plain and old_delivered are deleted. old_owed survives because its post is
  // still pending, and recent is only 2 s old.
  EXPECT_EQ(journal->Prune(), 2);
  EXPECT_FALSE(journal->Find(old_plain));
  EXPECT_FALSE(journal->Find(old_delivered));
  EXPECT_TRUE(journal->Find(old_owed));
  EXPECT_TRUE(journal->Find(recent));

  // Ids are never given again, even after the newest rows were pruned.
  AdvanceSeconds(365 * 86400);
  EXPECT_TRUE(journal->MarkPostDelivered(old_owed));
  // A year later, with old_owed now delivered, a 30-day limit deletes both remaining rows and
  // leaves the table empty.
  EXPECT_EQ(journal->Prune(30), 2);
  // The table is empty, so a new id above recent shows that the ids are not restarted from the
  // rows that remain.
  EXPECT_GT(journal->Create(Payment(5))->entry.id, recent);
}

}  // namespace
}  // namespace kestrom::test
