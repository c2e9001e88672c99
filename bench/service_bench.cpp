// The whole service measured against the CliSiTef simulator alone.
//
// Starts the real service (its TLS WebSocket listener, the controller and its component thread,
// the simulator library loaded through the service's own loader) in a throw-away program folder,
// with a local HTTPS backend for the result posts, and plays the till on a TLS WebSocket. For the
// reference figures a second copy of the simulator library (a separate file, so that its state
// stays apart from the service's) is driven directly through its C entry points, loaded with the
// same loader. Reports:
//  - prompt relay: per prompt, the time from the till's answer leaving to the next prompt
//    arriving, against one ContinuaFuncaoSiTefInterativo call of the same dialogue;
//  - cancellation: how many wait callbacks (the library's command 23) begin after a
//    "/transaction/cancel" was sent until the service answers one with the interruption
//    (continue code -1), read from the simulator's journal, and the time that takes;
//  - a whole debit (the session started beforehand) against the same dialogue driven directly.
// Medians over rounds; nothing is asserted. Run a Release build on a quiet machine.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/kestrom_service.h"
#include "clisitef/clisitef_library.h"
#include "controller/token_key.h"
#include "default_scenario.h"
#include "net/json_reader.h"
#include "net/json_value.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "support/https_test_server.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "support/test_system.h"
#include "support/websocket_client.h"

namespace kestrom::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Function codes of the scenario the simulator runs (see Scenario()).
constexpr int kDebitFunction = 2;
constexpr int kPromptFunction = 90;
constexpr int kWaitFunction = 91;
// Menus and fields in a row in the prompt dialogue.
constexpr int kPromptCount = 40;
// How long each of the library's wait calls takes in the cancellation dialogue.
constexpr int kWaitDelayMs = 50;
constexpr int kPromptRounds = 7;
constexpr int kDebitRounds = 9;
constexpr int kCancelRounds = 15;
// The longest the till waits for a message of the service.
constexpr std::chrono::seconds kQuietLimit{30};

// The library's commands that ask the operator (menus, fields, yes/no).
bool IsPromptCommand(int32_t command) {
  return command == 20 || command == 21 || command == 30 || command == 31 || command == 34 ||
         command == 35;
}

bool IsPromptMessage(const std::string& type) {
  return type == "menu" || type == "collect" || type == "question";
}

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The member `name` of `object` as text ("" when absent); numbers as written.
std::string Text(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.Find(name);
  return value == nullptr ? std::string() : value->text();
}

JsonValue ParseObject(const std::string& text) {
  std::optional<JsonValue> value = ParseJson(text);
  if (!value || !value->IsObject()) throw std::runtime_error("not a JSON object: " + text);
  return std::move(*value);
}

// The built-in debit dialogue's steps without their delays.
std::vector<JsonValue> DebitSteps() {
  const JsonValue scenario = ParseObject(std::string(sim::DefaultScenarioJson()));
  const JsonValue* debit = scenario.Find("functions")->Find(std::to_string(kDebitFunction));
  std::vector<JsonValue> steps;
  for (const JsonValue& step : debit->Find("steps")->items()) {
    JsonValue copy = JsonValue::Object();
    for (const JsonMember& member : step.members()) {
      if (member.name != "delay_ms") copy.Add(member.name, member.value);
    }
    steps.push_back(std::move(copy));
  }
  return steps;
}

JsonValue Function(const std::vector<JsonValue>& steps) {
  JsonValue array = JsonValue::Array();
  for (const JsonValue& step : steps) array.Append(step);
  JsonValue function = JsonValue::Object();
  function.Add("steps", std::move(array));
  return function;
}

