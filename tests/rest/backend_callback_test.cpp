/*
 * Tests the code that posts a payment result to the backend over HTTPS and writes the backend's
 * answer back into that result. Each fixture test builds a BackendCallbackContext aimed at a local
 * HTTPS test server signed by a test certificate authority, calls RegisterTransaction on a result
 * holding two transaction items, then checks the outcome, the requests the server saw, the JSON
 * the result became, the log lines and the error replies meant for the client. Further tests cover
 * reading the trust settings from the INI file and SetTransactionDataValue.
 */
#include "controller/backend_callback.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/datetime.h"
#include "support/https_test_server.h"
#include "support/manual_clock.h"
#include "support/test_certificates.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

using test::HttpsTestServer;
using test::HttpTestAnswer;

constexpr char kKey[] = "chave-de-teste-do-callback";
constexpr int64_t kCompany = 31;

// A "result" message with two transaction items.
JsonValue TwoItemResult() {
  // Both items carry sale_id 10; RegisteredText shows that a registration changes only the first.
  JsonValue result = JsonValue::Object();
  result.Add("type", "result");
  result.Add("status", "approved");
  result.Add("message", "Transação TEF concluída com sucesso.");
  JsonValue& items = result.Add("transaction_data", JsonValue::Array());
  for (const char* operation : {"credit", "debit"}) {
    JsonValue& item = items.Append(JsonValue::Object());
    item.Add("sale_id", 10);
    item.Add("operation", operation);
  }
  return result;
}

// TwoItemResult() after a registration that set `payment_id`.
std::string RegisteredText(int64_t payment_id) {
  // payment_id and company_id are appended after the first item's existing keys and the second
  // item is copied unchanged, so the comparison also checks key order in the written JSON.
  JsonValue result = TwoItemResult();
  JsonValue items = JsonValue::Array();
  JsonValue first = result.Find("transaction_data")->items()[0];
  first.Add("payment_id", payment_id);
  first.Add("company_id", kCompany);
  items.Append(std::move(first));
  items.Append(result.Find("transaction_data")->items()[1]);
  result.Set("transaction_data", std::move(items));
  return WriteJson(result);
}

class BackendCallbackTest : public ::testing::Test {
 protected:
  // The certificates are made once per suite; server_ and trust_ are initialised from
  // certificates_, so it has to be filled before any fixture is built.
  static void SetUpTestSuite() {
    certificates_ = test::MakeTempDir("callback-certs");
    test::MakeTestCertificates(certificates_);
  }

  // Built anew on each call from the current callback_url_ and trust_, so a test changes those
  // members before calling; the error replies for the client collect in replies_.
  BackendCallbackContext Context(test::LogRecorder& log) {
    return {.callback_url = callback_url_,
            .empresa_id = kCompany,
            .token_key = kKey,
            .log = log.Sink(),
            .send_error_reply = [this](const std::string& text) { replies_.push_back(text); },
            .timeout = std::chrono::milliseconds(5000),
            .trust = trust_,
            .idempotency_key = {}};
  }

