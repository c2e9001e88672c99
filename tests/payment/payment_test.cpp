// Payments, cancellations and reprints that end approved, end to end: the client's prompts and
// messages, the receipts, the library's confirmation, the backend registration and the result.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controller/backend_callback.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "payment_fixture.h"
#include "platform/datetime.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

// The exact order of an approved item's members. Keys compares with it in order, so a reordered
// member fails.
const std::vector<std::string> kPaymentKeys = {"sale_id",
                                               "operation",
                                               "card_number",
                                               "operator",
                                               "payer_name",
                                               "institution",
                                               "payment_method_code",
                                               "payment_method_description",
                                               "hash",
                                               "nsu_code",
                                               "authorization_code",
                                               "establishment_code",
                                               "number_of_installments",
                                               "transaction_value",
                                               "transaction_date_time",
                                               "gateway",
                                               "receipt",
                                               "payment_id",
                                               "company_id"};

// kPaymentKeys without `removed`, with `added` after "operator".
std::vector<std::string> KeysWith(const std::vector<std::string>& removed,
                                  const std::string& added = "") {
  // For example, KeysWith({"card_number"}, "canceled_nsu") gives sale_id, operation, operator,
  // canceled_nsu, payer_name, and so on.
  std::vector<std::string> keys;
  for (const std::string& key : kPaymentKeys) {
    if (std::find(removed.begin(), removed.end(), key) != removed.end()) continue;
    keys.push_back(key);
    if (key == "operator" && !added.empty()) keys.push_back(added);
  }
  return keys;
}

// `item` without the two members the backend's answer adds.
JsonValue WithoutIds(const JsonValue& item) {
  // Keeps the remaining members in their order, because the expected callback body is compared as
  // written text.
  JsonValue copy = JsonValue::Object();
  for (const JsonMember& member : item.members()) {
    if (member.name != "payment_id" && member.name != "company_id") {
      copy.Add(member.name, member.value);
    }
  }
  return copy;
}

// The (type, message) pairs of the display messages among `messages`.
std::vector<std::string> Displays(const std::vector<JsonValue>& messages) {
  // A menu or collect shows its title, a qrcode its data, and the rest their message. A member
  // that is missing leaves "type:", as in the "message:" entry below.
  std::vector<std::string> displays;
  for (const JsonValue& message : messages) {
    const std::string type = Text(message, "type");
    if (type == "message" || type == "confirmation" || type == "question" || type == "menu" ||
        type == "collect" || type == "qrcode") {
      displays.push_back(type + ":" +
                         Text(message, type == "menu" || type == "collect" ? "title"
                                       : type == "qrcode"                  ? "data"
                                                                           : "message"));
    }
  }
  return displays;
}

// One request that must end approved, and what its single result item must hold.
struct ApprovedCase {
  const char* name;
  const char* type;
  int operation;
  const char* extra;               // members added to the request, as JSON
  std::vector<JsonValue> answers;  // to the prompts, in order
  const char* operation_name;
  std::vector<std::string> keys;
  bool confirmed_with_library;  // reprints are not finalised
};

