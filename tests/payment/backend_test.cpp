// A payment whose registration with the backend fails: the client still gets its approved
// result, with payment_id 0, and the failure is logged (and told to the client when the
// backend gave no answer at all).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"

namespace kestrom::test {
namespace {

// One way the backend can fail to register a payment.
struct BackendCase {
  const char* name;
  HttpTestAnswer answer;
  const char* logged;       // after "Erro ao registrar transação na API: "
  const char* error_reply;  // the start of the error reply's message, or nothing
};

// All rows run on one session and connection, each as a new payment against a new backend answer.
// log_ accumulates across rows, but each row's logged text differs, so Contains finds only that
// row's line.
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
    // Sets what the test backend returns to the registration this payment makes.
    backend_->Answer(row.answer);
    const std::vector<JsonValue> messages = client->Converse(Payment(session));
    const JsonValue& result = messages.back();
    // A failed registration does not change the card result, which stays approved.
    ASSERT_EQ(Text(result, "status"), "approved") << WriteJson(result);
    const JsonValue& item = result.Find("transaction_data")->items()[0];
    // 0 marks a payment the backend did not register; company_id still comes from the session.
    EXPECT_EQ(Text(item, "payment_id"), "0");
    EXPECT_EQ(Text(item, "company_id"), "77");
    EXPECT_TRUE(log_.Contains(std::string("Erro ao registrar transação na API: ") + row.logged));
    // The message right before the result is an error only when the backend gave no answer, and a
    // receipt otherwise.
    const JsonValue& before = messages[messages.size() - 2];
    if (row.error_reply != nullptr) {
      EXPECT_EQ(Text(before, "type"), "error");
      // rfind from position 0 can only match at the start, so this is a prefix test.
      EXPECT_EQ(Text(before, "message").rfind(row.error_reply, 0), 0u) << WriteJson(before);
    } else {
      EXPECT_EQ(Text(before, "type"), "receipt");
    }
  }
}

// Only the backend's certificate check varies. Each row sets or removes both ini keys before its
// payment, so no setting from an earlier row carries over.
TEST_F(PaymentTest, TheBackendsCertificateIsCheckedAsTheConfigurationSays) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const std::string warning =
      "Aviso: callback_insecure=1: o certificado do backend não é verificado.";
  const std::string untrusted = "Request Error SSL peer certificate or SSH remote key was not OK";
  struct Case {
    const char* name;
    const char* ca_file;   // callback_ca_file, or null: absent
    const char* insecure;  // callback_insecure, or null: absent
    const char* payment_id;
    bool posted;
  };
  const Case cases[] = {
      {"the system store only: untrusted", nullptr, nullptr, "0", false},
      {"the deployment's CA, relative to the program folder", "Certificado/ca_cert.pem", nullptr,
       "42", true},
      {"insecure", nullptr, "1", "42", true},
      {"insecure 0: untrusted", nullptr, "0", "0", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const auto& [key, value] : {std::pair{"callback_ca_file", row.ca_file},
                                     std::pair{"callback_insecure", row.insecure}}) {
      if (value != nullptr) {
        ini_->WriteString("sitef", key, value);
      } else {
        ini_->DeleteKey("sitef", key);
      }
    }
    // Request and log counts taken before the payment, so the checks below see only this row's
    // effects.
    const size_t posts = backend_->Requests().size();
    const size_t lines = log_.Lines().size();

    const std::vector<JsonValue> messages = client->Converse(Payment(session));

    const JsonValue& result = messages.back();
    ASSERT_EQ(Text(result, "status"), "approved") << WriteJson(result);
    EXPECT_EQ(Text(result.Find("transaction_data")->items()[0], "payment_id"), row.payment_id);
    // An untrusted backend is never reached: the certificate failure comes before any request is
    // recorded.
    EXPECT_EQ(backend_->Requests().size(), posts + (row.posted ? 1 : 0));
    const std::vector<std::string> all = log_.Lines();
    const std::vector<std::string> logged(all.begin() + static_cast<std::ptrdiff_t>(lines),
                                          all.end());
    const JsonValue& before = messages[messages.size() - 2];
    // Only the value 1 turns checking off; 0 behaves as if the key were absent.
    const bool insecure = row.insecure != nullptr && std::string(row.insecure) == "1";
    // The warning is logged once for each payment made with checking off.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), warning), insecure ? 1 : 0);
    // Trusted rows register, get the identifier 42 and a receipt; untrusted ones send the client
    // an error and log the same certificate failure.
    if (row.posted) {
      EXPECT_EQ(Text(before, "type"), "receipt");
    } else {
      EXPECT_EQ(Text(before, "type"), "error");
      EXPECT_EQ(Text(before, "message").rfind("Erro ao registrar transação: " + untrusted, 0), 0u)
          << WriteJson(before);
      EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                             [&](const std::string& line) {
                               return line.starts_with("Erro ao registrar transação na API: " +
                                                       untrusted);
                             }),
                logged.end());
    }
  }
}

}  // namespace
}  // namespace kestrom::test