// kDebitFunction: the built-in debit with no delays. kPromptFunction: kPromptCount menus and
// fields in turn, then that debit. kWaitFunction: that debit with a long card wait of
// kWaitDelayMs per wait call after its "insert the card" message.
std::string Scenario() {
  const std::vector<JsonValue> debit = DebitSteps();

  std::vector<JsonValue> prompts;
  for (int i = 0; i < kPromptCount; ++i) {
    std::optional<JsonValue> step =
        ParseJson(i % 2 == 0 ? R"({"cmd": 21, "text": "1:Opcao A;2:Opcao B;3:Opcao C;"})"
                             : R"({"cmd": 30, "field": 600, "min": 1, "max": 8,
                                  "text": "Codigo do vendedor"})");
    prompts.push_back(std::move(*step));
  }
  prompts.insert(prompts.end(), debit.begin(), debit.end());

  std::vector<JsonValue> waits = debit;
  JsonValue card_wait = JsonValue::Object();
  card_wait.Add("cmd", 23);
  card_wait.Add("repeat", 1000);
  card_wait.Add("delay_ms", kWaitDelayMs);
  waits.insert(waits.begin() + 2, std::move(card_wait));

  JsonValue functions = JsonValue::Object();
  functions.Add(std::to_string(kDebitFunction), Function(debit));
  functions.Add(std::to_string(kPromptFunction), Function(prompts));
  functions.Add(std::to_string(kWaitFunction), Function(waits));
  JsonValue scenario = JsonValue::Object();
  scenario.Add("functions", std::move(functions));
  return WriteJson(scenario);
}

// One dialogue's figures.
struct Dialogue {
  // For each prompt that directly followed an answered prompt: from the answer to the prompt.
  std::vector<double> prompt_ms;
  double total_ms = 0;
  std::string outcome;  // the result's status, or the library's final status
  // The library's wait calls (command 23), driven directly: the service's wait callback waits up
  // to 100 ms for the till's input in each, which paces the library while the card is awaited.
  int wait_calls = 0;
};

// The simulator driven directly, as the payment component drives it but with nothing around.
class DirectSimulator {
 public:
  explicit DirectSimulator(const std::string& library_path) {
    library_.Load(library_path);
    const int32_t configured = library_.EntryPoints().ConfiguraIntSiTefInterativoEx(
        "127.0.0.1", "00000000", "SE000001", 0, "");
    if (configured != 0) throw std::runtime_error("configuration refused");
  }

  // Runs `function` to its end, answering menus with their first option and fields with a code,
  // and confirms an approval.
  Dialogue Run(int function) {
    const CliSiTefEntryPoints& calls = library_.EntryPoints();
    Dialogue dialogue;
    const Clock::time_point start = Clock::now();
    int32_t status = calls.IniciaFuncaoSiTefInterativo(function, "10,00", "1234", "20250305",
                                                       "140709", "caixa1", "");
    int32_t command = 0;
    int32_t field = 0;
    int16_t minimum = 0;
    int16_t maximum = 0;
    std::vector<char> buffer(20000, '\0');
    bool after_prompt = false;
    while (status == 10000) {
      const Clock::time_point before = Clock::now();
      status =
          calls.ContinuaFuncaoSiTefInterativo(&command, &field, &minimum, &maximum, buffer.data(),
                                              static_cast<int32_t>(buffer.size()), 0);
      const Clock::time_point after = Clock::now();
      if (status != 10000) break;
      if (command == 23) ++dialogue.wait_calls;
      const bool prompt = IsPromptCommand(command);
      if (prompt && after_prompt) dialogue.prompt_ms.push_back(Ms(after - before));
      after_prompt = prompt;
      const std::string answer = command == 21 ? "1" : prompt ? "1234" : "";
      std::copy(answer.c_str(), answer.c_str() + answer.size() + 1, buffer.begin());
    }
    if (status == 0) calls.FinalizaTransacaoSiTefInterativo(1, "1234", "20250305", "140709");
    dialogue.total_ms = Ms(Clock::now() - start);
    dialogue.outcome = std::to_string(status);
    return dialogue;
  }

 private:
  CliSiTefLibrary library_;
};