TEST_F(PaymentTest, ApprovedRequestsReportReceiptsRegisterWithTheBackendAndConfirm) {
  // A POSIX zone named "-03", three hours behind UTC. tzset makes the C library's local-time
  // functions use it.
  SetEnv("TZ", "<-03>3");
  tzset();
  // Matches the cancellation row's NSU, date and value. The simulator approves only the
  // cancellation of a payment it knows.
  RememberApprovedPayment("000123", "20251126", "10,00");  // the one cancelled below
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);

  // All cases run in this order on one session, and the checks after the loop index the results by
  // this order: debit, credit, pix, cancellation, reprint.
  const ApprovedCase cases[] = {
      {"debit",
       "transaction",
       2,
       R"({"payer_name":"Ana Souza","transaction_value":"10,00","sale_id":555})",
       {},
       "debit",
       kPaymentKeys,
       true},
      {"credit in 3 instalments",
       "transaction",
       3,
       R"({"payer_name":"Bruno Lima","transaction_value":"123,45","number_of_installments":3})",
       {},
       "credit",
       kPaymentKeys,
       true},
      {"pix",
       "transaction",
       122,
       R"({"payer_name":"Carla Dias","transaction_value":7})",
       {},
       "pix",
       KeysWith({"card_number"}),
       true},
      {"cancellation of a debit",
       "cancellation",
       200,
       R"({"cancellation_nsu":"000123","transaction_date":"2025-11-26 15:48:41",)"
       R"("transaction_value":"10,00"})",
       {MenuAnswer(" 1:cancelamento de cartao de debito ")},
       "cancellation",
       KeysWith({"card_number"}, "canceled_nsu"),
       true},
      {"reprint of a given receipt",
       "reprint",
       113,
       "{}",
       {CollectAnswer("000045"), CollectAnswer("26112025")},
       "reprint",
       {"sale_id", "operation", "receipt", "payment_id", "company_id"},
       false},
  };
  for (const ApprovedCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Counted before each case, so the checks below measure only this case's own post and
    // finalisation.
    const size_t posts = backend_->Requests().size();
    const size_t finalisations = Journal("FinalizaTransacaoSiTefInterativo").size();
    client->answers.assign(row.answers.begin(), row.answers.end());
    const std::vector<JsonValue> messages = client->Converse(
        TransactionRequest(session, row.type, row.operation, *ParseJson(row.extra)));
    // Each case must use up exactly its own answers, no more and no fewer.
    EXPECT_TRUE(client->answers.empty()) << "prompts left unanswered";

    // Two receipt copies, then the result.
    ASSERT_GE(messages.size(), 3u);
    const JsonValue& result = messages.back();
    EXPECT_EQ(Text(messages[messages.size() - 3], "type"), "receipt");
    EXPECT_EQ(Text(messages[messages.size() - 3], "copy_number"), "1");
    EXPECT_EQ(Text(messages[messages.size() - 2], "copy_number"), "2");
    EXPECT_EQ(Keys(result),
              (std::vector<std::string>{"type", "status", "message", "transaction_data"}));
    EXPECT_EQ(Text(result, "status"), "approved") << WriteJson(result);
    EXPECT_EQ(Text(result, "message"), "Transação TEF concluída com sucesso.");
    const JsonValue& data = *result.Find("transaction_data");
    ASSERT_EQ(data.items().size(), 1u) << WriteJson(result);
    const JsonValue& item = data.items()[0];
    EXPECT_EQ(Keys(item), row.keys) << WriteJson(item);
    EXPECT_EQ(Text(item, "operation"), row.operation_name);
    // The backend's answer gives 42, and "77" is StartSession's default company.
    EXPECT_EQ(Text(item, "payment_id"), "42");
    EXPECT_EQ(Text(item, "company_id"), "77");
    // The item's receipt holds both copies the client received as "receipt" messages.
    const JsonValue& receipt = *item.Find("receipt");
    ASSERT_EQ(receipt.items().size(), 2u);
    // Only the first copy is compared with its receipt message.
    EXPECT_EQ(WriteJson(*receipt.items()[0].Find("data")),
              WriteJson(*messages[messages.size() - 3].Find("data")));
    // Reprint items have no gateway member, so it is checked only when present.
    if (item.Find("gateway") != nullptr) {
      EXPECT_EQ(Text(item, "gateway"), "Software Express");
    }

    // The backend got the result without the two identifiers, under a token signed with the
    // key and bound to the body it received.
    const std::vector<HttpTestRequest> requests = backend_->Requests();
    ASSERT_EQ(requests.size(), posts + 1);
    EXPECT_EQ(requests.back().method, "POST");
    const std::string prefix = "/api/v1/sales/tef/callback/";
    ASSERT_TRUE(requests.back().target.starts_with(prefix)) << requests.back().target;
    // The token is everything after the prefix, and it must verify with the shared key.
    const std::optional<JsonWebToken> token =
        VerifyJWT(requests.back().target.substr(prefix.size()), kSharedTokenKey);
    ASSERT_TRUE(token && token->Verified) << requests.back().target;
    EXPECT_EQ(Text(token->Claims, "body_sha256"),
              Text(CallbackClaims(requests.back().body, 0), "body_sha256"));
    // The expected body is the result with transaction_data replaced by a one-item array without
    // the ids. The comparison is as text, so member order and formatting must match too.
    JsonValue posted = result;
    JsonValue items = JsonValue::Array();
    items.Append(WithoutIds(item));
    posted.Set("transaction_data", items);
    EXPECT_EQ(requests.back().body, WriteJson(posted));

    // Told to confirm (reprints are not finalised); no backup left behind.
    const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
    // The count rises by one only for cases that finalise with the library.
    ASSERT_EQ(finalised.size(), finalisations + (row.confirmed_with_library ? 1 : 0));
    if (row.confirmed_with_library) {
      // The finalisation must name the same document as the latest start call, which belongs to
      // this case.
      EXPECT_EQ(Text(finalised.back().args, "confirm"), "1");
      EXPECT_EQ(Text(finalised.back().args, "document"),
                Text(Journal("IniciaFuncaoSiTefInterativo").back().args, "document"));
    }
    EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  }

  // What each flow showed the client, and the values that depend on the request.
  const std::vector<JsonValue>& all = client->received;
  std::vector<JsonValue> results;
  for (const JsonValue& message : all) {
    // Taken from every message on the connection, so their order follows the cases above.
    if (Text(message, "type") == "result") results.push_back(*message.Find("transaction_data"));
  }
  ASSERT_EQ(results.size(), 5u);
  const JsonValue& debit = results[0].items()[0];
  EXPECT_EQ(Text(debit, "sale_id"), "555");
  EXPECT_EQ(Text(debit, "card_number"), "546870******1234");
  EXPECT_EQ(Text(debit, "operator"), "REDE");
  EXPECT_EQ(Text(debit, "payer_name"), "Ana Souza");
  EXPECT_EQ(Text(debit, "payment_method_code"), "0100");
  EXPECT_EQ(Text(debit, "payment_method_description"), "Debito a Vista");
  EXPECT_EQ(Text(debit, "authorization_code"), "483920");
  EXPECT_EQ(Text(debit, "establishment_code"), "483920");
  // The request's "10,00" comes back as the number 10, and "123,45" as 123.45 below.
  EXPECT_EQ(Text(debit, "transaction_value"), "10");
  // The host time stamp is the library's start date and time, local three hours behind UTC.
  const JsonValue start = Journal("IniciaFuncaoSiTefInterativo")[0].args;
  const std::string d = Text(start, "date");
  const std::string t = Text(start, "time");
  // The date is YYYYMMDD and the time HHMMSS. For example, "20251126" and "154841" are local
  // 15:48:41 on 26 Nov 2025. Adding 3 h gives "2025-11-26T18:48:41Z", and local 22:30 would roll
  // into the next day.
  const TDateTime local = TDateTime::FromParts(
      std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2)),
      std::stoi(t.substr(0, 2)), std::stoi(t.substr(2, 2)), std::stoi(t.substr(4, 2)));
  const TDateTime::Parts utc = local.AddSeconds(3 * 3600).Decode();
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.year, utc.month,
                utc.day, utc.hour, utc.minute, utc.second);
  EXPECT_EQ(Text(debit, "transaction_date_time"), expected);

  const JsonValue& credit = results[1].items()[0];
  // The debit's sale_id was its own: the credit reports its session's sale.
  EXPECT_EQ(Text(credit, "sale_id"), "1234");
  EXPECT_EQ(Text(credit, "number_of_installments"), "3");
  EXPECT_EQ(Text(credit, "transaction_value"), "123.45");
  EXPECT_EQ(Text(credit, "payment_method_code"), "0202");

  const JsonValue& pix = results[2].items()[0];
  EXPECT_EQ(Text(pix, "operator"), "PIX");
  EXPECT_EQ(Text(pix, "transaction_value"), "7");

  const JsonValue& cancellation = results[3].items()[0];
  EXPECT_EQ(Text(cancellation, "canceled_nsu"), "000123");
  EXPECT_EQ(Text(cancellation, "payer_name"), "Carla Dias");  // the last payment's payer
  // The component itself answered the library's questions for value, NSU and date.
  const std::string copy = WriteJson(*cancellation.Find("receipt")->items()[0].Find("data"));
  EXPECT_NE(copy.find("NSU ORIGINAL: 000123"), std::string::npos) << copy;
  EXPECT_NE(copy.find("DATA ORIGINAL: 26112025"), std::string::npos) << copy;
  EXPECT_NE(copy.find("VALOR CANCELADO: R$ 10,00"), std::string::npos) << copy;

  const JsonValue& reprint = results[4].items()[0];
  EXPECT_EQ(Text(reprint, "sale_id"), "1234");
  const std::string reprinted = WriteJson(*reprint.Find("receipt"));
  // Both values collected for the reprint appear in the reprinted receipt.
  EXPECT_NE(reprinted.find("DOC 000045  DATA 26112025"), std::string::npos) << reprinted;

  UnsetEnv("TZ");
  tzset();
}

