// The Windows build's SvcKestromSiTef.exe run under Wine in a program folder laid out as a
// Windows deployment (the program, its INI, Certificado\, dll\CliSiTef32I.dll the Windows
// simulator, Log\, TEF\), driven over TLS from here as a till would drive it. The Windows build
// is the one in $KESTROM_WINDOWS_BUILD_DIR, else build-win beside the sources; without it (or
// without Wine) the tests are skipped. Wine runs in $WINEPREFIX, else in the build's "wine".
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/base64.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "payment/payment_fixture.h"
#include "support/websocket_client.h"
#include "support/websocket_frames.h"

extern char** environ;

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

std::string WindowsBuildDir() {
  const char* const dir = std::getenv("KESTROM_WINDOWS_BUILD_DIR");
  return dir != nullptr && *dir != '\0' ? dir : KESTROM_DEFAULT_WINDOWS_BUILD_DIR;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Waits up to `limit` for `done`; gives its last answer.
template <typename Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// `wine SvcKestromSiTef.exe` started in `dir` (its output in dir/stdout and dir/stderr); the
// program serves in the console, as it does outside the service control manager.
class WineService {
 public:
  explicit WineService(const std::string& dir) {
    const std::string program = "SvcKestromSiTef.exe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv{const_cast<char*>("wine"), const_cast<char*>(program.c_str()), nullptr};
    const int error = posix_spawnp(&pid_, "wine", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error(std::string("wine: ") + std::strerror(error));
  }
  ~WineService() { Kill(); }

  // Ends the program at once, as a crash or a power cut would.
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

class WindowsServiceTest : public PaymentTest {
 protected:
  void SetUp() override {
    const std::string build = WindowsBuildDir();
    program_ = build + "/SvcKestromSiTef.exe";
    simulator_ = build + "/dll/CliSiTef32I.dll";
    print_program_ = build + "/print-stand-in/SumatraPDF.exe";
    for (const std::string& file : {program_, simulator_, print_program_}) {
      if (!fs::exists(file)) {
        GTEST_SKIP() << "no Windows build: " << file
                     << " is missing (scripts/test builds it in build-win; set "
                        "KESTROM_WINDOWS_BUILD_DIR to use another)";
      }
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "wine is not installed (scripts/setup installs it)";
    }
    if (std::getenv("WINEPREFIX") == nullptr) setenv("WINEPREFIX", (build + "/wine").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);

    ASSERT_NO_FATAL_FAILURE(PaymentTest::SetUp());
    // The Windows simulator in place of the Linux one the fixture put there.
    InstallLibrary(simulator_);
    fs::copy_file(program_, dir_ + "SvcKestromSiTef.exe");
    fs::create_directories(dir_ + "Log");
    fs::create_directories(dir_ + "TEF");
    port_ = PickFreePort();
    ini_->WriteInteger("sitef", "server_port", port_);
  }

  // Connects over TLS, trusting the folder's CA, once the program listens (its first start in a
  // new Wine prefix takes a while).
  std::unique_ptr<PosClient> ConnectWhenListening() {
    return std::make_unique<PosClient>(ConnectSocket());
  }
  std::unique_ptr<TestWebSocketClient> ConnectSocket() {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    for (;;) {
      try {
        auto socket = TestWebSocketClient::Connect(port_, {dir_ + "Certificado/ca_cert.pem"});
        socket->Handshake();
        return socket;
      } catch (const std::exception&) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the service does not listen; its output:\n"
                        << ReadFile(dir_ + "stdout") << ReadFile(dir_ + "stderr");
          throw;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
  }

  // Everything the component logged so far, over every day's file.
  std::string ComponentLog() const {
    std::string text;
    if (!fs::exists(dir_ + "Log")) return text;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ + "Log")) {
      if (entry.path().filename().string().starts_with("TEF-")) text += ReadFile(entry.path());
    }
    return text;
  }

  std::string program_, simulator_, print_program_;
  int port_ = 0;
};

TEST_F(WindowsServiceTest, ADebitIsApprovedWithBothReceiptsAndPostedToTheBackend) {
  UseScenario(ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})"));
  WineService service(dir_);
  std::unique_ptr<PosClient> client = ConnectWhenListening();
  const std::string session = StartSession(*client);
  ASSERT_FALSE(session.empty());

  const std::vector<JsonValue> messages = client->Converse(Payment(session));
  std::vector<std::string> receipts;
  for (const JsonValue& message : messages) {
    if (Text(message, "type") == "receipt") receipts.push_back(WriteJson(message));
  }
  ASSERT_EQ(receipts.size(), 2u) << "both copies";
  EXPECT_NE(receipts[0].find("VIA CLIENTE"), std::string::npos) << receipts[0];
  EXPECT_NE(receipts[1].find("VIA ESTABELECIMENTO"), std::string::npos) << receipts[1];
  const JsonValue& result = messages.back();
  EXPECT_EQ(Text(result, "status"), "approved") << WriteJson(result);
  EXPECT_EQ(Text(result.Find("transaction_data")->items()[0], "authorization_code"), "483920");

  ASSERT_TRUE(Eventually([&] { return !backend_->Requests().empty(); })) << "no backend post";
  const HttpTestRequest post = backend_->Requests().front();
  EXPECT_EQ(post.method, "POST");
  EXPECT_NE(post.target.find("/v1/sales/tef/callback/"), std::string::npos) << post.target;
  EXPECT_NE(post.body.find("483920"), std::string::npos) << post.body;
  // The library, called through its Windows entry points, was told to confirm it.
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "1");
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
}

