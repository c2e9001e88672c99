// The payment journal seen from the client and the backend: a request repeated with the same
// idempotency key, "/transaction/status", the backend outbox that posts again what the backend
// did not take (also after a restart), and a journal file that is corrupt.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/transaction_messages.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"
#include "platform/datetime.h"
#include "platform/regional.h"

namespace kestrom::test {
namespace {

// A key the service accepts, unlike the refused rows below with an empty key, a blank inside, or
// 256 characters.
constexpr char kKey[] = "pdv-7/venda-1234/pagamento-1";

// The request is taken by value, so adding the key changes only this copy and never the caller's
// object.
JsonValue WithKey(JsonValue request, const std::string& key) {
  request.Add("idempotency_key", key);
  return request;
}

// Tests compare whole reply strings, so this text must match WriteJson's output exactly: key
// order, quoting and no spaces.
std::string StatusText(const std::string& status) {
  return R"({"type":"transaction_status","status":")" + status + R"("})";
}

TEST_F(PaymentTest, ARepeatedRequestGetsTheSameResultWithoutReachingTheLibrary) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const JsonValue request = WithKey(Payment(session), kKey);
  const std::string result = WriteJson(client->Converse(request).back());
  ASSERT_EQ(Text(*ParseJson(result), "status"), "approved") << result;
  // Counted after the first payment, so the checks below prove that neither the repeat nor the
  // refused requests started the library again.
  const size_t started = Journal("IniciaFuncaoSiTefInterativo").size();

  // RepliesTo returns every reply to the request; exactly one is expected, identical byte for byte
  // to the first result.
  EXPECT_EQ(client->RepliesTo(request), std::vector<std::string>{result});
  EXPECT_EQ(Journal("IniciaFuncaoSiTefInterativo").size(), started);
  EXPECT_EQ(backend_->Requests().size(), 1u) << "the backend is not told twice";