// The service log has a line when each operation starts and one when it ends, with its sale,
// operation, value, outcome and NSU, and nothing of the card.
TEST_F(PaymentTest, TheServiceLogFollowsEachOperationFromStartToEnd) {
  // Stored as "1234,50". The request below sends "1234,5", and the log lines must show the value
  // with two decimals.
  RememberApprovedPayment("000123", "20251126", "1234,50");  // the one cancelled below
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  struct Row {
    const char* type;
    int operation;
    const char* extra;
    std::vector<JsonValue> answers;
    std::string started;
    std::string ended;  // followed by the result's NSU, when it has one
  };
  const Row rows[] = {
      {"transaction",
       2,
       R"({"payer_name":"Ana","transaction_value":"10,00","sale_id":555})",
       {},
       "Operação iniciada: venda 555, pagamento, função 2, valor 10,00.",
       "Operação finalizada: venda 555, pagamento (débito), valor 10,00, resultado aprovada"},
      {"cancellation",
       200,
       R"({"cancellation_nsu":"000123","transaction_date":"2025-11-26 15:48:41",)"
       R"("transaction_value":"1234,5"})",
       {MenuAnswer(" 1:cancelamento de cartao de debito ")},
       "Operação iniciada: venda 1234, cancelamento, função 200, valor 1234,50, NSU 000123.",
       "Operação finalizada: venda 1234, cancelamento, valor 1234,50, resultado aprovada"},
      {"reprint",
       113,
       "{}",
       {CollectAnswer("000045"), CollectAnswer("26112025")},
       "Operação iniciada: venda 1234, reimpressão, função 113.",
       "Operação finalizada: venda 1234, reimpressão, resultado aprovada."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.started);
    client->answers.assign(row.answers.begin(), row.answers.end());
    const std::vector<JsonValue> messages = client->Converse(
        TransactionRequest(session, row.type, row.operation, *ParseJson(row.extra)));
    ASSERT_FALSE(messages.empty());
    const JsonValue* data = messages.back().Find("transaction_data");
    ASSERT_TRUE(data != nullptr && !data->items().empty()) << WriteJson(messages.back());
    const std::string nsu = Text(data->items()[0], "nsu_code");
    // Reprint items have no nsu_code member, so the reprint's line keeps its own full stop and
    // gets no NSU added.
    const std::string ended = nsu.empty() ? row.ended : row.ended + ", NSU " + nsu + ".";
    const std::vector<std::string> lines = log_.Lines();
    // The end line is searched for only after the start line, so an end logged before its start is
    // not found.
    const auto start = std::find(lines.begin(), lines.end(), row.started);
    ASSERT_NE(start, lines.end());
    EXPECT_NE(std::find(start, lines.end(), ended), lines.end()) << lines.back();
  }
  for (const std::string& line : log_.Lines()) {
    // These digits open the card number the scenario reports, so no log line may contain them.
    EXPECT_EQ(line.find("546870"), std::string::npos) << line;
  }
}

