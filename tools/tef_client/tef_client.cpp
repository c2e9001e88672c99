// tef-client: a terminal client of the Kestrom TEF Server for people trying the service and for
// tests. Run it without arguments, or with --help, for its usage.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "answer_source.h"
#include "command_line.h"
#include "controller/field_text.h"
#include "controller/token_key.h"
#include "conversation.h"
#include "deployment.h"
#include "net/jwt.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "websocket_client.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace kestrom {
namespace {

using std::chrono::milliseconds;

// The process exit status: 0 for an approved payment or a successful query, 1 for not approved or
// stopped, 2 for usage errors and anything thrown out of Run, 3 when the service has no result for
// the asked operation.
constexpr int kExitApproved = 0;
constexpr int kExitNotApproved = 1;
constexpr int kExitError = 2;
constexpr int kExitOutcomeUnknown = 3;

// Connect uses one deadline for the TCP connection, the TLS handshake and the WebSocket upgrade
// together, so this covers all three.
constexpr milliseconds kConnectLimit{10000};
// Starting a session may initialise CliSiTef, which takes as long as the library needs.
constexpr milliseconds kSessionLimit{120000};
// Applies to each query reply, one at a time.
constexpr milliseconds kReplyLimit{60000};
constexpr milliseconds kFinishLimit{10000};

constexpr char kDeploymentCa[] = "Certificado/ca_cert.pem";

// Written by the SIGINT handler, read by the conversation's poll.
int interrupt_write_fd = -1;

// Does nothing but write() and restore errno, so the code the signal interrupted finds its own
// errno unchanged; the write end is non-blocking, so a full pipe drops the byte instead of
// stalling the handler.
void OnInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(interrupt_write_fd, &byte, 1);
  errno = saved;
}

// Makes Ctrl+C readable on the returned descriptor instead of ending the program.
int CatchInterrupts() {
  int fds[2];
  // When the pipe cannot be made, no handler is installed, so Ctrl+C keeps its default effect and
  // the conversation gets -1 for no interrupt descriptor.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  interrupt_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Blocking calls that Ctrl+C interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored too, so a write to a socket the service has closed fails with an error,
  // which WriteAll turns into a ConnectionError, instead of ending the process.
  return fds[0];
}

// The deployment --deployment names, else the one scripts/run made beside the source tree.
std::optional<std::filesystem::path> Deployment(const CommandLine& line) {
  // The named folder is taken as given and not checked here.
  if (line.deployment) return std::filesystem::path(*line.deployment);
  return FindDeployment(ExecutableDir());
}

// Tries --ca first, then the deployment's CA file; with neither it throws, so main exits 2 before
// any connection is attempted.
std::string CaFile(const CommandLine& line) {
  if (line.ca_file) return *line.ca_file;
  if (const std::optional<std::filesystem::path> deployment = Deployment(line)) {
    return (*deployment / kDeploymentCa).string();
  }
  throw ConnectionError(std::string("cannot find the service's deployment (dist/") +
                        kDeploymentIni +
                        ") here or in a folder above (start the service with scripts/run, or "
                        "pass --deployment DIR or --ca FILE)");
}

// Tries --key first, then the deployment's key. The shared key is only reached when --ca was given
// and no deployment was found, because otherwise CaFile has already thrown.
std::string SessionTokenKey(const CommandLine& line) {
  if (line.key) return *line.key;
  const std::optional<std::filesystem::path> deployment = Deployment(line);
  return deployment ? DeploymentTokenKey(*deployment) : std::string(kSharedTokenKey);
}

// Sends one request per category, in order, and prints each answer; no session is started for this
// command, and a late reply ends the run after the earlier lines are printed.
int Versions(Conversation& conversation, const CommandLine& line) {
  for (const std::string& category : line.categories) {
    JsonValue request = JsonValue::Object();
    request.Add("route", "/version");
    request.Add("type", "version");
    request.Add("category", category);
    const std::optional<JsonValue> reply = conversation.Ask(request, "version", kReplyLimit);
    if (!reply) throw ConnectionError("the service did not answer the version request in time");
    std::cout << category << ": " << JsonValueText(*reply->Find("version")) << '\n';
  }
  return kExitApproved;
}