  static inline std::string certificates_;
  HttpsTestServer server_{certificates_};
  // Must stay declared after server_, since its initialiser asks server_ for the URL.
  std::string callback_url_ = server_.Url("/api");
  std::vector<std::string> replies_;
  HttpsTrust trust_{.ca_file = certificates_ + "ca_cert.pem"};
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (const unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

TEST_F(BackendCallbackTest, PostsResultWithAFreshTokenPerCallAndStoresTheSlash) {
  const int64_t now = 1750000000;
  // A fixed clock makes the token times predictable: iat is expected to be now and exp now + 300.
  SetClock(std::make_shared<test::ManualClock>(TDateTime::FromUnixMillisUtc(now * 1000)));
  server_.Answer({.status = 201, .status_text = "Created", .body = "{\"data\":42}"});
  test::LogRecorder log;
  JsonValue result = TwoItemResult();

  EXPECT_EQ(RegisterTransaction(result, Context(log)).outcome, PostOutcome::kAccepted);
  // The tests expect the first call to store the base URL back with a trailing slash, /api
  // becoming /api/.
  EXPECT_EQ(callback_url_, server_.Url("/api/"));
  // Finds the "/" already there; a key given goes as the Idempotency-Key header.
  BackendCallbackContext with_key = Context(log);
  with_key.idempotency_key = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  EXPECT_EQ(RegisterTransaction(result, with_key).outcome, PostOutcome::kAccepted);
  SetClock(nullptr);

  // Both answers carried data 42; the second registration replaces the keys the first added
  // instead of repeating them.
  EXPECT_EQ(WriteJson(result), RegisteredText(42));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(replies_.empty());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string prefix = "/api/v1/sales/tef/callback/";
  std::vector<std::string> tokens;
  std::vector<std::string> ids;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    ASSERT_TRUE(request.target.starts_with(prefix)) << request.target;
    const std::string token = request.target.substr(prefix.size());
    tokens.push_back(token);
    // The header a backend that checks only the signature already knows.
    EXPECT_TRUE(token.starts_with("eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.")) << token;
    const auto verified = VerifyJWT(token, kKey);
    ASSERT_TRUE(verified.has_value());
    EXPECT_TRUE(verified->Verified);
    const JsonValue& claims = verified->Claims;
    std::vector<std::string> names;
    for (const JsonMember& member : claims.members()) names.push_back(member.name);
    // Each token is expected to carry exactly these claims, in this order; body_sha256 is the hex
    // SHA-256 of the exact request body, which ties the token to that body.
    EXPECT_EQ(names, (std::vector<std::string>{"iat", "exp", "jti", "body_sha256"}));
    EXPECT_EQ(WriteJson(*claims.Find("iat")), std::to_string(now));
    EXPECT_EQ(WriteJson(*claims.Find("exp")), std::to_string(now + 300));
    ids.push_back(claims.Find("jti")->text());
    EXPECT_EQ(claims.Find("body_sha256")->text(), Sha256Hex(request.body));
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].Header("Idempotency-Key"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Idempotency-Key"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  // Each call signs a new token with a new jti, even for the same body and the same clock.
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_FALSE(ids[0].empty());
  // The first post carries the result as it stood, without the keys it adds.
  EXPECT_EQ(requests[0].body, WriteJson(TwoItemResult()));
}

TEST_F(BackendCallbackTest, AnUntrustedCertificateIsNoAnswerUnlessInsecure) {
  test::LogRecorder log;
  JsonValue result = TwoItemResult();
  trust_ = {};  // the test CA is not in the system's store

  EXPECT_NE(RegisterTransaction(result, Context(log)).outcome, PostOutcome::kAccepted);
  // The TLS handshake fails, so the server records no request; the failure text goes once to the
  // client reply and once to the log, each behind its own prefix.
  EXPECT_TRUE(server_.Requests().empty());
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_TRUE(
      replies_[0].starts_with("Erro ao registrar transação: Request Error SSL peer "
                              "certificate or SSH remote key was not OK"))
      << replies_[0];
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines()[0],
            "Erro ao registrar transação na API: " +
                replies_[0].substr(std::string("Erro ao registrar transação: ").size()));

  trust_ = {.insecure = true};
  test::LogRecorder insecure_log;
  // Each of the two insecure posts succeeds and logs the same warning, so the warning is given on
  // every call, not once.
  for (int post = 0; post < 2; ++post) {
    result = TwoItemResult();
    EXPECT_EQ(RegisterTransaction(result, Context(insecure_log)).outcome, PostOutcome::kAccepted);
  }
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(insecure_log.Lines(),
            std::vector<std::string>(
                2, "Aviso: callback_insecure=1: o certificado do backend não é verificado."));
}

TEST(CallbackTrustTest, ReadsTheCaFileAndInsecureFromTheConfiguration) {
  struct Case {
    const char* name;
    std::string ini;
    std::string ca_file;
    bool insecure;
  };
  // dir is joined to file names by plain concatenation, so it ends in a separator; a relative
  // callback_ca_file is expected to be resolved against it.
  const std::string dir = test::MakeTempDir("callback-trust");
  const Case cases[] = {
      {"absent", "[sitef]\n", "", false},
      {"relative", "[sitef]\ncallback_ca_file=Certificado/ca_cert.pem\n",
       dir + "Certificado/ca_cert.pem", false},
      // The temporary folder is absolute on every platform ("/etc/..." has no drive on Windows).
      {"absolute", "[sitef]\ncallback_ca_file=" + dir + "ca/backend-ca.pem\n",
       dir + "ca/backend-ca.pem", false},
      {"insecure", "[sitef]\ncallback_insecure=1\n", "", true},
      {"insecure 0", "[sitef]\ncallback_insecure=0\n", "", false},
      {"insecure not a number", "[sitef]\ncallback_insecure=yes\n", "", false},
  };
  // The same INI file is overwritten for each case, so no setting carries over; only
  // callback_insecure=1 turns insecure on.
  for (const Case& c : cases) {
    std::ofstream(dir + "SvcKestromSiTef.ini", std::ios::trunc) << c.ini;
    const IniFile ini(dir + "SvcKestromSiTef.ini");
    const HttpsTrust trust = CallbackTrust(ini, dir);
    EXPECT_EQ(trust.ca_file, c.ca_file) << c.name;
    EXPECT_EQ(trust.insecure, c.insecure) << c.name;
  }
}

TEST_F(BackendCallbackTest, ReadsTheBackendsAnswer) {
  struct Case {
    const char* name;
    HttpTestAnswer answer;
    PostOutcome outcome;
    int64_t payment_id;
    std::optional<std::string> log_line;
  };
  const std::string api = "Erro ao registrar transação na API: ";
  // 200, 201 and 204 are accepted, 205 and 4xx refused, and 500 left to retry. A data field that
  // is a number or numeric text becomes payment_id, the large one digit for digit; any other body
  // leaves 0. A refusal logs the JSON message when there is one, otherwise the status line; 4.5 is
  // logged as 4,5.
  const Case cases[] = {
      {"201 with data",
       {201, "Created", "{\"data\":42}"},
       PostOutcome::kAccepted,
       42,
       std::nullopt},
      {"numeric text", {200, "OK", "{\"data\":\"77\"}"}, PostOutcome::kAccepted, 77, std::nullopt},
      {"beyond 32 bits",
       {200, "OK", "{\"data\":9007199254740993}"},
       PostOutcome::kAccepted,
       9007199254740993,
       std::nullopt},
      {"204 without body", {204, "No Content", ""}, PostOutcome::kAccepted, 0, std::nullopt},
      {"no data", {200, "OK", "{\"id\":5}"}, PostOutcome::kAccepted, 0, std::nullopt},
      {"not an object", {200, "OK", "[42]"}, PostOutcome::kAccepted, 0, std::nullopt},
      {"422 with message",
       {422, "Unprocessable Entity", "{\"message\":\"Venda não encontrada\"}"},
       PostOutcome::kRefused,
       0,
       api + "Code: 422 - Message: Venda não encontrada"},
      {"numeric message",
       {400, "Bad Request", "{\"message\":12}"},
       PostOutcome::kRefused,
       0,
       api + "Code: 400 - Message: 12"},
      {"500 without JSON: tried again later",
       {500, "Internal Server Error", "<h1>oops</h1>"},
       PostOutcome::kRetry,
       0,
       api + "500 - Internal Server Error"},
      {"205 is not accepted",
       {205, "Reset Content", ""},
       PostOutcome::kRefused,
       0,
       api + "205 - Reset Content"},
      {"JSON without message",
       {404, "Not Found", "{\"error\":\"x\"}"},
       PostOutcome::kRefused,
       0,
       api + "404 - Not Found"},
      // The payment is already confirmed: an unreadable identifier must not stop its result.
      {"data not a number",
       {200, "OK", "{\"data\":\"abc\"}"},
       PostOutcome::kAccepted,
       0,
       api + "identificador de pagamento inválido: abc"},
      {"fractional data",
       {200, "OK", "{\"data\":4.5}"},
       PostOutcome::kAccepted,
       0,
       api + "identificador de pagamento inválido: 4,5"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh log and result, while replies_ keeps growing across the cases and
    // must stay empty, since every case here got an HTTP answer.
    server_.Answer(c.answer);
    test::LogRecorder log;
    JsonValue result = TwoItemResult();
    EXPECT_EQ(RegisterTransaction(result, Context(log)).outcome, c.outcome) << c.name;
    EXPECT_EQ(WriteJson(result), RegisteredText(c.payment_id)) << c.name;
    EXPECT_EQ(log.Lines(), c.log_line ? std::vector{*c.log_line} : std::vector<std::string>{})
        << c.name;
  }
  EXPECT_TRUE(replies_.empty());
}

TEST_F(BackendCallbackTest, UnreachableBackendIsLoggedAndToldToTheClient) {
  struct Case {
    const char* name;
    std::string url;
    const char* failure;
  };
  // The port is picked free and left closed, so the connection fails.
  const Case cases[] = {
      {"closed port", "https://127.0.0.1:" + std::to_string(test::PickFreePort()),
       "Request Error Couldn't connect to server"},
      {"no base URL", "", "Request Error URL using bad/illegal format"},
  };
  for (const Case& c : cases) {
    callback_url_ = c.url;
    replies_.clear();
    test::LogRecorder log;
    JsonValue result = TwoItemResult();

    // Both failures are expected to give kRetry and leave payment_id 0 beside the company id.
    EXPECT_EQ(RegisterTransaction(result, Context(log)).outcome, PostOutcome::kRetry) << c.name;

    EXPECT_EQ(WriteJson(result), RegisteredText(0)) << c.name;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    // The failure text is cut from the first log line at "Request Error ", so the prefix check
    // holds however much detail follows it.
    const std::string failure = lines[0].substr(lines[0].find("Request Error "));
    EXPECT_EQ(lines[0], "Erro ao registrar transação na API: " + failure) << c.name;
    EXPECT_TRUE(failure.starts_with(c.failure)) << c.name << ": " << failure;
    EXPECT_EQ(lines[1], RegisteredText(0)) << c.name;
    EXPECT_EQ(replies_, std::vector<std::string>{"Erro ao registrar transação: " + failure})
        << c.name;
  }
  EXPECT_EQ(callback_url_, "");  // nothing appended to an empty base URL
}

TEST(SetTransactionDataValueTest, AppendsByKindReplacingAnEarlierKey) {
  struct Case {
    JsonValue value;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, "null"}, {7, "7"}, {1.5, "1.5"}, {true, "true"}, {"ação", "\"a\\u00E7\\u00E3o\""}};
  for (const Case& c : cases) {
    JsonValue result = TwoItemResult();
    ASSERT_TRUE(SetTransactionDataValue(result, "sale_id", c.value)) << c.text;
    EXPECT_EQ(WriteJson(*result.Find("transaction_data")),
              std::string("[{\"operation\":\"credit\",\"sale_id\":") + c.text +
                  "},{\"sale_id\":10,\"operation\":\"debit\"}]");
  }
}

TEST(SetTransactionDataValueTest, WritesNothingWithoutAFirstItem) {
  JsonValue not_array = JsonValue::Object();
  not_array.Add("transaction_data", "x");
  JsonValue empty = JsonValue::Object();
  empty.Add("transaction_data", JsonValue::Array());
  JsonValue scalar_item = JsonValue::Object();
  scalar_item.Add("transaction_data", JsonValue::Array()).Append(5);
  // A missing, non-array or empty transaction_data, or a first item that is not an object, makes
  // the call return false and leaves the result equal to what it was.
  for (const JsonValue& before : {JsonValue::Object(), not_array, empty, scalar_item}) {
    JsonValue result = before;
    EXPECT_FALSE(SetTransactionDataValue(result, "payment_id", 1)) << WriteJson(before);
    EXPECT_EQ(result, before);
  }
}

}  // namespace
}  // namespace kestrom
