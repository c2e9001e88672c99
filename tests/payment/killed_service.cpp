/*
 * Runs the service binary as a separate process for crash tests and gives the fixture helpers that
 * drive it. ServiceProcess spawns the program with its output appended to files in the test folder
 * and ends it with SIGKILL, reaping it so later checks see a dead process. KilledServiceTest's
 * SetUp copies the binary and writes a free port to the INI before any start. A test then starts
 * the program, connects once it listens, and kills it mid-payment. ExpectRecoveredAtNextStart
 * starts a fresh process and checks the client reply, the backup folder, the backend posts and the
 * simulator journal.
 */
#include "killed_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "net/json_reader.h"
#include "net/json_writer.h"

extern char** environ;

namespace kestrom::test {

// File actions run in the child before exec: change directory, then open descriptors 1 and 2.
// O_APPEND keeps the output of every start in the same test in one pair of files.
ServiceProcess::ServiceProcess(const std::string& dir, const std::vector<std::string>& argv,
                               const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> arguments;
  // posix_spawnp takes non-const char pointers. These point into `argv`'s strings, which outlive
  // the call, and the array ends with the nullptr terminator exec requires.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // posix_spawnp returns an error number instead of setting errno, which is why strerror takes
  // `error`.
  const int error =
      posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, arguments.data(), environ);
  // Destroyed before the throw, so the actions are released on both paths.
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(error));
  }
}

// Once killed, pid_ is -1, so a later Kill or the destructor does nothing. waitpid reaps the
// child, so the program is gone before the test reads its files.
void ServiceProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, and the range is then empty.
  return {std::istreambuf_iterator<char>(file), {}};
}

void KilledServiceTest::SetUp() {
  PaymentTest::SetUp();
  // The port goes into the INI before any start, since the program reads it when it starts.
  port_ = PickFreePort();
  ini_->WriteInteger("sitef", "server_port", port_);
  std::filesystem::copy_file(KESTROM_BINARY_DIR "/SvcKestromSiTef", dir_ + "SvcKestromSiTef");
}

std::unique_ptr<ServiceProcess> KilledServiceTest::StartService() {
  return std::make_unique<ServiceProcess>(dir_, std::vector<std::string>{dir_ + "SvcKestromSiTef"});
}

// Retries every 20 ms for up to 60 s. Each failed connect or handshake throws; past the deadline
// the failure is recorded with the program's output and the exception is rethrown.
std::unique_ptr<TestWebSocketClient> KilledServiceTest::ConnectSocketWhenListening() {
  // A program started under Wine in a new prefix takes a while.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    try {
      std::unique_ptr<TestWebSocketClient> socket =
          TestWebSocketClient::Connect(port_, {dir_ + "Certificado/ca_cert.pem"});
      socket->Handshake();
      return socket;
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program does not listen; its output:\n"
                      << ReadFile(dir_ + "stdout") << ReadFile(dir_ + "stderr");
        throw;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
}

std::unique_ptr<PosClient> KilledServiceTest::ConnectWhenListening() {
  return std::make_unique<PosClient>(ConnectSocketWhenListening());
}

// Concatenates every file whose name starts with "TEF-" under Log, in the directory iterator's
// order; returns empty when Log does not exist yet.
std::string KilledServiceTest::ComponentLog() const {
  std::string text;
  const std::string folder = dir_ + "Log";
  if (!std::filesystem::exists(folder)) return text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("TEF-")) text += ReadFile(entry.path());
  }
  return text;
}

std::string KilledServiceTest::BackedUpNsu() const {
  const std::string backup = ReadFile(dir_ + "TEF/ZuCliSiTef_CliSiTef_001.tef");
  // The marker "133-000 = " is 10 characters long, so the NSU starts at at + 10 and its 6
  // characters are taken.
  const size_t at = backup.find("133-000 = ");
  if (at == std::string::npos) ADD_FAILURE() << "no NSU in the backup:\n" << backup;
  // A missing marker records a failure and returns "", which the caller's size check (6) then
  // stops on.
  return at == std::string::npos ? std::string() : backup.substr(at + 10, 6);
}

