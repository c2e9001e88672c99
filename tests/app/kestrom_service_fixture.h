// The service object with its folder, configuration, throw-away certificates and a free port, on a
// clock standing still; its log read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kestrom_service.h"
#include "app/service_log.h"
#include "app/service_test_util.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom {

using test::TestWebSocketClient;

class KestromServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(clock_);
    std::filesystem::create_directories(base_ + "Certificado");
    test::MakeTestCertificates(base_ + "Certificado/");
    SetPort(port_);
  }
  void TearDown() override { SetClock(nullptr); }

  void SetPort(int port) {
    test::WriteWholeFile(ini_, "[sitef]\nserver_port=" + std::to_string(port) + "\n");
  }

  std::unique_ptr<TestWebSocketClient> Connect(int port) {
    auto client = TestWebSocketClient::Connect(port, {base_ + "Certificado/ca_cert.pem"});
    client->Handshake();
    return client;
  }

  // The service log written so far (all on one day: the clock stands still).
  std::string Log() const { return test::ReadWholeFile(TServiceLog(base_).FileNameFor(Now())); }
  // The listener starts the service log tells of so far.
  size_t Attempts() const {
    const std::vector<std::string> lines = LogLines();
    return std::count(lines.begin(), lines.end(), "Iniciando servidor socket.");
  }
  // Its lines without the time stamp, which every line must carry.
  std::vector<std::string> LogLines() const {
    const std::string log = Log();
    const std::string stamp = "[05/03/2025 14:07:09] ";
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      const std::string line = log.substr(start, end - start);
      EXPECT_EQ(line.rfind(stamp, 0), 0u) << line;
      lines.push_back(line.substr(std::min(stamp.size(), line.size())));
    }
    return lines;
  }

  std::shared_ptr<test::ManualClock> clock_ =
      std::make_shared<test::ManualClock>(TDateTime::FromParts(2025, 3, 5, 14, 7, 9));
  const test::ScopedTempDir dir_;
  const std::string& base_ = dir_.path;
  const std::string ini_ = base_ + "SvcKestromSiTef.ini";
  const int port_ = test::PickFreePort();
};

}  // namespace kestrom
