// The prompts of a running request: menus and fields answered, gone back or cancelled, the
// cancellation question, the answer wait's time-out, and a decline by the authoriser.
#include <algorithm>
#include <string>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"

namespace kestrom::test {
namespace {

// A field (600) and then a menu, before the approval.
const char kFieldThenMenu[] = R"(
    {"cmd": 30, "field": 600, "min": 1, "max": 4, "text": "Informe o codigo"},
    {"cmd": 21, "text": "1:Opcao A;2:Opcao B;"})";

// As it travels: JSON text is written in ASCII.
const char kCancelQuestion[] =
    R"({"type":"question","message":"Deseja realmente cancelar esta opera\u00E7\u00E3o?",)"
    R"("options":["Sim","N\u00E3o"],"can_cancel":false})";

// The continue codes the host sent to the library, in order.
std::vector<std::string> ContinueCodes(const std::vector<SimCall>& calls) {
  // Reads the "continua" argument of every journalled call, keeping the journal's order, so the
  // last entry is the last code sent; an empty journal gives an empty list.
  std::vector<std::string> codes;
  for (const SimCall& call : calls) codes.push_back(Text(call.args, "continua"));
  return codes;
}

// One row of the table below, where all rows run one after another on the same client and session.
struct PromptCase {
  const char* name;
  std::vector<JsonValue> answers;
  std::vector<std::string> prompts;  // types of the prompts and questions, in order
  const char* status;
  const char* receipt_code;  // the field's answer on the receipt, for approved runs
};

TEST_F(PaymentTest, MenuAndFieldAnswersGoOnGoBackOrCancel) {
  UseScenario(ApprovingScenario(2, kFieldThenMenu));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);

