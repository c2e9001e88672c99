// Faults around an approved payment: the client's connection dropped before its receipt, and
// the service killed before the payment was settled and started again.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment_fixture.h"
#include "support/websocket_client.h"

extern char** environ;

namespace kestrom::test {
namespace {

TEST_F(PaymentTest, AClientThatGoesAwayBeforeItsReceiptHasThePaymentUndone) {
  // The client leaves while the library is still busy; the approval comes after.
  UseScenario(BusyApprovalScenario(500));
  StartController();
  std::unique_ptr<PosClient> client = Connect();
  const std::string session = StartSession(*client);
  client->Send(Payment(session));
  ASSERT_TRUE(client->UntilMessage(kTransactionRunning));
  client->Drop();

  // The next client is served once the dropped payment has ended; until then its session start
  // is refused, and it tries again as a till would.
  std::unique_ptr<PosClient> next = Connect();
  std::optional<JsonValue> reply;
  for (int attempt = 0; attempt < 300; ++attempt) {
    next->SendText(SessionStart());
    do {
      reply = next->Next();
    } while (reply && Text(*reply, "type") == "message");
    if (!reply || Text(*reply, "type") != "error") break;
    ASSERT_EQ(Text(*reply, "message"), "Operação TEF em andamento.");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(reply);
  ASSERT_EQ(Text(*reply, "status"), "created") << WriteJson(*reply);
  const std::string next_session = Text(*reply, "session_uuid");
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "0");
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  EXPECT_TRUE(backend_->Requests().empty());

  const std::vector<JsonValue> messages = next->Converse(Payment(next_session));
  EXPECT_EQ(Text(messages.back(), "status"), "approved");
  ASSERT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 2u);
  EXPECT_EQ(Text(Journal("FinalizaTransacaoSiTefInterativo")[1].args, "confirm"), "1");
}

// The program SvcKestromSiTef running in the test's folder.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& dir) {
    const std::string program = dir + "SvcKestromSiTef";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
  }
  ~ServiceProcess() { Kill(); }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The service program in the test's folder, killed with SIGKILL while an approved payment is
// still pending and started again.
class KilledServiceTest : public PaymentTest {
 protected:
  void SetUp() override {
    PaymentTest::SetUp();
    port_ = PickFreePort();
    ini_->WriteInteger("sitef", "server_port", port_);
    std::filesystem::copy_file(KESTROM_BINARY_DIR "/SvcKestromSiTef", dir_ + "SvcKestromSiTef");
  }

  // Connects to the program over TLS once it listens.
  std::unique_ptr<PosClient> ConnectWhenListening() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      try {
        std::unique_ptr<TestWebSocketClient> socket = TestWebSocketClient::Connect(port_);
        socket->Handshake();
        return std::make_unique<PosClient>(std::move(socket));
      } catch (const std::exception&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
        std::this_thread::sleep_for(20ms);
      }
    }
  }

  // Everything the component logged so far, over every day's file.
  std::string ComponentLog() const {
    std::string text;
    const std::string folder = dir_ + "Log";
    if (!std::filesystem::exists(folder)) return text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("TEF-")) text += ReadFile(entry.path());
    }
    return text;
  }

  // The NSU (field 133) of the payment in the first backup file.
  std::string BackedUpNsu() const {
    const std::string backup = ReadFile(dir_ + "TEF/ZuCliSiTef_CliSiTef_001.tef");
    const size_t at = backup.find("133-000 = ");
    if (at == std::string::npos) ADD_FAILURE() << "no NSU in the backup:\n" << backup;
    return at == std::string::npos ? std::string() : backup.substr(at + 10, 6);
  }

  // Starts the program again with an ordinary scenario and a session: the session start reports
  // the backed-up payment to the client as approved, with the reprint notice; the backup is gone
  // once the library was told to confirm it; the result is posted to the backend named by that
  // session start.
  void ExpectRecoveredAtNextStart() {
    const std::string nsu = BackedUpNsu();
    ASSERT_EQ(nsu.size(), 6u);
    UseScenario(ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})"));
    const size_t journal_before = Journal().size();

    ServiceProcess service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    const std::string session = StartSession(*client);
    std::vector<std::string> results;
    std::string notice;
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
    EXPECT_NE(
        notice.find("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: " + nsu),
        std::string::npos)
        << notice;
    EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
    const std::vector<HttpTestRequest> posts = backend_->Requests();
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
    for (size_t i = journal_before; i < journal.size(); ++i) {
      const SimCall& call = journal[i];
      if (call.fn == "FinalizaTransacaoSiTefInterativo") {
        second_run.push_back(Text(call.args, "confirm") + " " + Text(call.args, "document") + " " +
                             Text(call.args, "date") + " " + Text(call.args, "time"));
      } else if (second_run.empty() && call.fn == "ConfiguraIntSiTefInterativoEx") {
        second_run.push_back("configured");
      }
    }
    EXPECT_EQ(second_run,
              (std::vector<std::string>{"configured", "1 " + Text(request, "document") + " " +
                                                          Text(request, "date") + " " +
                                                          Text(request, "time")}));
  }

  int port_ = 0;  // the program's
};