  // The same key for anything else is refused, and so is a key that is not one.
  JsonValue other_sale = Payment(session);
  other_sale.Add("sale_id", 99);
  // Each row must get exactly one error reply. A known key used for another sale and a malformed
  // key get different messages.
  const struct {
    const char* name;
    JsonValue request;
    const char* error;
  } refused[] = {
      {"another sale", WithKey(other_sale, kKey), kIdempotencyKeyReusedMessage},
      {"empty key", WithKey(Payment(session), ""), kIdempotencyKeyInvalidMessage},
      {"blank inside", WithKey(Payment(session), "a b"), kIdempotencyKeyInvalidMessage},
      {"too long", WithKey(Payment(session), std::string(256, 'k')), kIdempotencyKeyInvalidMessage},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(client->RepliesTo(row.request), std::vector<std::string>{Error(row.error)});
  }
  EXPECT_EQ(Journal("IniciaFuncaoSiTefInterativo").size(), started);
}

TEST_F(PaymentTest, StatusTellsTheLastKnownOutcome) {
  // A scenario with a menu step makes the payment wait for a menu answer, which opens a window for
  // asking its status while it runs.
  UseScenario(ApprovingScenario(3, R"({"cmd": 21, "text": "1:Cartao da loja;2:Outro;"})"));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  std::unique_ptr<PosClient> till = Connect();
  const std::string session = StartSession(*client);
  const std::string other = StartSession(*till);

  // While it runs, from another connection.
  client->Send(WithKey(Payment(session, 3), kKey));
  // Blocks until the payment waits on the menu, so the till's status query below meets the
  // operation still running.
  client->Until("menu");
  EXPECT_EQ(till->RepliesTo(StatusRequest(other, "idempotency_key", kKey)),
            std::vector<std::string>{StatusText("running")});
  client->Send(MenuAnswer("1"));
  const std::string result = WriteJson(client->Until("result"));

  std::unique_ptr<PosClient> stranger = Connect();
  // A session for another company; asking about the same key from it must give "unknown", not this
  // company's result.
  const std::string other_company = StartSession(*stranger, 1234, 78);
  const struct {
    const char* name;
    std::string session;
    JsonValue request;
    std::vector<std::string> replies;
  } rows[] = {
      {"by key", other, StatusRequest(other, "idempotency_key", kKey), {result}},
      {"by sale", other, StatusRequest(other, "sale_id", 1234), {result}},
      {"sale as text", other, StatusRequest(other, "sale_id", "1234"), {result}},
      {"unknown key", other, StatusRequest(other, "idempotency_key", "x"), {StatusText("unknown")}},
      {"sale without operations",
       other,
       StatusRequest(other, "sale_id", 5),
       {StatusText("unknown")}},
      {"another company's",
       other_company,
       StatusRequest(other_company, "idempotency_key", kKey),
       {StatusText("unknown")}},
      {"neither key nor sale",
       other,
       StatusRequest(other, "nsu", "1"),
       {Error("Campo sale_id nao encontrado.")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row is sent on the connection that owns its session: the till for `other`, the stranger
    // for the other company.
    PosClient& asker = row.session == other ? *till : *stranger;
    EXPECT_EQ(asker.RepliesTo(row.request), row.replies);
  }
  // A status request whose type is "transaction" is refused with an error rather than answered.
  JsonValue wrong_type = StatusRequest(other, "sale_id", 1234);
  wrong_type.Set("type", "transaction");
  EXPECT_EQ(till->RepliesTo(wrong_type),
            std::vector<std::string>{Error("O campo type diferente de status")});
}

TEST_F(PaymentTest, HistoryListsTheDaysOperations) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Converse(Payment(session));
  // The date a history request without "date" reports, in the form the service writes.
  const std::string today = FormatDateTime("yyyy-mm-dd", Now());

  // Returns the single reply, or "" when there are none or several, so a wrong count fails the
  // comparison instead of indexing out of range.
  const auto history = [&](const std::optional<std::string>& date) {
    JsonValue request = JsonValue::Object();
    request.Add("route", "/transaction/history");
    request.Add("session_uuid", session);
    request.Add("type", "history");
    if (date) request.Add("date", *date);
    const std::vector<std::string> replies = client->RepliesTo(request);
    return replies.size() == 1 ? replies[0] : "";
  };
  const JsonValue listed = *ParseJson(history(std::nullopt));
  EXPECT_EQ(Text(listed, "date"), today);
  ASSERT_EQ(listed.Find("operations")->items().size(), 1u) << WriteJson(listed);
  const JsonValue& item = listed.Find("operations")->items()[0];
  // The full key list in order, so an added, missing or reordered field fails.
  EXPECT_EQ(Keys(item),
            (std::vector<std::string>{"time", "sale_id", "operation", "function", "value", "nsu",
                                      "state", "backend", "backend_attempts"}));
  // Joined into one string, so a single failure shows all fields at once; backend_attempts is 1
  // because the backend took the first post.
  EXPECT_EQ(Text(item, "sale_id") + " " + Text(item, "operation") + " " + Text(item, "function") +
                " " + Text(item, "value") + " " + Text(item, "state") + " " +
                Text(item, "backend") + " " + Text(item, "backend_attempts"),
            "1234 transaction 2 10 confirmed delivered 1");
  EXPECT_EQ(Text(item, "nsu").size(), 6u) << "the simulator's NSU";
  // Naming today's date explicitly gives the same text as leaving the date out.
  EXPECT_EQ(history(today), WriteJson(listed));
  // A valid past date with nothing recorded yields an empty list, not an error.
  EXPECT_EQ(history("2001-01-01"),
            R"({"type":"transaction_history","date":"2001-01-01","operations":[]})");
  // Month 13 makes the date invalid.
  EXPECT_EQ(history("2025-13-01"), Error(kHistoryDateInvalidMessage));
}

// The backend answers 503 to the first `failures` posts, then takes them.
void FailFirstPosts(HttpsTestServer& backend, int failures) {
  // The counter sits behind a shared_ptr so the handler's copy keeps it alive after this function
  // returns. With failures = 2, fetch_add returns 0 and 1 for the first two posts (answered 503)
  // and 2 from then on (answered 201).
  auto count = std::make_shared<std::atomic<int>>(0);
  backend.Handle([count, failures](const HttpTestRequest&) {
    if (count->fetch_add(1) < failures) {
      return HttpTestAnswer{.status = 503, .status_text = "Service Unavailable"};
    }
    return HttpTestAnswer{.status = 201, .status_text = "Created", .body = R"({"data":42})"};
  });
}

TEST_F(PaymentTest, TheOutboxPostsAgainUntilTheBackendTakesTheResult) {
  ini_->WriteInteger("sitef", "callback_retry_seconds", 1);
  FailFirstPosts(*backend_, 2);
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const JsonValue result = client->Converse(Payment(session)).back();
  // The client gets its result while the backend is still refusing, so it carries payment_id "0"
  // rather than an id from the backend.
  EXPECT_EQ(Text(result.Find("transaction_data")->items()[0], "payment_id"), "0");

  // Posted again after 1 s and then 2 s, with the same body and the same key.
  ASSERT_TRUE(Eventually([&] { return backend_->Requests().size() == 3; }, 20s));
  // Three posts: the two answered 503 and the third answered 201.
  const std::vector<HttpTestRequest> posts = backend_->Requests();
  const std::optional<std::string> key = posts[0].Header("Idempotency-Key");
  ASSERT_TRUE(key && !key->empty());
  for (const HttpTestRequest& post : posts) {
    EXPECT_EQ(post.body, posts[0].body);
    EXPECT_EQ(post.Header("Idempotency-Key"), key);
  }
  // Body and idempotency key stay fixed across retries, while the target differs between posts.
  EXPECT_NE(posts[1].target, posts[0].target) << "each post has its own token";
  EXPECT_TRUE(
      Eventually([&] { return log_.Contains("Transação registrada na API após 3 tentativas"); }));

  // A refusal is final.
  backend_->Answer({.status = 422, .status_text = "Unprocessable Entity"});
  // A second payment whose post is answered 422. After 2.5 s, longer than the 1 s retry interval,
  // only that one post is added (3 + 1 = 4), so it was not retried.
  client->Converse(Payment(session));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(backend_->Requests().size(), 4u);
}

TEST_F(PaymentTest, AResultTheBackendDidNotTakeIsPostedAfterARestart) {
  ini_->WriteInteger("sitef", "callback_retry_seconds", 1);
  backend_->Answer({.status = 503, .status_text = "Service Unavailable"});
  StartController();
  {
    std::unique_ptr<PosClient> client = Connect();
    client->Converse(Payment(StartSession(*client)));
  }
  // Stopped while the backend still refuses, so only the next start can get the result taken.
  StopController();
  // Includes every retry made during the first run; the restart must add at least one more.
  const size_t before = backend_->Requests().size();
  backend_->Answer({.status = 201, .status_text = "Created", .body = R"({"data":42})"});

  StartController();
  // The post after the restart repeats the first one's body and key.
  ASSERT_TRUE(Eventually([&] { return backend_->Requests().size() > before; }));
  const std::vector<HttpTestRequest> posts = backend_->Requests();
  EXPECT_EQ(posts.back().body, posts.front().body);
  EXPECT_EQ(posts.back().Header("Idempotency-Key"), posts.front().Header("Idempotency-Key"));
}

TEST_F(PaymentTest, ACorruptJournalIsSetAsideAndPaymentsGoOn) {
  std::filesystem::create_directories(dir_ + "TEF");
  // 8192 bytes of 'x' are not a journal the service can open, yet the payment and the status
  // lookup below must still work.
  std::ofstream(dir_ + "TEF/journal.db", std::ios::binary) << std::string(8192, 'x');
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const std::string result = WriteJson(client->Converse(WithKey(Payment(session), kKey)).back());
  EXPECT_EQ(Text(*ParseJson(result), "status"), "approved");
  EXPECT_EQ(client->RepliesTo(StatusRequest(session, "idempotency_key", kKey)),
            std::vector<std::string>{result});
  bool set_aside = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "TEF")) {
    // Only the prefix is fixed, so entries are matched by the start of their name.
    set_aside |= entry.path().filename().string().starts_with("journal.db.corrupt-");
  }
  EXPECT_TRUE(set_aside);
}

}  // namespace
}  // namespace kestrom::test
