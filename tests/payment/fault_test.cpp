// A fault around an approved payment: the client's connection dropped before its receipt.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/json_writer.h"
#include "payment_fixture.h"

namespace kestrom::test {
namespace {

TEST_F(PaymentTest, AClientThatGoesAwayBeforeItsReceiptHasThePaymentUndone) {
  // The client leaves while the library is still busy; the approval comes after.
  UseScenario(BusyApprovalScenario(500));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  ASSERT_TRUE(client->UntilMessage(kTransactionRunning));
  client->Drop();

  // The next client is served once the dropped payment has ended; until then its session start
  // is refused, and it tries again as a till would.
  std::unique_ptr<PosClient> next = Connect();
  std::optional<JsonValue> reply;
  for (int attempt = 0; attempt < 300; ++attempt) {
    next->SendText(SessionStart());
    do {
      reply = next->Next();
    } while (reply && Text(*reply, "type") == "message");
    if (!reply || Text(*reply, "type") != "error") break;
    ASSERT_EQ(Text(*reply, "message"), "Operação TEF em andamento.");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(reply);
  ASSERT_EQ(Text(*reply, "status"), "created") << WriteJson(*reply);
  const std::string next_session = Text(*reply, "session_uuid");
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "0");
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  EXPECT_TRUE(backend_->Requests().empty());

  const std::vector<JsonValue> messages = next->Converse(Payment(next_session));
  EXPECT_EQ(Text(messages.back(), "status"), "approved");
  ASSERT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 2u);
  EXPECT_EQ(Text(Journal("FinalizaTransacaoSiTefInterativo")[1].args, "confirm"), "1");
}

}  // namespace
}  // namespace kestrom::test
