// Cancelling a running request from the client: while CliSiTef waits for the card, from the
// request's own connection or from another one; during a prompt; too early; and an answer sent
// early, which the wait keeps for the next prompt.
#include <string>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"

namespace kestrom::test {
namespace {

// Every message `client` receives before the answer to a message that is always answered:
// nothing else was sent to it meanwhile.
std::vector<JsonValue> Quiet(PosClient& client) {
  // The probe always draws an error reply, which marks the end of what was received; that reply
  // itself is left out.
  const size_t first = client.received.size();
  client.SendText(R"({"type":"probe"})");
  client.Until("error");
  return {client.received.begin() + static_cast<std::ptrdiff_t>(first), client.received.end() - 1};
}

// A card prompt, then a step repeated 300 times 20 ms apart, about 6 s, long enough for a
// cancellation to arrive while it runs.
const char kCardWait[] = R"(
    {"cmd": 3, "text": "Insira ou passe o cartao"},
    {"cmd": 23, "repeat": 300, "delay_ms": 20})";

// A menu that waits for its answer while cancelling is offered.
const char kMenuWhileCancellingIsOffered[] = R"(
    {"cmd": 23, "repeat": 2},
    {"cmd": 21, "text": "1:Opcao A;2:Opcao B;"})";

// Runs twice on one session: first the paying connection cancels, then the second one does. Either
// way only the paying client hears about it.
TEST_F(PaymentTest, CancellingWhileTheCardIsAwaitedInterruptsTheLibrary) {
  UseScenario(ApprovingScenario(2, kCardWait));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  std::unique_ptr<PosClient> other = Connect();
  const std::string session = StartSession(*client);

  for (const bool from_other_connection : {false, true}) {
    SCOPED_TRACE(from_other_connection ? "from another connection" : "from the same connection");
    // Index of this round's first message, so the second round ignores what the first received.
    const size_t first = client->received.size();
    client->Send(Payment(session));
    client->Until("can_cancel");
    (from_other_connection ? *other : *client).Send(CancelMessage(session));
    client->Until("result");
    const std::vector<JsonValue> messages(
        client->received.begin() + static_cast<std::ptrdiff_t>(first), client->received.end());

    // Cancelling is offered once per payment, even though the waiting step repeats.
    int offers = 0;
    for (const JsonValue& message : messages) {
      if (Text(message, "type") == "can_cancel") {
        ++offers;
        EXPECT_EQ(WriteJson(message), R"({"type":"can_cancel","can_cancel":true})");
      }
    }
    EXPECT_EQ(offers, 1);
    ASSERT_GE(messages.size(), 2u);
    // The cancellation is confirmed just before the canceled result.
    EXPECT_EQ(Text(messages[messages.size() - 2], "type"), "confirmation");
    EXPECT_EQ(Text(messages[messages.size() - 2], "message"), "Operação cancelada pelo operador");
    EXPECT_EQ(Text(messages.back(), "status"), "canceled");
    // The last continuation the library received carried -1 in continua.
    EXPECT_EQ(Text(Journal("ContinuaFuncaoSiTefInterativo").back().args, "continua"), "-1");
    // The other connection received nothing, even in the round where it sent the cancellation.
    EXPECT_EQ(Quiet(*other), std::vector<JsonValue>{});
  }
  EXPECT_TRUE(log_.Contains("Entrou no cancelamento."));
  EXPECT_TRUE(log_.Contains("Setou no cancelamento = true"));
  EXPECT_TRUE(log_.Contains(", resultado cancelada."));
  // Neither canceled payment was ever finalized.
  EXPECT_TRUE(Journal("FinalizaTransacaoSiTefInterativo").empty());
}

TEST_F(PaymentTest, CancellingDuringAPromptAsksTheQuestion) {
  // The menu comes after cancelling is offered, so a cancellation there is accepted but first asks
  // a question.
  UseScenario(ApprovingScenario(2, kMenuWhileCancellingIsOffered));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  client->Until("menu");
  // The client answers that question from this queue, and the canceled result shows the answer
  // took effect.
  client->answers = {QuestionAnswer("Sim")};
  client->Send(CancelMessage(session));
  const JsonValue result = client->Until("result");
  EXPECT_EQ(Text(result, "status"), "canceled");
  EXPECT_TRUE(client->answers.empty()) << "the cancellation question was not asked";
}