  // Each row is a complete request. A row's answers are the replies to its prompts in the order
  // they come, and a back answer on the menu leads to the cancellation question, not to the field.
  const PromptCase cases[] = {
      {"answered",
       {CollectAnswer("11"), MenuAnswer("2:opcao b")},
       {"collect", "menu"},
       "approved",
       "CODIGO 11"},
      {"menu back, cancellation withdrawn",
       {CollectAnswer("11"), MenuAnswer("", true), QuestionAnswer("Não"), CollectAnswer("22"),
        MenuAnswer("1:Opcao A")},
       {"collect", "menu", "question", "collect", "menu"},
       "approved",
       "CODIGO 22"},
      {"menu cancelled",
       {CollectAnswer("11"), MenuAnswer(""), QuestionAnswer("Sim")},
       {"collect", "menu", "question"},
       "canceled",
       ""},
      {"menu cancelled with back, confirmed",
       {CollectAnswer("11"), MenuAnswer("", true), QuestionAnswer("Sim")},
       {"collect", "menu", "question"},
       "canceled",
       ""},
      {"field back",
       {CollectNotTyped(true), CollectAnswer("33"), MenuAnswer("1:Opcao A")},
       {"collect", "collect", "menu"},
       "approved",
       "CODIGO 33"},
      {"field cancelled, withdrawn",
       {CollectNotTyped(false), QuestionAnswer("Não"), MenuAnswer("1:Opcao A")},
       {"collect", "question", "menu"},
       "approved",
       "CODIGO -"},
      {"field cancelled",
       {CollectNotTyped(false), QuestionAnswer("Sim")},
       {"collect", "question"},
       "canceled",
       ""},
      {"menu answer that matches no option",
       {CollectAnswer("11"), MenuAnswer("3:Opcao C")},
       {"collect", "menu"},
       "unauthorized",
       ""},
  };
  for (const PromptCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Counts the continue calls made before this row, so that only this row's calls are checked
    // when it ends in cancellation.
    const size_t calls = Journal("ContinuaFuncaoSiTefInterativo").size();
    // The answers are used up in order as prompts arrive. Checking afterwards that none is left
    // catches a row whose run asked fewer prompts than it answered.
    client->answers.assign(row.answers.begin(), row.answers.end());
    const std::vector<JsonValue> messages = client->Converse(Payment(session));
    EXPECT_TRUE(client->answers.empty());
    std::vector<std::string> prompts;
    for (const JsonValue& message : messages) {
      const std::string type = Text(message, "type");
      // Only prompts and questions are recorded; confirmations, results and any other message
      // types are left out. Every question, wherever it comes, must be exactly the cancellation
      // question text.
      if (type == "collect" || type == "menu" || type == "question") prompts.push_back(type);
      if (type == "question") {
        EXPECT_EQ(WriteJson(message), kCancelQuestion);
      }
    }
    EXPECT_EQ(prompts, row.prompts);
    // The conversation's last message is expected to be the result.
    const JsonValue& result = messages.back();
    EXPECT_EQ(Text(result, "status"), row.status) << WriteJson(result);
    // The receipt must show the field's answer. In the "field cancelled, withdrawn" row no code
    // was typed, and the receipt reads "CODIGO -".
    if (std::string(row.status) == "approved") {
      const std::string receipt = WriteJson(*result.Find("transaction_data"));
      EXPECT_NE(receipt.find(row.receipt_code), std::string::npos) << receipt;
    } else {
      // The library was told to stop, and said so with an exception the client acknowledged.
      std::vector<SimCall> continues = Journal("ContinuaFuncaoSiTefInterativo");
      // Drops the calls from earlier rows, using the count taken when this row started.
      continues.erase(continues.begin(), continues.begin() + static_cast<std::ptrdiff_t>(calls));
      ASSERT_FALSE(continues.empty());
      // Every row that does not end approved must have sent "-1" last, including the menu answer
      // that matches no option, which ends unauthorized rather than canceled.
      EXPECT_EQ(ContinueCodes(continues).back(), "-1");
      // The message just before the result is the confirmation the client acknowledged, and it
      // carries the same text whichever way the run was stopped.
      EXPECT_EQ(Text(messages[messages.size() - 2], "type"), "confirmation");
      EXPECT_EQ(Text(messages[messages.size() - 2], "message"), "Operação cancelada pelo operador");
      // A result that is not approved has exactly these keys in this order, with no
      // transaction_data.
      EXPECT_EQ(Keys(result), (std::vector<std::string>{"type", "status", "message"}));
      EXPECT_EQ(Text(result, "message"), "Transação TEF não realizada.");
    }
  }
  // The prompts carry what the library asked.
  bool menu_seen = false;
  bool collect_seen = false;
  // The client's received messages cover every row, and only the first menu and the first collect
  // are compared. The menu's options are its text split at the semicolons, with no empty option
  // after the last one. The collect takes its title, sizes and field number from the field step.
  for (const JsonValue& message : client->received) {
    if (!menu_seen && Text(message, "type") == "menu") {
      menu_seen = true;
      EXPECT_EQ(WriteJson(message),
                R"({"type":"menu","title":"","options":["1:Opcao A","2:Opcao B"],)"
                R"("can_cancel":false,"back_menu":false})");
    }
    if (!collect_seen && Text(message, "type") == "collect") {
      collect_seen = true;
      EXPECT_EQ(WriteJson(message),
                R"({"type":"collect","title":"Informe o codigo","minimum_size":1,)"
                R"("maximum_size":4,"field_type":600,"field_operation":"string",)"
                R"("can_cancel":false,"back_menu":false,"typed":true})");
    }
  }
}

// With the default scenario and a single collect answer, the "4" typed must come back on the
// approved result's first item as its number of instalments.
TEST_F(PaymentTest, CreditWithoutInstalmentsAsksForThem) {
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->answers = {CollectAnswer("4")};
  const std::vector<JsonValue> messages = client->Converse(Payment(session, 3));
  const JsonValue& result = messages.back();
  ASSERT_EQ(Text(result, "status"), "approved") << WriteJson(result);
  EXPECT_EQ(Text(result.Find("transaction_data")->items()[0], "number_of_installments"), "4");
}

