// The service's controller in a private program folder with the CliSiTef simulator library, a
// local HTTPS backend, and point-of-sale clients that start sessions and answer prompts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/json_value.h"
#include "support/controller_test_server.h"
#include "support/https_test_server.h"

namespace kestrom::test {

using namespace std::chrono_literals;

// A point-of-sale client on one connection. Each message received is parsed and kept.
class PosClient {
 public:
  explicit PosClient(std::unique_ptr<ClientEnd> socket);

  void Send(const JsonValue& message);
  void SendText(const std::string& text);
  // The next message, or nothing when none came within `limit`.
  std::optional<JsonValue> Next(std::chrono::milliseconds limit = 15s);
  // Reads until a message of `type` arrives and gives it; what came before is in `received`.
  // Fails the test (and gives an empty object) when the connection goes quiet for `limit`.
  JsonValue Until(const std::string& type, std::chrono::milliseconds limit = 15s);
  // Reads, answering nothing, until a message whose "message" is `text` arrives; false when the
  // connection goes quiet first.
  bool UntilMessage(const std::string& text);

  // The answers to prompts, in order: each "menu", "collect" or "question" takes the next one;
  // a prompt with no answer left is not answered. Every "confirmation" is acknowledged.
  std::deque<JsonValue> answers;
  // Sends `request`, answers its prompts with `answers` and gives every message received up to
  // and including the first "result".
  std::vector<JsonValue> Converse(const JsonValue& request);
  // Sends `request`, then a message that is always answered, and gives every message that came
  // before that answer, as written again. Fails the test when the connection goes quiet.
  std::vector<std::string> RepliesTo(const JsonValue& request);

  // Every message received, in order.
  std::vector<JsonValue> received;
  // Closes the connection without a closing handshake, as a client that goes away.
  void Drop() { socket_.reset(); }

 private:
  // Answers `message` when it is a prompt.
  void Answer(const JsonValue& message);

  std::unique_ptr<ClientEnd> socket_;
};

// Waits up to `limit` for `ready` to hold, looking every 20 ms; gives whether it held.
template <typename Ready>
bool Eventually(Ready ready, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Answers a client sends.
JsonValue MenuAnswer(const std::string& response, bool back_menu = false);
JsonValue CollectAnswer(const std::string& response);
// A collect answer with nothing typed: back one step, or cancel.
JsonValue CollectNotTyped(bool back_menu);
JsonValue QuestionAnswer(const std::string& response);
JsonValue ConfirmationAnswer();
JsonValue CancelMessage(const std::string& session_uuid);

// A "/transaction" request of `type` for `session`; members of `extra` are appended.
JsonValue TransactionRequest(const std::string& session, const std::string& type, int operation,
                             const JsonValue& extra = JsonValue::Object());
// A "transaction" request for `session`: 10,00 paid by Ana with `operation` (2: debit).
JsonValue Payment(const std::string& session, int operation = 2);

// A "/transaction/status" request for `session` naming the operation by `field`
// ("idempotency_key" or "sale_id") = `value`.
JsonValue StatusRequest(const std::string& session, const std::string& field,
                        const JsonValue& value);

// The types of `messages`, in order.
std::vector<std::string> Types(const std::vector<JsonValue>& messages);
// The member `name` of `object` as text ("" when absent), numbers as written.
std::string Text(const JsonValue& object, const std::string& name);
// The names of the members of `object`, in order.
std::vector<std::string> Keys(const JsonValue& object);

// One call the simulator recorded in its journal.
struct SimCall {
  std::string fn;
  JsonValue args;
};

// A scenario whose function `function` runs `steps` (JSON array elements, without the brackets)
// and then reports an approved debit with both receipt copies; the first copy shows the answer
// to field 600 ("CODIGO ...").
std::string ApprovingScenario(int function, const std::string& steps,
                              const std::string& function_extra = "");

// What the library of BusyApprovalScenario shows once it has read the card.
inline constexpr char kTransactionRunning[] = "Aguarde, transacao em andamento...";
// A debit (function 2) that asks for the card, waits twice, shows kTransactionRunning and is
// approved `delay_ms` later: the library is still busy after that message.
std::string BusyApprovalScenario(int delay_ms);

class PaymentTest : public ControllerTestServer {
 protected:
  PaymentTest() : ControllerTestServer("payment") {}
  void SetUp() override;
  void TearDown() override;

  // The simulator runs `json` from the next configuration on; without a call it runs its
  // built-in scenario.
  void UseScenario(const std::string& json);
  // Makes the built-in scenario's simulator remember an approved payment of NSU `nsu` (host NSU
  // "9" + `nsu`) of the day `yyyymmdd` and of `value`: it approves only the
  // cancellation of a payment it knows. Before the controller starts.
  void RememberApprovedPayment(const std::string& nsu, const std::string& yyyymmdd,
                               const std::string& value);
  // A new client of the controller.
  std::unique_ptr<PosClient> Connect();
  // Starts a session on `client` for `sale` of `company` whose results are posted under the
  // backend's `callback_path`, acknowledging any confirmation on the way, and gives its
  // session_uuid.
  std::string StartSession(PosClient& client, int sale = 1234, int company = 77,
                           const std::string& callback_path = "/api");
  // The "/session/start" message StartSession sends.
  std::string SessionStart(int sale = 1234, int company = 77,
                           const std::string& callback_path = "/api") const;
  // Moves the steady clock on past the prompt time-out until `client` receives a message, and
  // gives it (an empty object, after a test failure, when none comes).
  JsonValue PastPromptTimeout(PosClient& client);

  // The simulator's journal; only the calls of `fn` when it is not empty.
  std::vector<SimCall> Journal(const std::string& fn = "") const;
  // The backup files (*.tef) in the backup folder, which also holds the payment journal.
  std::vector<std::string> BackupFiles() const;

  std::unique_ptr<HttpsTestServer> backend_;
};

}  // namespace kestrom::test