TEST_F(PaymentTest, CancellingBeforeTheLibraryWaitsIsRefused) {
  // Here the menu comes before any wait, so cancelling is not yet offered.
  UseScenario(ApprovingScenario(2, R"(
      {"cmd": 21, "text": "1:Opcao A;2:Opcao B;"},
      {"cmd": 23, "repeat": 2})"));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  std::unique_ptr<PosClient> other = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  client->Until("menu");
  other->Send(CancelMessage(session));
  // The refusal shows only in the log; the payment goes on, and the menu answer completes it.
  ASSERT_TRUE(log_.WaitFor("Não pode cancelar"));
  client->Send(MenuAnswer("1:Opcao A"));
  EXPECT_EQ(Text(client->Until("result"), "status"), "approved");
  EXPECT_FALSE(log_.Contains("Setou no cancelamento = true"));
}

TEST_F(PaymentTest, AnAnswerSentEarlyIsKeptForTheNextPrompt) {
  // The menu expects "2", but the answer is sent during the wait, before the menu exists.
  UseScenario(ApprovingScenario(2, R"(
      {"cmd": 3, "text": "Insira ou passe o cartao"},
      {"cmd": 23, "repeat": 10},
      {"cmd": 21, "text": "1:Opcao A;2:Opcao B;", "expect": "2"})"));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  client->Until("can_cancel");
  // The early answer is kept and given to the menu when it arrives; nothing else answers it, so
  // approval shows "2" reached it.
  client->Send(MenuAnswer("2:Opcao B"));
  client->Until("menu");
  const JsonValue result = client->Until("result");
  EXPECT_EQ(Text(result, "status"), "approved") << WriteJson(result);
}

TEST_F(PaymentTest, AnAnswerKeptByOneRequestIsNoAnswerForTheNext) {
  // Function 2 never prompts; function 3's menu expects "1".
  UseScenario(R"({"functions": {
      "2": {"steps": [{"cmd": 3, "text": "Insira ou passe o cartao"}, {"cmd": 23, "repeat": 5},
                      {"cmd": 0, "field": 121, "text": "VIA"}]},
      "3": {"steps": [{"cmd": 21, "text": "1:Opcao A;2:Opcao B;", "expect": "1"},
                      {"cmd": 0, "field": 121, "text": "VIA"}]}}})");
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  client->Until("can_cancel");
  client->Send(MenuAnswer("2:Opcao B"));  // no menu comes in this request
  EXPECT_EQ(Text(client->Until("result"), "status"), "approved");

  // The kept "2" must not carry over into this request. The menu is answered from this queue, so
  // an empty queue together with approval shows that "1" was used.
  client->answers = {MenuAnswer("1:Opcao A")};
  const std::vector<JsonValue> messages = client->Converse(TransactionRequest(
      session, "transaction", 3, *ParseJson(R"({"payer_name":"Ana","transaction_value":"5"})")));
  EXPECT_TRUE(client->answers.empty());
  EXPECT_EQ(Text(messages.back(), "status"), "approved") << WriteJson(messages.back());
}

TEST_F(PaymentTest, ACancellationTooLateToStopThePaymentLeavesItApproved) {
  UseScenario(BusyApprovalScenario(300));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  std::unique_ptr<PosClient> other = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  ASSERT_TRUE(client->UntilMessage(kTransactionRunning));
  // Accepted, but CliSiTef does not wait again before it approves.
  other->Send(CancelMessage(session));
  ASSERT_TRUE(log_.WaitFor("Setou no cancelamento = true"));
  const JsonValue result = client->Until("result");
  // The flag was set, yet the approval stands: the transaction is finalized with confirm 1 and
  // registered once.
  EXPECT_EQ(Text(result, "status"), "approved") << WriteJson(result);
  EXPECT_EQ(Text(Journal("FinalizaTransacaoSiTefInterativo").back().args, "confirm"), "1");
  EXPECT_EQ(backend_->Requests().size(), 1u);
  EXPECT_EQ(Quiet(*client), std::vector<JsonValue>{});
}