TEST_F(PaymentTest, EachPaymentIsReportedWithItsOwnSessionsSaleAndBackend) {
  // The scenario's menu offers "1:Opcao A", which every answer below picks.
  UseScenario(ApprovingScenario(2, R"({"cmd": 21, "text": "1:Opcao A;2:Opcao B;"})"));
  StartController();
  std::unique_ptr<PosClient> first = Connect();
  std::unique_ptr<PosClient> second = Connect();
  const std::string first_session = StartSession(*first, 1234, 77, "/first");

  // A second session start while the first session's payment runs is refused at once; the
  // second session starts once the payment is over, and each payment keeps its own session's
  // values.
  first->Send(Payment(first_session));
  // Waiting for the menu ensures the first payment is still running when the second client tries
  // to start.
  first->Until("menu");
  second->SendText(SessionStart(5678, 88, "/second"));
  EXPECT_EQ(Text(second->Until("error"), "message"), "Operação TEF em andamento.");
  first->Send(MenuAnswer("1:Opcao A"));
  const JsonValue before = first->Until("result");
  // The second session starts only after the first payment has reported its result.
  const std::string second_session = StartSession(*second, 5678, 88, "/second");

  // The second client pays before the first pays again, so the three backend posts arrive in the
  // same order as the rows.
  second->answers = {MenuAnswer("1:Opcao A")};
  const JsonValue second_result = second->Converse(Payment(second_session)).back();
  first->answers = {MenuAnswer("1:Opcao A")};
  const JsonValue after = first->Converse(Payment(first_session)).back();

  const struct {
    const char* name;
    const JsonValue& result;
    const char* sale;
    const char* company;
    const char* path;
  } rows[] = {
      {"first session, before the second started", before, "1234", "77", "/first/"},
      {"second session", second_result, "5678", "88", "/second/"},
      {"first session, after the second started", after, "1234", "77", "/first/"},
  };
  const std::vector<HttpTestRequest> posts = backend_->Requests();
  ASSERT_EQ(posts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_EQ(Text(rows[i].result, "status"), "approved") << WriteJson(rows[i].result);
    const JsonValue& item = rows[i].result.Find("transaction_data")->items()[0];
    EXPECT_EQ(Text(item, "sale_id"), rows[i].sale);
    EXPECT_EQ(Text(item, "company_id"), rows[i].company);
    // rfind at 0 is a starts-with check. For example, "/first" gives
    // "/first/v1/sales/tef/callback/" followed by the token.
    EXPECT_EQ(posts[i].target.rfind(std::string(rows[i].path) + "v1/sales/tef/callback/", 0), 0u)
        << posts[i].target;
    // The sale appears unquoted, as a JSON number.
    EXPECT_NE(posts[i].body.find(std::string("\"sale_id\":") + rows[i].sale), std::string::npos)
        << posts[i].body;
  }
}