int PinpadStatus(Conversation& conversation) {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/pinpad/status");
  request.Add("type", "status");
  const std::optional<JsonValue> reply = conversation.Ask(request, "status", kReplyLimit);
  if (!reply) {
    throw ConnectionError(
        "the service did not answer the PIN pad query (it answers none while a payment runs)");
  }
  const JsonValue* status = reply->Find("status");
  const JsonValue* message = reply->Find("message");
  const std::string status_text = status != nullptr ? JsonValueText(*status) : "";
  std::cout << "PIN pad: " << (message != nullptr ? JsonValueText(*message) : "") << " ("
            << status_text << ")\n";
  // Whether the finish is answered in time does not change the exit status.
  conversation.FinishSession(kFinishLimit);
  // Only the exact text "connected" counts as success.
  return status_text == "connected" ? kExitApproved : kExitNotApproved;
}

// A field of `message` as text; empty when absent.
std::string Field(const JsonValue& message, std::string_view name) {
  const JsonValue* value = message.Find(name);
  return value != nullptr ? JsonValueText(*value) : std::string();
}

// The reply is either the operation's "result", which AskOutcome has already shown, or a
// "transaction_status" that says it still runs or is unknown; the session is finished before the
// exit status is chosen.
int Outcome(Conversation& conversation, const CommandLine& line) {
  const std::optional<JsonValue> reply = conversation.AskOutcome(line.request, kReplyLimit);
  if (!reply) throw ConnectionError("the service did not answer the status request in time");
  conversation.FinishSession(kFinishLimit);
  const std::string status = Field(*reply, "status");
  // A result exits 0 or 1, like a transaction; the other reply exits 3.
  if (Field(*reply, "type") == "result") {
    return status == "approved" ? kExitApproved : kExitNotApproved;
  }
  std::cout << "Outcome: " << status
            << (status == "running" ? " - the operation still runs; ask again in a moment.\n"
                                    : " - the service has no result for this operation.\n");
  return kExitOutcomeUnknown;
}

// Prints `rows` (the first one the header) as columns two spaces apart.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  // The header fixes how many columns there are, and each width is the longest cell in its column.
  // For example, "time" above "10:05:00" gets a width of 8, so "time" is followed by 8 - 4 + 2 = 6
  // spaces.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) {
      text += row[i];
      // The last cell gets no padding, so lines carry no trailing spaces.
      if (i + 1 < row.size()) text += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << text << '\n';
  }
}

int History(Conversation& conversation, const CommandLine& line) {
  const std::optional<JsonValue> reply =
      conversation.Ask(line.request, "transaction_history", kReplyLimit);
  if (!reply) throw ConnectionError("the service did not answer the history request in time");
  conversation.FinishSession(kFinishLimit);
  const std::string day = Field(*reply, "date");
  const JsonValue* operations = reply->Find("operations");
  // An empty day is not an error and still exits 0.
  if (operations == nullptr || operations->items().empty()) {
    std::cout << "No operations on " << day << ".\n";
    return kExitApproved;
  }
  std::vector<std::vector<std::string>> rows = {
      {"time", "sale", "operation", "function", "value", "NSU", "state", "backend", "attempts"}};
  for (const JsonValue& item : operations->items()) {
    // The value is a number of currency units; shown as the receipts write amounts.
    const std::string value = Field(item, "value");
    // When the amount cannot be normalised, the service's raw text is shown.
    rows.push_back({Field(item, "time"), Field(item, "sale_id"), Field(item, "operation"),
                    Field(item, "function"), NormaliseAmount(value).value_or(value),
                    Field(item, "nsu"), Field(item, "state"), Field(item, "backend"),
                    Field(item, "backend_attempts")});
  }
  std::cout << "Operations on " << day << ":\n";
  PrintTable(rows);
  return kExitApproved;
}

