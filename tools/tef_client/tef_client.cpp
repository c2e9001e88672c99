// tef-client: a terminal client of the Kestrom TEF Server for people trying the service and for
// tests. Run it without arguments, or with --help, for its usage.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

constexpr int kExitApproved = 0;
constexpr int kExitNotApproved = 1;
constexpr int kExitError = 2;

constexpr milliseconds kConnectLimit{10000};
// Starting a session may initialise CliSiTef, which takes as long as the library needs.
constexpr milliseconds kSessionLimit{120000};
constexpr milliseconds kReplyLimit{60000};
constexpr milliseconds kFinishLimit{10000};

constexpr char kDeploymentCa[] = "Certificado/ca_cert.pem";

// Written by the SIGINT handler, read by the conversation's poll.
int interrupt_write_fd = -1;

void OnInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(interrupt_write_fd, &byte, 1);
  errno = saved;
}

// Makes Ctrl+C readable on the returned descriptor instead of ending the program.
int CatchInterrupts() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  interrupt_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return fds[0];
}

// The deployment --deployment names, else the one scripts/run made beside the source tree.
std::optional<std::filesystem::path> Deployment(const CommandLine& line) {
  if (line.deployment) return std::filesystem::path(*line.deployment);
  return FindDeployment(ExecutableDir());
}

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

std::string SessionTokenKey(const CommandLine& line) {
  if (line.key) return *line.key;
  const std::optional<std::filesystem::path> deployment = Deployment(line);
  return deployment ? DeploymentTokenKey(*deployment) : std::string(kSharedTokenKey);
}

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
  conversation.FinishSession(kFinishLimit);
  return status_text == "connected" ? kExitApproved : kExitNotApproved;
}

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
    } else {
      std::cout << line.description << " ...\n" << std::flush;
      switch (conversation.RunTransaction(line.request)) {
        case TransactionEnd::kApproved:
          exit_code = kExitApproved;
          break;
        case TransactionEnd::kNotApproved:
          exit_code = kExitNotApproved;
          break;
        case TransactionEnd::kQuit:
          std::cout << "Stopped. The service undoes what it has not confirmed.\n";
          exit_code = kExitNotApproved;
          break;
      }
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
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "tef-client: " << e.what() << "\n\n" << kTefClientUsage;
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
    std::cout << std::flush;
    std::cerr << "tef-client: " << e.what() << '\n';
    return kExitError;
  }
}