// A message of the till on route "/transaction".
JsonValue TillMessage(const std::string& type) {
  JsonValue message = JsonValue::Object();
  message.Add("route", "/transaction");
  message.Add("type", type);
  return message;
}

// The till on one TLS WebSocket connection to the service.
class Till {
 public:
  // `trace`: Converse prints every message it receives with its time.
  Till(int port, const std::string& ca_file, bool trace)
      : socket_(test::TestWebSocketClient::Connect(port, {.ca_file = ca_file})), trace_(trace) {
    socket_->Handshake();
  }

  void Send(const JsonValue& message) { socket_->SendText(WriteJson(message)); }

  JsonValue Next() {
    const std::optional<std::string> text = socket_->ReadMessage(kQuietLimit);
    if (!text) throw std::runtime_error("the service went quiet");
    JsonValue message = ParseObject(*text);
    if (Text(message, "type") == "error") {
      throw std::runtime_error("the service answered an error: " + *text);
    }
    return message;
  }

  // The answer to `message`: menus take their first option, fields a code, questions "Sim";
  // confirmations are acknowledged. Nothing for the other messages.
  static std::optional<JsonValue> AnswerTo(const JsonValue& message) {
    const std::string type = Text(message, "type");
    JsonValue answer = TillMessage(type);
    if (type == "menu") {
      answer.Add("response", message.Find("options")->items().at(0));
      answer.Add("back_menu", false);
    } else if (type == "collect") {
      answer.Add("typed", true);
      answer.Add("response", "1234");
    } else if (type == "question") {
      answer.Add("response", "Sim");
    } else if (type != "confirmation") {
      return std::nullopt;
    }
    return answer;
  }

  // Reads, answering what asks for an answer, until a message of `type` arrives, and gives it.
  JsonValue Until(const std::string& type) {
    for (;;) {
      JsonValue message = Next();
      if (Text(message, "type") == type) return message;
      if (std::optional<JsonValue> answer = AnswerTo(message)) Send(*answer);
    }
  }

  // Sends `request` and carries its dialogue to the result, answering every prompt at once.
  Dialogue Converse(const JsonValue& request) {
    Dialogue dialogue;
    const Clock::time_point start = Clock::now();
    Send(request);
    // When the answer to the last message left, if that message was a prompt.
    bool prompt_answered = false;
    Clock::time_point answered;
    for (;;) {
      JsonValue message = Next();
      const Clock::time_point arrived = Clock::now();
      const std::string type = Text(message, "type");
      if (trace_) std::printf("%10.3f ms  %s\n", Ms(arrived - start), WriteJson(message).c_str());
      if (type == "result") {
        dialogue.total_ms = Ms(arrived - start);
        dialogue.outcome = Text(message, "status");
        return dialogue;
      }
      if (IsPromptMessage(type) && prompt_answered) {
        dialogue.prompt_ms.push_back(Ms(arrived - answered));
      }
      prompt_answered = false;
      if (std::optional<JsonValue> answer = AnswerTo(message)) {
        answered = Clock::now();
        Send(*answer);
        prompt_answered = IsPromptMessage(type);
      }
    }
  }

  // The round trip of a message the service answers at once (an error: no route).
  double ProbeMs() {
    const Clock::time_point start = Clock::now();
    socket_->SendText(R"({"type":"probe"})");
    if (!socket_->ReadMessage(kQuietLimit)) throw std::runtime_error("no answer to the probe");
    return Ms(Clock::now() - start);
  }

 private:
  std::unique_ptr<test::TestWebSocketClient> socket_;
  const bool trace_;
};

// The simulator's journal, read from a given offset on.
class SimJournal {
 public:
  explicit SimJournal(std::string path) : path_(std::move(path)) {}

  size_t Size() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    return error ? 0 : static_cast<size_t>(size);
  }

  // The whole lines written after `offset`, parsed.
  std::vector<JsonValue> EntriesAfter(size_t offset) const {
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::vector<JsonValue> entries;
    std::string line;
    while (std::getline(file, line)) {
      if (file.eof()) break;  // not ended yet: still being written
      if (std::optional<JsonValue> entry = ParseJson(line)) entries.push_back(std::move(*entry));
    }
    return entries;
  }

 private:
  const std::string path_;
};

