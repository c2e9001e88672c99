// The "/transaction" request itself: the values it accepts, the replies to faulty requests, and
// a second request while one runs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/message_envelope.h"
#include "controller/transaction_values.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Conversion reads fixed positions: four-digit year, two-digit month and day, then optionally a
// space and two-digit hour, minute and second. The separators between those numbers are not
// compared ("/" and "-" pass), and anything after the seconds is ignored. A date alone is
// midnight. A trailing space, a doubled space, missing seconds, a one-digit day, a non-digit, year
// 0, 30 February or hour 24 all give no value.
TEST(TransactionValuesTest, DatesAreReadFromTheirFixedPositions) {
  struct Row {
    const char* client;
    const char* read;  // dd/mm/yyyy hh:nn:ss, or empty when unreadable
  };
  const Row rows[] = {
      {"2024-12-25 10:30:00", "25/12/2024 10:30:00"},
      {"2024-12-25", "25/12/2024 00:00:00"},
      {"2024/12/25 23:59:59.123", "25/12/2024 23:59:59"},
      {"2024-12-25 10:30:00 UTC", "25/12/2024 10:30:00"},
      {"2024-12-25 10-30-00", "25/12/2024 10:30:00"},
      {"25/12/2024", ""},
      {"2024-12-25 10:30", ""},
      {"2024-12-25  10:30:00", ""},
      {"2024-12-25 ", ""},
      {"2024-12-5 10:30:00", ""},
      {"", ""},
      {"2024-02-30 10:30:00", ""},
      {"2024-12-25 24:00:00", ""},
      {"0000-12-25", ""},
      {"2024-1a-25", ""},
  };
  for (const Row& row : rows) {
    const std::optional<TDateTime> read = ConvertTransactionDate(row.client);
    // An empty expected text stands for "no value".
    if (*row.read == '\0') {
      EXPECT_FALSE(read) << row.client;
      continue;
    }
    ASSERT_TRUE(read) << row.client;
    const TDateTime::Parts p = read->Decode();
    // Builds the decoded parts in the same layout as the expected text.
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year,
                  p.hour, p.minute, p.second);
    EXPECT_EQ(std::string(text), row.read) << row.client;
  }
}

