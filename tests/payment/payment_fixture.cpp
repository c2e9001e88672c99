/*
 * Drives the controller from the point-of-sale side in tests. A PosClient owns one connection:
 * Next parses each incoming text as JSON and appends it to received, and the reading loops Until
 * and Converse pass every message they skip to Answer, which replies to prompts from the answers
 * queue. Free functions build the JSON a client sends and read members back as text. PaymentTest
 * starts with the simulator library installed and an HTTPS backend that answers every callback
 * alike. It writes the simulator's scenario and state files, opens sessions with tokens signed by
 * kSharedTokenKey, and reads back the simulator's journal and the backup folder.
 */
#include "payment_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "controller/field_text.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

// The start of a client's answer to a prompt of `type`.
JsonValue PromptAnswer(const std::string& type) {
  // Every client answer starts with these two members in this order, and the builders below append
  // theirs after them.
  JsonValue answer = JsonValue::Object();
  answer.Add("route", "/transaction");
  answer.Add("type", type);
  return answer;
}

}  // namespace

PosClient::PosClient(std::unique_ptr<ClientEnd> socket) : socket_(std::move(socket)) {}

void PosClient::Send(const JsonValue& message) { socket_->SendText(WriteJson(message)); }

void PosClient::SendText(const std::string& text) { socket_->SendText(text); }

std::optional<JsonValue> PosClient::Next(std::chrono::milliseconds limit) {
  // The limit applies to this one read, so a silent connection costs at most `limit` here.
  const std::optional<std::string> text = socket_->ReadMessage(limit);
  if (!text) return std::nullopt;
  // Text that does not parse records a test failure and gives an empty object, not nothing, so
  // callers keep reading rather than taking it for silence. That text is never added to
  // `received`.
  std::optional<JsonValue> message = ParseJson(*text);
  EXPECT_TRUE(message && message->IsObject()) << *text;
  if (!message) return JsonValue::Object();
  received.push_back(*message);
  return message;
}

// `limit` bounds each wait, not the whole search, so the search can run well past it while
// messages keep arriving.
JsonValue PosClient::Until(const std::string& type, std::chrono::milliseconds limit) {
  for (;;) {
    const std::optional<JsonValue> message = Next(limit);
    if (!message) {
      ADD_FAILURE() << "no \"" << type << "\" message";
      return JsonValue::Object();
    }
    // Only the matching message is returned unanswered. Every earlier one goes to Answer, so
    // prompts met on the way get their queued answers.
    if (Text(*message, "type") == type) return *message;
    Answer(*message);
  }
}

bool PosClient::UntilMessage(const std::string& text) {
  for (;;) {
    // Uses Next's default limit and never calls Answer, so a prompt met here stays unanswered.
    const std::optional<JsonValue> message = Next();
    if (!message) return false;
    if (Text(*message, "message") == text) return true;
  }
}

void PosClient::Answer(const JsonValue& message) {
  const std::string type = Text(message, "type");
  // A confirmation is acknowledged even when `answers` is empty. A prompt that finds the queue
  // empty gets no reply, and the controller is left waiting on it.
  if (type == "confirmation") {
    Send(ConfirmationAnswer());
  } else if ((type == "menu" || type == "collect" || type == "question") && !answers.empty()) {
    Send(answers.front());
    answers.pop_front();
  }
}

std::vector<JsonValue> PosClient::Converse(const JsonValue& request) {
  // Marks where `received` stood, so the slice holds only this exchange. For example, with 3
  // earlier messages and 5 new ones it returns received[3..8). If no result comes, the slice ends
  // at whatever did arrive.
  const size_t first = received.size();
  Send(request);
  Until("result");
  return {received.begin() + static_cast<std::ptrdiff_t>(first), received.end()};
}

std::vector<std::string> PosClient::RepliesTo(const JsonValue& request) {
  // The probe below has no "route", and this is the reply it is expected to draw, in the form
  // Error writes.
  const std::string probe_answer = Error("Campo route nao encontrado.");
  Send(request);
  // The probe follows the request on the same connection, so every reply that arrives before the
  // probe's answer is taken as the request's reply.
  SendText(R"({"type":"probe"})");
  std::vector<std::string> replies;
  for (;;) {
    const std::optional<JsonValue> message = Next();
    if (!message) {
      ADD_FAILURE() << "the connection went quiet";
      return replies;
    }
    // Compared as rewritten JSON text, so the probe's answer must match this byte for byte.
    // Prompts met here are not answered.
    if (WriteJson(*message) == probe_answer) return replies;
    replies.push_back(WriteJson(*message));
  }
}

