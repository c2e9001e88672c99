// A payment whose registration with the backend fails: the client still gets its approved
// result, with payment_id 0, and the failure is logged (and told to the client when the
// backend gave no answer at all).
#include <string>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"

namespace kestrom::test {
namespace {

struct BackendCase {
  const char* name;
  HttpTestAnswer answer;
  const char* logged;       // after "Erro ao registrar transação na API: "
  const char* error_reply;  // the start of the error reply's message, or nothing
};

TEST_F(PaymentTest, BackendFailuresLeaveTheResultWithPaymentIdZero) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const BackendCase cases[] = {
      {"no answer",
       {.close_without_answer = true},
       "Request Error ",
       "Erro ao registrar transação: Request Error "},
      {"refused with a message",
       {.status = 422,
        .status_text = "Unprocessable Entity",
        .body = R"({"message":"venda encerrada"})"},
       "Code: 422 - Message: venda encerrada",
       nullptr},
      {"server error without a body",
       {.status = 500, .status_text = "Internal Server Error"},
       "500 - Internal Server Error",
       nullptr},
      {"identifier that is not an integer",
       {.status = 200, .body = R"({"data":"abc"})"},
       "identificador de pagamento inválido: abc",
       nullptr},
  };
  for (const BackendCase& row : cases) {
    SCOPED_TRACE(row.name);
    backend_->Answer(row.answer);
    const std::vector<JsonValue> messages = client->Converse(Payment(session));
    const JsonValue& result = messages.back();
    ASSERT_EQ(Text(result, "status"), "approved") << WriteJson(result);
    const JsonValue& item = result.Find("transaction_data")->items()[0];
    EXPECT_EQ(Text(item, "payment_id"), "0");
    EXPECT_EQ(Text(item, "company_id"), "77");
    EXPECT_TRUE(log_.Contains(std::string("Erro ao registrar transação na API: ") + row.logged));
    const JsonValue& before = messages[messages.size() - 2];
    if (row.error_reply != nullptr) {
      EXPECT_EQ(Text(before, "type"), "error");
      EXPECT_EQ(Text(before, "message").rfind(row.error_reply, 0), 0u) << WriteJson(before);
    } else {
      EXPECT_EQ(Text(before, "type"), "receipt");
    }
  }
}

}  // namespace
}  // namespace kestrom::test