bool IsInterruption(const JsonValue& entry) {
  return Text(entry, "fn") == "ContinuaFuncaoSiTefInterativo" && Text(entry, "continua") == "-1";
}

// One cancellation: wait callbacks that began after the cancel was sent (their wait call's journal
// entry, written as the call returns, comes after it), up to the interruption,
// and the time from sending it to the library call that carries the interruption.
struct Cancellation {
  int wait_calls = 0;
  double ms = 0;
  std::string outcome;
};

// Starts the wait dialogue on `till`, sends the cancel on `canceller` (the same till or another
// connection) at a random point of the card wait, and follows the payment to its result.
Cancellation CancelDuringWait(Till& till, Till& canceller, const JsonValue& payment,
                              const JsonValue& cancel, const SimJournal& journal,
                              std::mt19937& random) {
  till.Send(payment);
  till.Until("can_cancel");
  std::uniform_int_distribution<int> pause_us(0, 3 * kWaitDelayMs * 1000);
  std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));

  const size_t offset = journal.Size();
  const Clock::time_point sent = Clock::now();
  canceller.Send(cancel);
  Cancellation cancellation;
  std::vector<JsonValue> entries;
  const Clock::time_point deadline = sent + kQuietLimit;
  for (;;) {
    entries = journal.EntriesAfter(offset);
    if (std::any_of(entries.begin(), entries.end(), IsInterruption)) break;
    if (Clock::now() > deadline) throw std::runtime_error("the library was never interrupted");
    std::this_thread::sleep_for(200us);
  }
  cancellation.ms = Ms(Clock::now() - sent);
  for (const JsonValue& entry : entries) {
    if (IsInterruption(entry)) break;
    if (Text(entry, "fn") == "ContinuaFuncaoSiTefInterativo" && Text(entry, "cmd") == "23") {
      ++cancellation.wait_calls;
    }
  }
  cancellation.outcome = Text(till.Until("result"), "status");
  return cancellation;
}

// The service in a throw-away program folder on a free port.
class ServiceUnderTest {
 public:
  ServiceUnderTest() {
    std::filesystem::create_directories(dir_ + "Certificado");
    test::MakeTestCertificates(dir_ + "Certificado/");
    std::filesystem::create_directories(dir_ + "dll");
    std::filesystem::create_directories(dir_ + "direct");
    std::filesystem::copy_file(kSimulatorLibrary, dir_ + "dll/CliSiTef32I.dll");
    std::filesystem::copy_file(kSimulatorLibrary, DirectLibrary());
    std::ofstream(dir_ + "scenario.json") << Scenario();
    test::SetEnv("CLISITEF_SIM_SCENARIO", dir_ + "scenario.json");
    test::SetEnv("CLISITEF_SIM_JOURNAL", JournalPath());
    std::ofstream(dir_ + "SvcKestromSiTef.ini")
        << "[sitef]\nserver_port=" << port_ << "\ncallback_ca_file=Certificado/ca_cert.pem\n";

    backend_ = std::make_unique<test::HttpsTestServer>(dir_ + "Certificado/");
    backend_->Answer({.status = 201, .status_text = "Created", .body = R"({"data":42})"});
    service_ = std::make_unique<TKestromSiTefService>(dir_, dir_ + "SvcKestromSiTef.ini");
    bool started = true;
    service_->ServiceStart(started);
    if (!started || service_->ServerThread() == nullptr ||
        !service_->ServerThread()->WaitForActivation()) {
      throw std::runtime_error("the service did not start; its log is in " + dir_ + "Log/");
    }
  }

