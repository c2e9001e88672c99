// The service object's events with a real listener on free ports, throw-away certificates and the
// TLS WebSocket test client.
#include "service/kestrom_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "service/service_test_util.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom {
namespace {

using test::TestWebSocketClient;

// Each test gets its own base folder, certificates under "Certificado/", an ini file naming a free
// port, and a clock that does not move, so every log line gets the same known stamp.
class KestromServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the test clock; TearDown resets it to nullptr so that later tests do not see it.
    SetClock(clock_);
    std::filesystem::create_directories(base_ + "Certificado");
    test::MakeTestCertificates(base_ + "Certificado/");
    SetPort(port_);
  }
  void TearDown() override { SetClock(nullptr); }

  void SetPort(int port) {
    // Rewrites the whole ini with only the port, so a later call replaces the earlier port.
    test::WriteWholeFile(ini_, "[sitef]\nserver_port=" + std::to_string(port) + "\n");
  }

  // Throws when nothing accepts the connection, which the tests check with EXPECT_THROW.
  std::unique_ptr<TestWebSocketClient> Connect(int port) {
    auto client = TestWebSocketClient::Connect(port, {base_ + "Certificado/ca_cert.pem"});
    client->Handshake();
    return client;
  }

  // The service log lines written so far (all on one day: the clock stands still).
  std::string Log() const { return test::ReadWholeFile(TServiceLog(base_).FileNameFor(Now())); }

  std::shared_ptr<test::SettableClock> clock_ =
      std::make_shared<test::SettableClock>(TDateTime::FromParts(2025, 3, 5, 14, 7, 9));
  const std::string base_ = test::MakeTempDir("service");
  const std::string ini_ = base_ + "SvcKestromSiTef.ini";
  const int port_ = test::PickFreePort();
};

TEST_F(KestromServiceTest, PauseClosesConnectionsAndContinueListensOnTheNewPort) {
  TKestromSiTefService service(base_, ini_);
  bool started = true;
  service.ServiceStart(started);
  ASSERT_TRUE(started);
  // Waits until the listener is ready; if it fails, the log so far is printed to show why.
  ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
  auto client = Connect(port_);

  bool paused = true;
  service.ServicePause(paused);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(service.ServerThread(), nullptr);
  EXPECT_THROW(Connect(port_), std::exception);

  const int new_port = test::PickFreePort();
  // The port is changed while the service is paused, so it must be read again when the service
  // continues.
  SetPort(new_port);
  bool continued = true;
  service.ServiceContinue(continued);
  EXPECT_TRUE(continued);
  ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
  client = Connect(new_port);
  // The old port must no longer be listening after the service continues.
  EXPECT_THROW(Connect(port_), std::exception);

  bool stopped = true;
  service.ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(service.ServerThread(), nullptr);
  EXPECT_THROW(Connect(new_port), std::exception);

  const std::string stamp = "[05/03/2025 14:07:09] ";
  // Exactly one line per event, in order, each ending in CR LF. The listener start line appears
  // twice because both start and continue open a listener.
  EXPECT_EQ(Log(), stamp + "Iniciando servidor socket.\r\n" +      //
                       stamp + "O servi\xe7o foi inciado.\r\n" +   //
                       stamp + "O servi\xe7o foi pausado.\r\n" +   //
                       stamp + "Iniciando servidor socket.\r\n" +  //
                       stamp + "O servi\xe7o foi retomado.\r\n" +  //
                       stamp + "O servi\xe7o foi parado.\r\n");
}

TEST_F(KestromServiceTest, DestroyingARunningServiceStopsTheListener) {
  std::unique_ptr<TestWebSocketClient> client;
  {
    TKestromSiTefService service(base_, ini_);
    bool started = true;
    service.ServiceStart(started);
    ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
    client = Connect(port_);
  }
  // Leaving the scope destroys the running service, which must close the client's connection and
  // free the port.
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_THROW(Connect(port_), std::exception);
}

}  // namespace
}  // namespace kestrom
