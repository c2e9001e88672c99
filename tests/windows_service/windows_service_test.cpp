// The Windows build's SvcKestromSiTef.exe run under Wine in a program folder laid out as a
// Windows deployment (the program, its INI, Certificado\, dll\CliSiTef32I.dll the Windows
// simulator, Log\, TEF\), driven over TLS from here as a till would drive it. The Windows build
// is the one in $KESTROM_WINDOWS_BUILD_DIR, else build-win beside the sources; without it (or
// without Wine) the tests are skipped. Wine runs in $WINEPREFIX, else in the build's "wine".
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "killed_service.h"
#include "net/base64.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "support/websocket_frames.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

std::string WindowsBuildDir() {
  const char* const dir = std::getenv("KESTROM_WINDOWS_BUILD_DIR");
  return dir != nullptr && *dir != '\0' ? dir : KESTROM_DEFAULT_WINDOWS_BUILD_DIR;
}

class WindowsServiceTest : public KilledServiceTest {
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

  // `wine SvcKestromSiTef.exe` in the folder: outside the service control manager the program
  // serves in the console.
  std::unique_ptr<ServiceProcess> StartService() override {
    return std::make_unique<ServiceProcess>(
        dir_, std::vector<std::string>{"wine", "SvcKestromSiTef.exe"}, dir_);
  }

  std::string program_, simulator_, print_program_;
};

TEST_F(WindowsServiceTest, ADebitIsApprovedWithBothReceiptsAndPostedToTheBackend) {
  UseScenario(ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})"));
  const std::unique_ptr<ServiceProcess> service = StartService();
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
  KillAfterApprovalBeforeConfirmationAndRecover();
}

TEST_F(WindowsServiceTest, APrintJobReachesThePrintProgramWithItsCommandLine) {
  fs::copy_file(print_program_, dir_ + "SumatraPDF.exe");
  std::ofstream(dir_ + "libmupdf.dll") << "";
  ini_->WriteString("sitef", "printer", "Recepção 2");
  const std::unique_ptr<ServiceProcess> service = StartService();
  std::unique_ptr<TestWebSocketClient> client = ConnectSocketWhenListening();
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
  const std::unique_ptr<ServiceProcess> service = StartService();
  std::unique_ptr<TestWebSocketClient> client = ConnectSocketWhenListening();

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