  ~ServiceUnderTest() {
    bool stopped = true;
    service_->ServiceStop(stopped);
    service_.reset();
    backend_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::unique_ptr<Till> Connect(bool trace) const {
    return std::make_unique<Till>(port_, dir_ + "Certificado/ca_cert.pem", trace);
  }

  // Starts a session on `till` and gives its session_uuid.
  std::string StartSession(Till& till) const {
    JsonValue claims = ParseObject(
        R"({"secctional_code": "12", "ip_address": "127.0.0.1", "store_code": "00000000",
            "additional_parameters": "", "operator": "caixa1", "sale_id": 1234,
            "company_id": 77})");
    claims.Add("callback_url", backend_->Url("/api"));
    JsonValue start = JsonValue::Object();
    start.Add("route", "/session/start");
    start.Add("type", "session");
    start.Add("token", GenerateJWT(kSharedTokenKey, claims));
    till.Send(start);
    const JsonValue reply = till.Until("session");
    if (Text(reply, "status") != "created") {
      throw std::runtime_error("no session: " + WriteJson(reply));
    }
    return Text(reply, "session_uuid");
  }

  std::string DirectLibrary() const { return dir_ + "direct/CliSiTef32I.dll"; }
  std::string JournalPath() const { return dir_ + "journal.jsonl"; }

 private:
  static constexpr char kSimulatorLibrary[] = KESTROM_BINARY_DIR "/dll/CliSiTef32I.dll";

  const std::string dir_ = test::MakeTempDir("service-bench");
  const int port_ = test::PickFreePort();
  std::unique_ptr<test::HttpsTestServer> backend_;
  std::unique_ptr<TKestromSiTefService> service_;
};

JsonValue Payment(const std::string& session, int function) {
  JsonValue request = TillMessage("transaction");
  request.Add("session_uuid", session);
  request.Add("operation", function);
  request.Add("payer_name", "Ana");
  request.Add("transaction_value", "10,00");
  return request;
}

JsonValue Cancel(const std::string& session) {
  JsonValue message = JsonValue::Object();
  message.Add("route", "/transaction/cancel");
  message.Add("session_uuid", session);
  message.Add("type", "cancellation");
  return message;
}

// The figures of `rounds` runs of one dialogue: every prompt interval and each run's total time.
struct Rounds {
  std::vector<double> prompt_ms;
  std::vector<double> total_ms;
  int wait_calls = 0;  // of the last round
};

// Runs `run` `rounds` times; each must end with `expected_outcome`.
template <typename Run>
Rounds Repeat(int rounds, Run run, const std::string& expected_outcome) {
  Rounds figures;
  for (int round = 0; round < rounds; ++round) {
    const Dialogue dialogue = run();
    if (dialogue.outcome != expected_outcome) {
      throw std::runtime_error("the dialogue ended with " + dialogue.outcome);
    }
    figures.prompt_ms.insert(figures.prompt_ms.end(), dialogue.prompt_ms.begin(),
                             dialogue.prompt_ms.end());
    figures.total_ms.push_back(dialogue.total_ms);
    figures.wait_calls = dialogue.wait_calls;
  }
  return figures;
}

// `function` run `rounds` times through the service, approved, then as often directly.
struct Comparison {
  Rounds service;
  Rounds direct;
};

Comparison Compare(Till& till, DirectSimulator& direct, const std::string& session, int function,
                   int rounds) {
  const auto through_service = [&] { return till.Converse(Payment(session, function)); };
  const auto alone = [&] { return direct.Run(function); };
  return {Repeat(rounds, through_service, "approved"), Repeat(rounds, alone, "0")};
}

// The cancellations of kCancelRounds payments on `till`, each cancelled from `canceller`.
struct CancelFigures {
  std::vector<int> wait_calls;
  std::vector<double> ms;
};

CancelFigures CancelRounds(Till& till, Till& canceller, const std::string& session,
                           const SimJournal& journal, std::mt19937& random) {
  CancelFigures figures;
  for (int round = 0; round < kCancelRounds; ++round) {
    const Cancellation cancellation = CancelDuringWait(
        till, canceller, Payment(session, kWaitFunction), Cancel(session), journal, random);
    if (cancellation.outcome != "canceled") {
      throw std::runtime_error("the cancelled payment ended " + cancellation.outcome);
    }
    figures.wait_calls.push_back(cancellation.wait_calls);
    figures.ms.push_back(cancellation.ms);
  }
  return figures;
}