TEST_F(PaymentTest, DebitShowsTheLibrarysMessagesInOrderAndOffersCancellingOnce) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const std::vector<JsonValue> messages = client->Converse(Payment(session));

  // A single can_cancel appears at index 2, after the first two messages, and the first receipt is
  // at index 10.
  EXPECT_EQ(Types(messages),
            (std::vector<std::string>{"message", "message", "can_cancel", "message", "message",
                                      "message", "message", "message", "message", "message",
                                      "receipt", "receipt", "result"}));
  EXPECT_EQ(Displays(messages),
            (std::vector<std::string>{"message:Insira ou passe o cartao",
                                      "message:Insira ou passe o cartao",
                                      "message:MASTERCARD DEBITO - Digite a senha no PIN pad",
                                      "message:MASTERCARD DEBITO - Digite a senha no PIN pad",
                                      "message:Aguarde, transacao em andamento...",
                                      "message:Aguarde, transacao em andamento...",
                                      "message:Transacao aprovada - Retire o cartao",
                                      "message:Transacao aprovada - Retire o cartao", "message:"}));
  EXPECT_EQ(WriteJson(messages[0]),
            R"({"type":"message","message":"Insira ou passe o cartao","options":[],)"
            R"("can_cancel":false})");
  // The cancel offer is a message of its own with only these two members.
  EXPECT_EQ(WriteJson(messages[2]), R"({"type":"can_cancel","can_cancel":true})");
  EXPECT_EQ(Keys(messages[10]), (std::vector<std::string>{"type", "copy_number", "data"}));
}

TEST_F(PaymentTest, PixShowsItsQrCode) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  const std::vector<JsonValue> messages = client->Converse(TransactionRequest(
      session, "transaction", 122, *ParseJson(R"({"payer_name":"Ana","transaction_value":"5"})")));
  const std::vector<std::string> displays = Displays(messages);
  ASSERT_GE(displays.size(), 4u);
  // Only the first 17 characters are checked: the "qrcode:" tag and the start of the data.
  EXPECT_EQ(displays[2].substr(0, 17), "qrcode:0002010102") << displays[2];
  // The QR code message carries nothing but its type and data.
  EXPECT_EQ(Keys(messages[2]), (std::vector<std::string>{"type", "data"}));
  EXPECT_EQ(displays[3], "message:Leia o QR Code com o aplicativo do seu banco");
}

}  // namespace
}  // namespace kestrom::test