// AnswerError and other exceptions pass on to main and exit 2; only a lost connection gets the
// hint below.
int Transaction(Conversation& conversation, const CommandLine& line) {
  std::cout << line.description << " (idempotency key " << line.idempotency_key << ") ...\n"
            << std::flush;
  TransactionEnd end;
  try {
    // The idempotency key in the hint lets the status command look up the same operation later.
    end = conversation.RunTransaction(line.request);
  } catch (const ConnectionError& e) {
    // The operation may have gone on, and even been approved, without this client.
    throw ConnectionError(std::string(e.what()) +
                          "; ask what became of the operation with: tef-client status "
                          "--idempotency-key " +
                          line.idempotency_key);
  }
  switch (end) {
    case TransactionEnd::kApproved:
      return kExitApproved;
    case TransactionEnd::kNotApproved:
      return kExitNotApproved;
    case TransactionEnd::kQuit:
      std::cout << "Stopped. The service undoes what it has not confirmed.\n";
      return kExitNotApproved;
  }
  // Reached only with a value outside the enumeration.
  return kExitNotApproved;
}

// The order matters: the answer source and the CA path are settled before the interrupt pipe is
// set up and the connection made. "version" needs no session; every other command starts one with
// a signed token first. Only the normal path closes the socket with a close frame; a thrown
// exception leaves it to the destructor.
int Run(const CommandLine& line) {
  AnswerSource answers =
      line.answers_file ? AnswerSource::FromFile(*line.answers_file) : AnswerSource::FromStdin();
  const std::string ca = CaFile(line);
  const int interrupts = CatchInterrupts();
  std::cout << "Connecting to " << line.url_text << " ...\n" << std::flush;
  std::unique_ptr<WebSocketClient> socket;
  try {
    socket = WebSocketClient::Connect(line.url, ca, kConnectLimit);
  } catch (const ConnectionError& e) {
    // The refusal is recognised only by the word "refused" in the system's error text, and the
    // hint is added only then.
    const bool refused = std::strstr(e.what(), "refused") != nullptr;
    throw ConnectionError(std::string(e.what()) +
                          (refused ? " (is the service running? Start it with scripts/run)" : ""));
  }
  Conversation conversation(*socket, answers, std::cout, interrupts);
  int exit_code;
  if (line.command == "version") {
    exit_code = Versions(conversation, line);
  } else {
    JsonValue session;
    try {
      // The token is an HS384 JWT of the command line's claims; a refusal is rethrown with a
      // prefix that names the session, and other errors pass unchanged.
      session = conversation.StartSession(
          SignJWT(JwsAlgorithm::kHS384, SessionTokenKey(line), line.claims), kSessionLimit);
    } catch (const ServiceError& e) {
      throw ServiceError(std::string("the service refused the session: ") + e.what());
    }
    std::cout << "Session " << conversation.SessionUuid() << " started (store "
              << JsonValueText(*session.Find("store_code")) << ", terminal "
              << JsonValueText(*session.Find("terminal_number")) << ").\n";
    if (line.command == "status") {
      exit_code = PinpadStatus(conversation);
    } else if (line.command == "outcome") {
      exit_code = Outcome(conversation, line);
    } else if (line.command == "history") {
      exit_code = History(conversation, line);
    } else {
      // Every command not matched above is run as a transaction.
      exit_code = Transaction(conversation, line);
    }
  }
  socket->Close();
  return exit_code;
}

}  // namespace
}  // namespace kestrom

int main(int argc, char** argv) {
  using namespace kestrom;
  CommandLine line;
  try {
    // argv[0] is skipped; a usage error goes to stderr and exits 2 without touching the network.
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "tef-client: " << e.what() << "\nsee tef-client --help\n";
    return kExitError;
  }
  if (line.help) {
    std::cout << kTefClientUsage;
    return kExitApproved;
  }
  try {
    return Run(line);
  } catch (const StoppedError&) {
    std::cout << "\nStopped.\n";
    return kExitNotApproved;
  } catch (const std::exception& e) {
    // Standard output is flushed first, so the error appears after what was already printed.
    std::cout << std::flush;
    std::cerr << "tef-client: " << e.what() << '\n';
    return kExitError;
  }
}