TEST_F(WindowsServiceTest, KilledAfterApprovalBeforeConfirmationReportsThePaymentAtTheNextStart) {
  // The library takes 30 s to confirm: the kill comes while the component waits on it.
  const std::string approving =
      ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})");
  UseScenario(R"({"finalize_delay_ms": 30000, )" + approving.substr(1));
  {
    WineService service(dir_);
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    client->Send(Payment(StartSession(*client)));
    client->Until("receipt");
    client->Until("receipt");
    ASSERT_TRUE(Eventually([&] {
      return ComponentLog().find("*** FinalizaTransacaoSiTefInterativo -> Confirma") !=
             std::string::npos;
    })) << ComponentLog();
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    service.Kill();
  }
  ASSERT_EQ(Journal("FinalizaTransacaoSiTefInterativo").size(), 0u);
  EXPECT_TRUE(backend_->Requests().empty());
  const std::string backup = ReadFile(dir_ + "TEF/ZuCliSiTef_CliSiTef_001.tef");
  const size_t at = backup.find("133-000 = ");
  ASSERT_NE(at, std::string::npos) << backup;
  const std::string nsu = backup.substr(at + 10, 6);

  // The next start: the session start reports the payment as approved with the reprint notice,
  // after the library was told to confirm it; the backend gets the result.
  UseScenario(approving);
  WineService service(dir_);
  std::unique_ptr<PosClient> client = ConnectWhenListening();
  StartSession(*client);
  std::vector<JsonValue> results;
  std::string notice;
  for (const JsonValue& message : client->received) {
    if (Text(message, "type") == "result") results.push_back(message);
    if (Text(message, "type") == "confirmation") notice = Text(message, "message");
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(Text(results[0], "status"), "approved");
  EXPECT_NE(notice.find("Favor reimprimir último Cupom.\r\nNSU: " + nsu), std::string::npos)
      << notice;
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "1");
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  ASSERT_TRUE(Eventually([&] { return !backend_->Requests().empty(); })) << "no backend post";
  EXPECT_NE(backend_->Requests().front().body.find("483920"), std::string::npos);
}

TEST_F(WindowsServiceTest, APrintJobReachesThePrintProgramWithItsCommandLine) {
  fs::copy_file(print_program_, dir_ + "SumatraPDF.exe");
  std::ofstream(dir_ + "libmupdf.dll") << "";
  ini_->WriteString("sitef", "printer", "Recepção 2");
  WineService service(dir_);
  std::unique_ptr<TestWebSocketClient> client = ConnectSocket();
  const std::string pdf = "%PDF-1.4\n% a receipt\n%%EOF\n";
  client->SendText(R"({"route":"/print","type":"print","file_type":"pdf","data":")" +
                   Base64Encode(pdf) + "\"}");

  ASSERT_TRUE(Eventually([&] { return fs::exists(dir_ + "printed"); })) << ComponentLog();
  EXPECT_EQ(ReadFile(dir_ + "printed.pdf"), pdf);
  // Split as Windows splits a command line: the printer's name with its blank and its
  // accented letter is one argument, and the document is the last.
  const std::string arguments = ReadFile(dir_ + "printed");
  EXPECT_NE(arguments.find("-print-to\nRecepção 2\n"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("-print-settings\nnoscale\n"), std::string::npos) << arguments;
  EXPECT_TRUE(arguments.ends_with(".pdf\n")) << arguments;
}

TEST_F(WindowsServiceTest, WebSocketBasics) {
  WineService service(dir_);
  std::unique_ptr<TestWebSocketClient> client = ConnectSocket();

  // A session token whose signature was altered is refused, and the connection stays open.
  std::string token = Text(*ParseJson(SessionStart()), "token");
  char& signature = token[token.rfind('.') + 2];
  signature = signature == 'A' ? 'B' : 'A';
  client->SendText(StartMessage(token));
  EXPECT_EQ(client->ReadMessage().value_or("<no reply>"), Error("Acesso não autorizado."));

  client->SendPing("till-1");
  const std::optional<ServerFrame> pong = client->ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->opcode, 0xA);
  EXPECT_EQ(pong->payload, "till-1");

  client->SendClose();
  const std::optional<ServerFrame> close = client->ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->opcode, 0x8);
  EXPECT_TRUE(client->WaitClosed());
}

}  // namespace
}  // namespace kestrom::test