JsonValue MenuAnswer(const std::string& response, bool back_menu) {
  JsonValue answer = PromptAnswer("menu");
  answer.Add("response", response);
  answer.Add("back_menu", back_menu);
  return answer;
}

JsonValue CollectAnswer(const std::string& response) {
  JsonValue answer = PromptAnswer("collect");
  answer.Add("typed", true);
  answer.Add("response", response);
  return answer;
}

JsonValue CollectNotTyped(bool back_menu) {
  JsonValue answer = PromptAnswer("collect");
  answer.Add("typed", false);
  answer.Add("back_menu", back_menu);
  return answer;
}

JsonValue QuestionAnswer(const std::string& response) {
  JsonValue answer = PromptAnswer("question");
  answer.Add("response", response);
  return answer;
}

JsonValue ConfirmationAnswer() { return PromptAnswer("confirmation"); }

// A cancellation goes to its own route and names only the session, with no operation.
JsonValue CancelMessage(const std::string& session_uuid) {
  JsonValue message = JsonValue::Object();
  message.Add("route", "/transaction/cancel");
  message.Add("session_uuid", session_uuid);
  message.Add("type", "cancellation");
  return message;
}

std::vector<std::string> Types(const std::vector<JsonValue>& messages) {
  std::vector<std::string> types;
  for (const JsonValue& message : messages) types.push_back(Text(message, "type"));
  return types;
}

std::string Text(const JsonValue& object, const std::string& name) {
  const JsonValue* value = object.Find(name);
  // An absent member gives "", the same as an empty string member, so callers cannot tell the two
  // apart.
  if (value == nullptr) return {};
  // A number keeps its written text, so 42 gives "42" and 123.45 gives "123.45".
  return value->IsNumber() ? value->text() : JsonValueText(*value);
}

std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const JsonMember& member : object.members()) keys.push_back(member.name);
  return keys;
}

std::string ApprovingScenario(int function, const std::string& steps,
                              const std::string& function_extra) {
  // Built by splicing text. `steps` is placed before a comma, so it must hold at least one
  // element. `function_extra` sits just before "steps", so when given it must end with a comma.
  // The {date}, {time}, {nsu} and {field:...} placeholders are left in for the simulator.
  return R"({"functions": {")" + std::to_string(function) + R"(": {)" + function_extra +
         R"("steps": [)" + steps + R"(,
    {"cmd": 0, "field": 100, "text": "0100"},
    {"cmd": 0, "field": 105, "text": "{date}{time}"},
    {"cmd": 0, "field": 133, "text": "{nsu}"},
    {"cmd": 0, "field": 135, "text": "483920"},
    {"cmd": 0, "field": 156, "text": "REDE"},
    {"cmd": 0, "field": 2021, "text": "546870******1234"},
    {"cmd": 0, "field": 121, "text": "VIA CLIENTE\nCODIGO {field:600|-}"},
    {"cmd": 0, "field": 122, "text": "VIA ESTABELECIMENTO"}]}}})";
}

std::string BusyApprovalScenario(int delay_ms) {
  // The final "}" closes the last step object, and ApprovingScenario adds the comma that follows
  // it.
  return ApprovingScenario(2, R"(
      {"cmd": 3, "text": "Insira ou passe o cartao"},
      {"cmd": 23, "repeat": 2},
      {"cmd": 3, "text": ")" + std::string(kTransactionRunning) +
                                  R"("},
      {"cmd": 13, "delay_ms": )" + std::to_string(delay_ms) +
                                  "}");
}

void PaymentTest::SetUp() {
  // The base SetUp runs first and a fatal failure there stops this one, because the steps after it
  // use dir_ and ini_.
  ASSERT_NO_FATAL_FAILURE(ControllerTestServer::SetUp());
  ASSERT_NO_FATAL_FAILURE(InstallSimulator(kSimulatorLibrary));
  backend_ = std::make_unique<HttpsTestServer>(dir_ + "Certificado/");
  // Every callback is answered with 201 and data 42, which is why the tests expect payment_id
  // "42".
  backend_->Answer({.status = 201, .status_text = "Created", .body = R"({"data":42})"});
  // The backend's certificate is trusted as a deployment trusts its own.
  ini_->WriteString("sitef", "callback_ca_file", "Certificado/ca_cert.pem");
}

void PaymentTest::TearDown() {
  // The controller stops before the backend is destroyed, so the backend outlives any callback the
  // controller could still send.
  StopController();
  backend_.reset();
  ControllerTestServer::TearDown();
}