TEST_F(KilledServiceTest, KilledAfterApprovalBeforeConfirmationReportsThePaymentAtTheNextStart) {
  // The library takes 30 s to confirm: the kill comes while the component waits on it.
  const std::string scenario =
      ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})");
  UseScenario(R"({"finalize_delay_ms": 30000, )" + scenario.substr(1));
  {
    ServiceProcess service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    client->Until("receipt");
    // The receipts went out; the component logs the confirmation just before it calls the
    // library.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (ComponentLog().find("*** FinalizaTransacaoSiTefInterativo -> Confirma") ==
           std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ComponentLog();
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    ASSERT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 0u);
    service.Kill();
  }
  // Killed before the library was told anything, and before a result was reported.
  EXPECT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 0u);
  EXPECT_TRUE(backend_->Requests().empty());
  ExpectRecoveredAtNextStart();
}

TEST_F(KilledServiceTest, KilledAfterConfirmationBeforeTheBackupIsRemovedReportsItAtTheNextStart) {
  // A refund: after telling the library to confirm, the component asks the client to keep the
  // receipt, and waits for the acknowledgement with the payment's backup still on disk.
  UseScenario(ApprovingScenario(2, R"({"cmd": 0, "field": 110, "text": "1"})"));
  {
    ServiceProcess service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    const JsonValue notice = client->Until("confirmation");
    EXPECT_EQ(Text(notice, "message"), "Transação efetuada com sucesso.\r\nFavor reter o Cupom");
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    service.Kill();
  }
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "1");
  EXPECT_TRUE(backend_->Requests().empty());
  ExpectRecoveredAtNextStart();
}

TEST_F(KilledServiceTest, KilledAfterAFailedBackendPostPostsItAtTheNextStart) {
  ini_->WriteInteger("sitef", "callback_retry_seconds", 1);
  backend_->Answer({.status = 503, .status_text = "Service Unavailable"});
  std::string result;
  std::string session;
  {
    ServiceProcess service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    session = StartSession(*client);
    result = WriteJson(client->Converse(Payment(session)).back());
    service.Kill();
  }
  ASSERT_FALSE(backend_->Requests().empty());
  const std::vector<HttpTestRequest> failed = backend_->Requests();
  backend_->Answer({.status = 201, .status_text = "Created", .body = R"({"data":42})"});

  ServiceProcess service(dir_);
  std::unique_ptr<PosClient> client = ConnectWhenListening();
  // The result owed to the backend is posted again, as it was, with the same key.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (backend_->Requests().size() == failed.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not posted again";
    std::this_thread::sleep_for(20ms);
  }
  const HttpTestRequest posted = backend_->Requests().back();
  EXPECT_EQ(posted.body, failed.front().body);
  EXPECT_EQ(posted.Header("Idempotency-Key"), failed.front().Header("Idempotency-Key"));
  // The till still gets the result it was sent, and the library was told once.
  const std::string again = StartSession(*client);
  EXPECT_EQ(client->RepliesTo(StatusRequest(again, "sale_id", 1234)),
            std::vector<std::string>{result});
  EXPECT_EQ(Journal("IniciaFuncaoSiTefInterativo").size(), 1u);
}

TEST_F(KilledServiceTest, WhatTheServiceWritesIsReadableByItsUserOnly) {
  namespace fs = std::filesystem;
  // A configuration made before the service restricted its files: readable by everyone.
  fs::permissions(ini_->FileName(), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
  ini_->WriteString("sitef", "printer", "Caixa");
  // The print program notes the modes of the document and of its scratch folder as it prints.
  const std::string modes = dir_ + "print_modes";
  std::ofstream(dir_ + "libmupdf.dll") << "";
  std::ofstream(dir_ + "SumatraPDF.exe")
      << "#!/bin/sh\nfor pdf; do :; done\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -data-dir ] && data=\"$2\"; shift; done\n"
         "stat -c '%a' \"$pdf\" \"$data\" > \""
      << modes << "\"\n";
  fs::permissions(dir_ + "SumatraPDF.exe", fs::perms::owner_all);
  const std::string scenario =
      ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})");
  UseScenario(R"({"finalize_delay_ms": 30000, )" + scenario.substr(1));
  {
    ServiceProcess service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    JsonValue print = JsonValue::Object();
    print.Add("route", "/print");
    print.Add("type", "print");
    print.Add("data", "JVBERi0xLjQK");
    print.Add("file_type", "pdf");
    client->Send(print);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (ReadFile(modes).empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing printed";
      std::this_thread::sleep_for(10ms);
    }
    // A payment approved and not yet confirmed when the service is killed leaves its backup.
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    client->Until("receipt");
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    service.Kill();
  }
  EXPECT_EQ(ReadFile(modes), "600\n700\n");

  std::vector<std::string> open_to_others;
  size_t checked = 0;
  for (const std::string folder : {"Log", "TEF"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_ + folder)) {
      const fs::perms expected = entry.is_directory()
                                     ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write;
      if (entry.status().permissions() != expected) open_to_others.push_back(entry.path());
      ++checked;
    }
  }
  // The service log, the component log and their month folders, the backup.
  EXPECT_GE(checked, 5u);
  EXPECT_EQ(open_to_others, std::vector<std::string>{});
  EXPECT_EQ(fs::status(dir_ + "Log").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ + "TEF").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(ini_->FileName()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kestrom::test
