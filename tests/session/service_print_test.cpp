// The controller inside the real service object: a "/print" request reaches the service's
// print queue, which runs SumatraPDF on the document.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/kestrom_service.h"
#include "net/base64.h"
#include "session_server.h"
#include "support/test_certificates.h"
#include "support/test_system.h"
#include "support/websocket_client.h"

namespace kestrom::test {
namespace {

// Runs the whole service from ini and certificates to a WebSocket client and checks that a PDF
// sent in a "/print" message is handed to the print program.
TEST(ServicePrintTest, APrintRequestReachesTheServicePrintQueue) {
  const std::string base = MakeTempDir("service-print");
  ASSERT_TRUE(std::filesystem::create_directory(base + "Certificado"));
  MakeTestCertificates(base + "Certificado/");
  // Puts a program at the path the service runs; the test expects it to write its arguments to
  // "printed" and the document to "printed.pdf".
  InstallPrintStandIn(base + "SumatraPDF.exe");
  WriteFile(base + "libmupdf.dll", "");
  const int port = PickFreePort();
  // The printer named here must appear right after "-print-to" in the program's arguments.
  WriteFile(base + "SvcKestromSiTef.ini",
            "[sitef]\nserver_port=" + std::to_string(port) + "\nprinter=Recepcao\n");

  {
    TKestromSiTefService service(base, base + "SvcKestromSiTef.ini");
    bool started = true;
    service.ServiceStart(started);
    ASSERT_TRUE(started);
    ASSERT_NE(service.ServerThread(), nullptr);
    ASSERT_TRUE(service.ServerThread()->WaitForActivation());

    auto client = TestWebSocketClient::Connect(port, {base + "Certificado/ca_cert.pem"});
    client->Handshake();
    const std::string pdf = "%PDF-1.4\n% a receipt\n%%EOF\n";
    // The PDF travels Base64-encoded inside the JSON message.
    client->SendText(R"({"route":"/print","type":"print","file_type":"pdf","data":")" +
                     Base64Encode(pdf) + "\"}");

    // Printing happens apart from the message exchange, so the test polls for the marker file
    // every 10 ms for up to 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(base + "printed") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(base + "printed"));
    EXPECT_EQ(ReadFile(base + "printed.pdf"), pdf);
    const std::string arguments = ReadFile(base + "printed");
    // Arguments are written one per line, so each option and its value are matched as adjacent
    // lines.
    EXPECT_NE(arguments.find("-print-to\nRecepcao\n"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("-print-settings\nnoscale\n"), std::string::npos) << arguments;

    bool stopped = true;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
  }
  // Removed only after the service object has been destroyed at the end of the block.
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace kestrom::test