void PaymentTest::UseScenario(const std::string& json) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the variable points to it.
  std::ofstream(dir_ + "scenario.json") << json;
  SetEnv("CLISITEF_SIM_SCENARIO", (dir_ + "scenario.json"));
}

void PaymentTest::RememberApprovedPayment(const std::string& nsu, const std::string& yyyymmdd,
                                          const std::string& value) {
  // The host NSU is "9" followed by the NSU, so "000123" gives "9000123".
  std::ofstream(dir_ + "dll/CliSiTefSim.state")
      << R"({"next_nsu": 1, "payments": [{"nsu": ")" << nsu << R"(", "host_nsu": "9)" << nsu
      << R"(", "date": ")" << yyyymmdd << R"(", "value": ")" << value
      << R"(", "cancelled": false}]})";
}

std::unique_ptr<PosClient> PaymentTest::Connect() {
  return std::make_unique<PosClient>(ControllerTestServer::Connect());
}

std::string PaymentTest::StartSession(PosClient& client, int sale, int company,
                                      const std::string& callback_path) {
  // Until answers any confirmation that comes before the "session" reply. The 30 s limit applies
  // to each message.
  client.SendText(SessionStart(sale, company, callback_path));
  const JsonValue reply = client.Until("session", 30s);
  // A failed start records a failure but still returns, giving "" when the reply has no
  // session_uuid.
  EXPECT_EQ(Text(reply, "status"), "created") << WriteJson(reply);
  return Text(reply, "session_uuid");
}

std::string PaymentTest::SessionStart(int sale, int company,
                                      const std::string& callback_path) const {
  JsonValue claims = JsonValue::Object();
  claims.Add("secctional_code", "12");
  claims.Add("ip_address", "127.0.0.1");
  claims.Add("store_code", "00000000");
  claims.Add("additional_parameters", "");
  claims.Add("operator", "caixa1");
  claims.Add("sale_id", sale);
  claims.Add("company_id", company);
  claims.Add("callback_url", backend_->Url(callback_path));
  // Signed with the same key the tests later use to verify the backend callback tokens.
  return StartMessage(GenerateJWT(kSharedTokenKey, claims));
}

JsonValue TransactionRequest(const std::string& session, const std::string& type, int operation,
                             const JsonValue& extra) {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/transaction");
  request.Add("session_uuid", session);
  request.Add("type", type);
  request.Add("operation", operation);
  // The extra members come after the four fixed ones, in the order they appear in `extra`.
  for (const JsonMember& member : extra.members()) request.Add(member.name, member.value);
  return request;
}

JsonValue Payment(const std::string& session, int operation) {
  return TransactionRequest(session, "transaction", operation,
                            *ParseJson(R"({"payer_name":"Ana","transaction_value":"10,00"})"));
}

JsonValue StatusRequest(const std::string& session, const std::string& field,
                        const JsonValue& value) {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/transaction/status");
  request.Add("session_uuid", session);
  request.Add("type", "status");
  request.Add(field, value);
  return request;
}

JsonValue PaymentTest::PastPromptTimeout(PosClient& client) {
  // A move made before the controller starts waiting is lost: move again until it shows.
  for (int attempt = 0; attempt < 30; ++attempt) {
    steady_clock_.Advance(std::chrono::seconds(121));
    if (std::optional<JsonValue> message = client.Next(1s)) return *message;
  }
  ADD_FAILURE() << "nothing came after the prompt time-out";
  return JsonValue::Object();
}

std::vector<SimCall> PaymentTest::Journal(const std::string& fn) const {
  std::vector<SimCall> calls;
  // A missing journal yields an empty list, because the first getline fails.
  std::ifstream file(JournalPath());
  std::string line;
  while (std::getline(file, line)) {
    std::optional<JsonValue> entry = ParseJson(line);
    // Lines that do not parse, or that are not objects, are skipped without a test failure.
    if (!entry || !entry->IsObject()) continue;
    const std::string name = Text(*entry, "fn");
    if (fn.empty() || name == fn) calls.push_back({name, *entry});
  }
  return calls;
}

std::vector<std::string> PaymentTest::BackupFiles() const {
  std::vector<std::string> files;
  const std::string folder = dir_ + "TEF";
  // A missing folder means no backups rather than an error.
  if (!std::filesystem::exists(folder)) return files;
  // Directory order is unspecified, so callers should not rely on the order of the names.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tef")) files.push_back(name);
  }
  return files;
}

}  // namespace kestrom::test