TEST(TransactionValuesTest, AmountsUseTheCommaAsDecimalSeparator) {
  struct Row {
    const char* text;
    int64_t raw;  // ten-thousandths
  };
  const Row good[] = {{"10,00", 100000}, {"10", 100000},  {" 7,25 ", 72500}, {"-1,5", -15000},
                      {"+0,1", 1000},    {",5", 5000},    {"3,", 30000},     {"0,00005", 0},
                      {"0,00015", 2},    {"0,000151", 2}, {"0,00025", 2},    {"189,23", 1892300}};
  for (const Row& row : good) {
    EXPECT_EQ(StrToCurr(row.text).Raw(), row.raw) << row.text;
  }
  // A dot, grouping, an exponent, empty or lone-comma text, a second comma, a doubled sign and a
  // value too large to hold are all refused with the same message, quoting the text as given.
  for (const char* text :
       {"10.50", "1.234,56", "", " ", ",", "1,2,3", "1e3", "abc", "--1", "99999999999999999999"}) {
    try {
      StrToCurr(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

TEST(TransactionValuesTest, JsonNumberAmountsAreReadExactlyAndStringsRegionally) {
  struct Row {
    const char* json;
    int64_t raw;  // ten-thousandths
  };
  const Row good[] = {
      {"10", 100000},     {"10.5", 105000},           {"\"10,50\"", 105000}, {"-0.25", -2500},
      {"1e2", 1000000},   {"1.5E-1", 1500},           {"0.00005", 0},        {"0.00015", 2},
      {"0.000150001", 2}, {"123456.789", 1234567890}, {"2.675", 26750},      {"0e5", 0},
      {"1e-300", 0},      {"189.23", 1892300}};
  for (const Row& row : good) {
    EXPECT_EQ(ReadAmount(*ParseJson(row.json)).Raw(), row.raw) << row.json;
  }
  // Refused inputs: a number too large for the amount, a string written with the dot, and a
  // non-numeric value. The message names the value without the string's quotes.
  const struct {
    const char* json;
    const char* named;
  } bad[] = {{"1e30", "1e30"},
             {"99999999999999999999", "99999999999999999999"},
             {"\"10.50\"", "10.50"},
             {"true", "true"}};
  for (const auto& row : bad) {
    try {
      ReadAmount(*ParseJson(row.json));
      ADD_FAILURE() << row.json << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + row.named + "' is not a valid floating point value");
    }
  }
}

// The result's amount is written from the money value itself, in the form a double of the same
// amount took (15 significant digits), and exactly where a double no longer could.
TEST(TransactionValuesTest, ResultAmountsAreShortestExactJsonNumbers) {
  // Raw ten-thousandths, and the shortest JSON text expected for each: trailing zeros go, so
  // 105000 is 10.5. The two int64 extremes must still be written digit for digit.
  const std::pair<int64_t, const char*> rows[] = {{100000, "10"},
                                                  {105000, "10.5"},
                                                  {1, "0.0001"},
                                                  {0, "0"},
                                                  {-25000, "-2.5"},
                                                  {1892300, "189.23"},
                                                  {12345678901234, "1234567890.1234"},
                                                  {INT64_MIN, "-922337203685477.5808"},
                                                  {INT64_MAX, "922337203685477.5807"}};
  for (const auto& [raw, text] : rows) {
    EXPECT_EQ(WriteJson(AmountNumber(Currency::FromRaw(raw))), text) << raw;
    // Only below 10^14 raw, that is below ten thousand million units, must the double route give
    // the same text. The minimum is skipped before llabs, which could not represent its absolute
    // value.
    if (raw > INT64_MIN && std::llabs(raw) < 100000000000000) {
      EXPECT_EQ(WriteJson(JsonValue(Currency::FromRaw(raw).ToDouble())), text) << raw;
    }
  }
}

// The amount is rounded to whole units, half away from zero, and written with at least four
// digits, grouped in threes by dots. For example, 5000 raw is 0.5, which rounds to 1 and is
// written "0.001". 12345675000 raw is 1234567.5, which rounds to 1234568 and is written
// "1.234.568". -4999 rounds to zero and is written without a sign.
TEST(TransactionValuesTest, PrinterAmountsAreWholeUnitsGroupedByThousands) {
  const std::pair<int64_t, const char*> rows[] = {{1892300, "0.189"},    {0, "0.000"},
                                                  {4999, "0.000"},       {5000, "0.001"},
                                                  {123450000, "12.345"}, {12345675000, "1.234.568"},
                                                  {-1895000, "-0.190"},  {-4999, "0.000"}};
  for (const auto& [raw, text] : rows) {
    EXPECT_EQ(FormatWholeAmount(Currency::FromRaw(raw)), text) << raw;
  }
}

}  // namespace

namespace test {
namespace {

// Each faulty request gets exactly one error reply, or none for a confirmation, and the library is
// never started. The rows show the order of the checks: the type first, then payer_name, then each
// value's format. A cancellation field that is only blanks counts as not filled in, and an
// unreadable date as not filled in correctly.
TEST_F(PaymentTest, FaultyRequestsGetOneErrorReplyAndRunNothing) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  struct Row {
    const char* type;
    const char* extra;
    const char* error;  // nullptr: no reply at all
  };
  const Row rows[] = {
      {"confirmation", "{}", nullptr},
      {"sale", R"({"payer_name":"Ana"})", "O campo type diferente de transaction"},
      {"transaction", "{}", "Campo payer_name nao encontrado."},
      {"transaction", R"({"payer_name":"Ana","transaction_value":"10.50"})",
       "'10.50' is not a valid floating point value"},
      {"transaction", R"({"payer_name":"Ana","number_of_installments":"três"})",
       "'três' is not a valid integer value"},
      {"transaction", R"({"payer_name":"Ana","sale_id":"12a"})",
       "'12a' is not a valid integer value"},
      {"cancellation", R"({"cancellation_nsu":"   ","transaction_date":"2024-12-25 10:30:00"})",
       "O campo \"cancellation_nsu\" não foi preenchido."},
      {"cancellation", R"({"cancellation_nsu":"123","transaction_date":"  "})",
       "O campo \"transaction_date\" não foi preenchido."},
      {"cancellation", R"({"cancellation_nsu":"123","transaction_date":"25/12/2024"})",
       "O campo \"transaction_date\" não foi preenchido corretamente."},
      {"cancellation", R"({"cancellation_nsu":"123"})", "Campo transaction_date nao encontrado."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + row.extra);
    const std::vector<std::string> replies =
        client->RepliesTo(TransactionRequest(session, row.type, 2, *ParseJson(row.extra)));
    if (row.error == nullptr) {
      EXPECT_EQ(replies, std::vector<std::string>{});
    } else {
      EXPECT_EQ(replies, std::vector<std::string>{BuildErrorMessage(row.error)});
    }
  }
  // A reprint built by hand, with no "operation" key, is refused for that missing key.
  JsonValue without_operation = JsonValue::Object();
  without_operation.Add("route", "/transaction");
  without_operation.Add("session_uuid", session);
  without_operation.Add("type", "reprint");
  EXPECT_EQ(client->RepliesTo(without_operation),
            std::vector<std::string>{BuildErrorMessage("Campo operation nao encontrado.")});
  EXPECT_TRUE(Journal("IniciaFuncaoSiTefInterativo").empty());
}

// One client holds a payment at its menu while a second connection sends requests.
TEST_F(PaymentTest, WhileOneRequestRunsOthersAreAnsweredAtOnce) {
  UseScenario(ApprovingScenario(2, R"({"cmd": 21, "text": "1:Opcao A;2:Opcao B;"})"));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  std::unique_ptr<PosClient> other = Connect();
  const std::string session = StartSession(*client);
  client->Send(TransactionRequest(
      session, "transaction", 2,
      *ParseJson(R"({"payer_name":"Ana","transaction_value":"10,00","sale_id":10})")));
  // The paying client says nothing more until the checks below are done.
  client->Until("menu");

  // Busy: whatever needs the component is refused at once, from any connection.
  const struct {
    const char* name;
    std::string request;
  } kBusy[] = {
      {"second payment", WriteJson(TransactionRequest(session, "transaction", 2,
                                                      *ParseJson(R"({"payer_name":"Bia",)"
                                                                 R"("transaction_value":"50,00",)"
                                                                 R"("sale_id":99})")))},
      {"PIN-pad status", Message("/pinpad/status", "status", session)},
      {"initialize", Message("/initialize", "initialize", session)},
      {"session start", SessionStart()},
  };
  // Each request that needs the component gets only the busy error, from a connection other than
  // the paying one.
  for (const auto& row : kBusy) {
    EXPECT_EQ(other->RepliesTo(*ParseJson(row.request)),
              std::vector<std::string>{
                  R"({"type":"error","message":"Opera\u00E7\u00E3o TEF em andamento."})"})
        << row.name;
  }
  // What does not need the component is answered as usual.
  const std::vector<std::string> version = other->RepliesTo(
      *ParseJson(R"({"route":"/version","type":"version","category":"clisitef_dll"})"));
  // The version request does not need the component and gets its normal single reply.
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(Text(*ParseJson(version[0]), "type"), "version");

  // Answering the menu lets the held payment finish with its own values: sale 10, the first payer,
  // and "10,00" written back as the shortest number.
  client->Send(MenuAnswer("1:Opcao A"));
  const JsonValue result = client->Until("result");
  ASSERT_EQ(Text(result, "status"), "approved");
  const JsonValue& item = result.Find("transaction_data")->items()[0];
  EXPECT_EQ(Text(item, "sale_id"), "10");
  EXPECT_EQ(Text(item, "payer_name"), "Ana");
  EXPECT_EQ(Text(item, "transaction_value"), "10");
  // Once the result is out the component is free again.
  other->SendText(SessionStart());
  EXPECT_EQ(Text(other->Until("session"), "status"), "created");
  // The library was started only by the held payment, and the refused PIN-pad status never reached
  // it.
  EXPECT_EQ(Journal("IniciaFuncaoSiTefInterativo").size(), 1u);
  EXPECT_EQ(Journal("VerificaPresencaPinPad").size(), 0u);
}

// A message sent while the run reads nothing is held back and answered only after the result.
TEST_F(PaymentTest, AMessageTheRunDoesNotReadIsAnsweredAfterItsResult) {
  UseScenario(BusyApprovalScenario(300));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  ASSERT_TRUE(client->UntilMessage(kTransactionRunning));
  // CliSiTef asks nothing more: the request reads no message from here on.
  client->SendText(R"({"route":"/version","type":"version","category":"clisitef_dll"})");
  // Marks the messages received after the version request was sent.
  const size_t before = client->received.size();
  EXPECT_EQ(Text(client->Until("result"), "status"), "approved");
  // No version reply may come before or alongside the result.
  for (size_t i = before; i < client->received.size(); ++i) {
    EXPECT_NE(Text(client->received[i], "type"), "version");
  }
  // The held version request is answered next.
  const std::optional<JsonValue> next = client->Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(Text(*next, "type"), "version");
}

}  // namespace
}  // namespace test
}  // namespace kestrom