// Neither the field nor the question that follows its time-out is answered, so both waits expire
// and the run is cancelled.
TEST_F(PaymentTest, UnansweredPromptTimesOutAndCancels) {
  UseScenario(ApprovingScenario(2, kFieldThenMenu));
  // Not a usable time-out: the default is used, and said once for both prompts.
  ini_->WriteString("sitef", "prompt_timeout_seconds", "-5");
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  // Nothing answers the field, nor the cancellation question that follows its time-out.
  const size_t first = client->received.size();
  client->Send(Payment(session));
  client->Until("collect");
  // The first wait past the time-out must bring the cancellation question, and the second must
  // bring a message.
  EXPECT_EQ(Text(PastPromptTimeout(*client), "type"), "question");
  EXPECT_EQ(Text(PastPromptTimeout(*client), "type"), "message");
  client->Until("result");
  const std::vector<JsonValue> messages(
      client->received.begin() + static_cast<std::ptrdiff_t>(first), client->received.end());
  // The menu never comes: the unanswered field ends the run before it.
  EXPECT_EQ(Types(messages),
            (std::vector<std::string>{"collect", "question", "message", "confirmation", "result"}));
  EXPECT_EQ(Text(messages.back(), "status"), "canceled");
  // The stop code is the last continue code of the whole journal.
  EXPECT_EQ(ContinueCodes(Journal("ContinuaFuncaoSiTefInterativo")).back(), "-1");
  int timeouts = 0;
  // One time-out log line for each wait that expired: the field and the question.
  for (const std::string& line : log_.Lines()) {
    if (line.find("GetClientResponse: timeout aguardando resposta do cliente.") !=
        std::string::npos) {
      ++timeouts;
    }
  }
  EXPECT_EQ(timeouts, 2);
  const std::vector<std::string> lines = log_.Lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "Valor inválido em sitef/prompt_timeout_seconds: \"-5\"; usado o padrão 120."),
      1)
      << ::testing::PrintToString(lines);
}

// An answer that lacks its "response" key ends the request with an error. A second payment
// answered in full then runs to approval, which shows the request no longer holds the component.
TEST_F(PaymentTest, AnAnswerWithoutItsFieldsEndsTheRequest) {
  UseScenario(ApprovingScenario(2, kFieldThenMenu));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  client->Until("collect");
  client->Send(*ParseJson(R"({"route":"/transaction","type":"collect","typed":true})"));
  EXPECT_EQ(Text(client->Until("error"), "message"), "Campo response nao encontrado.");
  // Not busy any more: the next request runs.
  client->answers = {CollectAnswer("11"), MenuAnswer("1:Opcao A")};
  EXPECT_EQ(Text(client->Converse(Payment(session)).back(), "status"), "approved");
}

// The card step and a repeated step are followed by final status 5. The confirmation must show
// that status in parentheses.
TEST_F(PaymentTest, DeclinedByTheAuthoriserIsUnauthorized) {
  UseScenario(R"({"functions": {"2": {"steps": [
      {"cmd": 3, "text": "Insira ou passe o cartao"}, {"cmd": 23, "repeat": 2}],
      "final_status": 5}}})");
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);

  // An acknowledgement without its type is answered with the error reply, and the request goes
  // on as if it had been acknowledged.
  client->Send(Payment(session));
  client->Until("confirmation");
  // An acknowledgement that has no "type".
  client->Send(*ParseJson(R"({"route":"/transaction"})"));
  EXPECT_EQ(Text(client->Until("error"), "message"), "Campo type nao encontrado.");
  // The same request still reaches its result after the error reply.
  EXPECT_EQ(Text(client->Until("result"), "status"), "unauthorized");

  // A second, undisturbed run of the same scenario is used to compare the last two messages word
  // for word.
  const std::vector<JsonValue> messages = client->Converse(Payment(session));
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(WriteJson(messages[messages.size() - 2]),
            R"j({"type":"confirmation","message":"Negada pelo autorizador (5)","options":[],)j"
            R"j("can_cancel":false})j");
  EXPECT_EQ(WriteJson(messages.back()),
            R"({"type":"result","status":"unauthorized",)"
            R"("message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})");
  // Neither run of the declined payment finalises through the library or sends anything to the
  // backend.
  EXPECT_TRUE(Journal("FinalizaTransacaoSiTefInterativo").empty());
  EXPECT_TRUE(backend_->Requests().empty());
}

}  // namespace
}  // namespace kestrom::test
