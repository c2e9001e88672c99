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
#include "support/websocket_client.h"

namespace kestrom::test {
namespace {

// Stands in for SumatraPDF.exe: keeps a copy of the document (its last argument) and writes its
// arguments, one a line, to "printed" once it is done.
constexpr char kSumatraStandIn[] = R"sh(#!/bin/sh
here="$(dirname "$0")"
for a in "$@"; do last=$a; done
cp "$last" "$here/printed.pdf"
for a in "$@"; do printf '%s\n' "$a"; done > "$here/printed.tmp"
mv "$here/printed.tmp" "$here/printed"
)sh";

TEST(ServicePrintTest, APrintRequestReachesTheServicePrintQueue) {
  const std::string base = MakeTempDir("service-print");
  ASSERT_TRUE(std::filesystem::create_directory(base + "Certificado"));
  MakeTestCertificates(base + "Certificado/");
  WriteFile(base + "SumatraPDF.exe", kSumatraStandIn);
  std::filesystem::permissions(base + "SumatraPDF.exe", std::filesystem::perms::owner_all);
  WriteFile(base + "libmupdf.dll", "");
  const int port = PickFreePort();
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
    client->SendText(R"({"route":"/print","type":"print","file_type":"pdf","data":")" +
                     Base64Encode(pdf) + "\"}");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(base + "printed") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(base + "printed"));
    EXPECT_EQ(ReadFile(base + "printed.pdf"), pdf);
    const std::string arguments = ReadFile(base + "printed");
    EXPECT_NE(arguments.find("-print-to\nRecepcao\n"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("-print-settings\nnoscale\n"), std::string::npos) << arguments;

    bool stopped = true;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace kestrom::test