// Two clients have different sales, companies and backend paths. While the owner's payment waits
// on its menu, every request from the second client is refused, and the payment then finishes with
// the owner's data.
TEST_F(PaymentTest, ASecondSessionCanNeitherRedirectNorCancelTheRunningPayment) {
  UseScenario(ApprovingScenario(2, kMenuWhileCancellingIsOffered));
  StartController();
  std::unique_ptr<PosClient> owner = Connect();
  std::unique_ptr<PosClient> intruder = Connect();
  const std::string session = StartSession(*owner, 1234, 77, "/first");
  const std::string other_session = StartSession(*intruder, 5678, 88, "/second");
  owner->Send(Payment(session));
  owner->Until("menu");  // cancelling is offered, and the payment waits for its menu answer

  const std::string busy = "Operação TEF em andamento.";
  const struct {
    const char* name;
    std::string request;
    std::string reply;
    std::vector<std::string> logged;
  } attempts[] = {
      {"a session start with another sale and backend", SessionStart(9999, 99, "/third"), busy, {}},
      {"a payment for its own sale",
       WriteJson(TransactionRequest(
           other_session, "transaction", 2,
           *ParseJson(R"({"payer_name":"Eva","transaction_value":"1,00","sale_id":4321})"))),
       busy,
       {}},
      {"a cancellation",
       WriteJson(CancelMessage(other_session)),
       "A operação TEF em andamento pertence a outra sessão.",
       {"Entrou no cancelamento.",
        "Cancelamento recusado: a operação TEF em andamento pertence a outra sessão."}},
  };
  // Each attempt must draw an error with its message and log exactly the listed lines; the two
  // busy refusals log nothing.
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    const size_t lines = log_.Lines().size();
    intruder->SendText(attempt.request);
    const JsonValue reply = intruder->Until("error");
    EXPECT_EQ(Text(reply, "message"), attempt.reply);
    const std::vector<std::string> all = log_.Lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end()),
              attempt.logged);
  }

  owner->Send(MenuAnswer("1:Opcao A"));
  const JsonValue result = owner->Until("result");
  ASSERT_EQ(Text(result, "status"), "approved") << WriteJson(result);
  const JsonValue& item = result.Find("transaction_data")->items()[0];
  EXPECT_EQ(Text(item, "sale_id"), "1234");
  EXPECT_EQ(Text(item, "company_id"), "77");
  const std::vector<HttpTestRequest> posts = backend_->Requests();
  ASSERT_EQ(posts.size(), 1u);
  // The registration uses the owner's backend path and sale, so nothing from the second session
  // got into it.
  EXPECT_TRUE(posts[0].target.starts_with("/first/v1/sales/tef/callback/")) << posts[0].target;
  EXPECT_NE(posts[0].body.find("\"sale_id\":1234"), std::string::npos) << posts[0].body;
  // The intruder's cancellation never set the cancel flag.
  EXPECT_FALSE(log_.Contains("Setou no cancelamento = true"));
  EXPECT_EQ(Quiet(*intruder), std::vector<JsonValue>{});
}

TEST_F(PaymentTest, ACancellationOnThePaymentsConnectionNamingAnotherSessionIsRefused) {
  UseScenario(ApprovingScenario(2, kCardWait));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  // Both sessions belong to the same connection; the cancellation below names the one not paying.
  const std::string other_session = StartSession(*client, 5678, 88);
  client->Send(Payment(session));
  client->Until("can_cancel");

  client->Send(CancelMessage(other_session));
  EXPECT_EQ(Text(client->Until("error"), "message"),
            "A operação TEF em andamento pertence a outra sessão.");
  EXPECT_TRUE(
      log_.Contains("Cancelamento recusado: a operação TEF em andamento pertence a outra sessão."));
  EXPECT_FALSE(log_.Contains("Setou no cancelamento = true"));

  // The payment went on: its own session still cancels it.
  client->Send(CancelMessage(session));
  EXPECT_EQ(Text(client->Until("result"), "status"), "canceled");
}

}  // namespace
}  // namespace kestrom::test