void KilledServiceTest::ExpectRecoveredAtNextStart() {
  const std::string nsu = BackedUpNsu();
  ASSERT_EQ(nsu.size(), 6u);
  UseScenario(ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})"));
  // Only journal entries from this index on belong to the restarted program; the loop below reads
  // just those.
  const size_t journal_before = Journal().size();

  const std::unique_ptr<ServiceProcess> service = StartService();
  std::unique_ptr<PosClient> client = ConnectWhenListening();
  const std::string session = StartSession(*client);
  std::vector<std::string> results;
  std::string notice;
  // The recovered result is sent during the session start without being asked for, so it is sought
  // among the received messages rather than as a reply.
  for (const JsonValue& message : client->received) {
    if (Text(message, "type") == "result") results.push_back(WriteJson(message));
    if (Text(message, "type") == "confirmation") notice = Text(message, "message");
  }
  ASSERT_EQ(results.size(), 1u);
  const JsonValue result = *ParseJson(results[0]);
  EXPECT_EQ(Text(result, "status"), "approved");
  const JsonValue& item = result.Find("transaction_data")->items()[0];
  EXPECT_EQ(Text(item, "authorization_code"), "483920");
  EXPECT_EQ(Text(item, "operation"), "debit");
  EXPECT_EQ(Text(item, "card_number"), "546870******1234");
  EXPECT_NE(notice.find("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: " + nsu),
            std::string::npos)
      << notice;
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  const std::vector<HttpTestRequest> posts = backend_->Requests();
  // Exactly one post, made by the restarted program; the callers assert that the killed run posted
  // nothing.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].target.find("/v1/sales/tef/callback/"), std::string::npos);
  EXPECT_NE(posts[0].body.find("483920"), std::string::npos) << posts[0].body;
  EXPECT_EQ(Text(item, "sale_id"), "1234");
  EXPECT_EQ(Text(item, "payment_id"), "42");
  // The journal tells the till what became of its sale.
  EXPECT_EQ(client->RepliesTo(StatusRequest(session, "sale_id", 1234)), results);

  // Before it is reported approved, the library is told once to confirm it (after it was
  // configured), with the document, date and time its request gave.
  const std::vector<SimCall> journal = Journal();
  const std::vector<SimCall> started = Journal("IniciaFuncaoSiTefInterativo");
  ASSERT_FALSE(started.empty());
  const JsonValue& request = started.front().args;
  std::vector<std::string> second_run;
  // "configured" is recorded only before the first finalise. The expected vector therefore demands
  // a configure before it and then exactly one confirm carrying the document, date and time of the
  // original start request.
  for (size_t i = journal_before; i < journal.size(); ++i) {
    const SimCall& call = journal[i];
    if (call.fn == "FinalizaTransacaoSiTefInterativo") {
      second_run.push_back(Text(call.args, "confirm") + " " + Text(call.args, "document") + " " +
                           Text(call.args, "date") + " " + Text(call.args, "time"));
    } else if (second_run.empty() && call.fn == "ConfiguraIntSiTefInterativoEx") {
      second_run.push_back("configured");
    }
  }
  EXPECT_EQ(second_run, (std::vector<std::string>{"configured", "1 " + Text(request, "document") +
                                                                    " " + Text(request, "date") +
                                                                    " " + Text(request, "time")}));
}

void KilledServiceTest::KillAfterApprovalBeforeConfirmationAndRecover() {
  // The library takes 30 s to confirm: the kill comes while the component waits on it.
  const std::string scenario =
      ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})");
  // substr(1) drops the scenario's opening brace, so the delay becomes the first field of the same
  // object; this needs the scenario text to begin with "{".
  UseScenario(R"({"finalize_delay_ms": 30000, )" + scenario.substr(1));
  {
    std::unique_ptr<ServiceProcess> service = StartService();
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    client->Until("receipt");
    // The receipts went out; the component logs the confirmation just before it calls the
    // library.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Polls for the log line written just before the library call. The 15 s deadline is shorter
    // than the 30 s delay, so the kill lands while that call is still pending.
    while (ComponentLog().find("*** FinalizaTransacaoSiTefInterativo -> Confirma") ==
           std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ComponentLog();
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    // Nothing finalised in the simulator journal yet: the kill comes before the library records a
    // finalise.
    ASSERT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 0u);
    service->Kill();
  }
  // Killed before the library was told anything, and before a result was reported.
  EXPECT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 0u);
  // No result reached the backend before the kill, so the single post that
  // ExpectRecoveredAtNextStart counts comes from the next start.
  EXPECT_TRUE(backend_->Requests().empty());
  ExpectRecoveredAtNextStart();
}

}  // namespace kestrom::test