void PrintCancellations(const char* title, const CancelFigures& figures) {
  std::printf("  %s\n    wait callbacks begun after the cancel, up to the interruption:", title);
  for (const int calls : figures.wait_calls) std::printf(" %d", calls);
  std::printf("\n    most: %d  (goal <= 1)\n",
              *std::max_element(figures.wait_calls.begin(), figures.wait_calls.end()));
  std::printf("    cancel sent -> library interrupted  median %8.3f ms  max %8.3f ms\n",
              Median(figures.ms), Max(figures.ms));
}

int Main(bool trace) {
  ServiceUnderTest service;
  DirectSimulator direct(service.DirectLibrary());
  std::unique_ptr<Till> till = service.Connect(trace);
  const std::string session = service.StartSession(*till);

  // A warm-up of each path before anything is timed.
  till->Converse(Payment(session, kDebitFunction));
  direct.Run(kDebitFunction);

  std::vector<double> probe_ms;
  for (int i = 0; i < 200; ++i) probe_ms.push_back(till->ProbeMs());

  const Comparison prompts = Compare(*till, direct, session, kPromptFunction, kPromptRounds);
  const Comparison debits = Compare(*till, direct, session, kDebitFunction, kDebitRounds);

  const SimJournal journal(service.JournalPath());
  std::mt19937 random(15);
  const std::unique_ptr<Till> other = service.Connect(false);
  const CancelFigures own = CancelRounds(*till, *till, session, journal, random);
  const CancelFigures foreign = CancelRounds(*till, *other, session, journal, random);

  const double service_prompt = Median(prompts.service.prompt_ms);
  const double direct_prompt = Median(prompts.direct.prompt_ms);
  std::printf("Prompt relay (%d menus and fields in a row, %zu prompts timed)\n", kPromptCount,
              prompts.service.prompt_ms.size());
  std::printf("  service, answer -> next prompt   median %8.3f ms  max %8.3f ms\n", service_prompt,
              Max(prompts.service.prompt_ms));
  std::printf("  simulator alone, one call        median %8.3f ms  max %8.3f ms\n", direct_prompt,
              Max(prompts.direct.prompt_ms));
  std::printf("  added by the service per prompt  median %8.3f ms  (goal <= 2 ms)\n",
              service_prompt - direct_prompt);
  std::printf("  of which the WebSocket round trip of an unrouted message: median %.3f ms\n",
              Median(probe_ms));

  std::printf("Cancellation during the card wait (%d rounds each, %d ms per wait call)\n",
              kCancelRounds, kWaitDelayMs);
  PrintCancellations("from the paying connection", own);
  PrintCancellations("from another connection", foreign);

  std::printf("Whole debit, built-in dialogue without delays (%d rounds, session started before)\n",
              kDebitRounds);
  std::printf("  service, request -> result       median %8.3f ms\n",
              Median(debits.service.total_ms));
  std::printf("  simulator alone                  median %8.3f ms\n",
              Median(debits.direct.total_ms));
  const double difference = Median(debits.service.total_ms) - Median(debits.direct.total_ms);
  std::printf("  difference %.3f ms: the wait callbacks' input waits, %d x 100 ms, and %.3f ms\n",
              difference, debits.direct.wait_calls, difference - 100.0 * debits.direct.wait_calls);
  return 0;
}

}  // namespace
}  // namespace kestrom::bench

// "--trace" prints every message the till receives, with its time since the request.
int main(int argc, char** argv) {
  try {
    return kestrom::bench::Main(argc > 1 && std::string_view(argv[1]) == "--trace");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_bench: %s\n", e.what());
    return 1;
  }
}
