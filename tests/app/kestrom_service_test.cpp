// The service object's events with a real listener on free ports, throw-away certificates and the
// TLS WebSocket test client.
#include "app/kestrom_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/kestrom_service_fixture.h"
#include "app/service_test_util.h"
#include "platform/socket.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom {
namespace {

// Prefix of the lines the print queue writes into the service log.
constexpr char kPrintQueueLine[] = "[Impressora] ";

// One service object goes through start, pause, continue on a changed port, and stop.
TEST_F(KestromServiceTest, PauseClosesConnectionsAndContinueListensOnTheNewPort) {
  TKestromSiTefService service(base_, ini_);
  bool started = true;
  service.ServiceStart(started);
  ASSERT_TRUE(started);
  // Asserting WaitForActivation makes a listener that never opens fail here, with the log
  // attached, rather than at Connect.
  ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
  auto client = Connect(port_);

  TPrintQueue* const queue = service.PrintQueue();
  ASSERT_NE(queue, nullptr);
  bool paused = true;
  service.ServicePause(paused);
  EXPECT_TRUE(paused);
  // Pause keeps the same print queue object; only the stop below removes it.
  EXPECT_EQ(service.PrintQueue(), queue);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(service.ServerThread(), nullptr);
  // The listener thread is gone, so nothing accepts on the old port any more.
  EXPECT_THROW(Connect(port_), std::exception);

  const int new_port = test::PickFreePort();
  // Rewrites the INI between pause and continue. Continue reads the port again, so the new
  // listener uses new_port and the old port stays closed.
  SetPort(new_port);
  bool continued = true;
  service.ServiceContinue(continued);
  EXPECT_TRUE(continued);
  ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
  client = Connect(new_port);
  EXPECT_THROW(Connect(port_), std::exception);

  bool stopped = true;
  service.ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(service.ServerThread(), nullptr);
  EXPECT_EQ(service.PrintQueue(), nullptr);
  EXPECT_THROW(Connect(new_port), std::exception);

  // The print queue and the listener write lines of their own, some from their own threads; the
  // service's lines keep their order.
  const std::vector<std::string> lines = LogLines();
  // Only lines with the two service prefixes are kept. This drops the queue's and the listener's
  // own lines, whose place among them can vary.
  std::vector<std::string> service_lines;
  for (const std::string& line : lines) {
    if (line.rfind("Iniciando servidor", 0) == 0 || line.rfind("O servi\xe7o", 0) == 0) {
      service_lines.push_back(line);
    }
  }
  EXPECT_EQ(service_lines,
            (std::vector<std::string>{"Iniciando servidor socket.", "O servi\xe7o foi inciado.",
                                      "O servi\xe7o foi pausado.", "Iniciando servidor socket.",
                                      "O servi\xe7o foi retomado.", "O servi\xe7o foi parado."}));
  // The queue's closing line must be second to last, with only the stop's own line after it. If
  // the line were missing, find would return end and the difference would be 0.
  const auto queue_end =
      std::find(lines.begin(), lines.end(),
                std::string(kPrintQueueLine) + "Thread de impress\xe3o finalizada");
  EXPECT_EQ(lines.end() - queue_end, 2) << "the queue ends during the stop, before its last line";
}

TEST_F(KestromServiceTest, ConnectionBoundsOutOfRangeAreLoggedAndTheirDefaultUsed) {
  // One value in range and five out of range: a non-number, zero, a negative number, a number far
  // beyond 32 bits, and a word. Each bad value must be logged with its default.
  test::WriteWholeFile(ini_, "[sitef]\nserver_port=" + std::to_string(port_) +
                                 "\nmax_message_bytes=1000\nhandshake_timeout_seconds=abc\n"
                                 "send_timeout_seconds=0\nidle_timeout_seconds=-5\n"
                                 "max_connections=99999999999\nmax_inflight_bytes=none\n");
  TKestromSiTefService service(base_, ini_);
  bool started = true;
  service.ServiceStart(started);
  ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
  const std::vector<std::string> lines = LogLines();
  for (const char* line :
       {"Valor inv\xe1lido em sitef/handshake_timeout_seconds: \"abc\"; usado o padr\xe3o 30.",
        "Valor inv\xe1lido em sitef/send_timeout_seconds: \"0\"; usado o padr\xe3o 30.",
        "Valor inv\xe1lido em sitef/idle_timeout_seconds: \"-5\"; usado o padr\xe3o 600.",
        "Valor inv\xe1lido em sitef/max_connections: \"99999999999\"; usado o padr\xe3o 64.",
        "Valor inv\xe1lido em sitef/max_inflight_bytes: \"none\"; usado o padr\xe3o "
        "134217728."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << Log();
  }
  // max_message_bytes=1000 is valid, so the log never names it.
  EXPECT_EQ(Log().find("max_message_bytes"), std::string::npos);
  // The value in range is used: a longer message ends the connection.
  auto client = Connect(port_);
  // 1001 bytes is one over the configured limit of 1000, so the service must close the connection.
  client->SendText(std::string(1001, 'x'));
  EXPECT_TRUE(client->WaitClosed());
}

TEST_F(KestromServiceTest, APortOutOfRangeIsLoggedAndNotWrapped) {
  // 99999 used to be cut to 16 bits: a listener on port 34463.
  test::WriteWholeFile(ini_, "[sitef]\nserver_port=99999\n");
  TKestromSiTefService service(base_, ini_);
  bool started = true;
  service.ServiceStart(started);
  // The result of WaitForActivation is not asserted, because the default port 443 is not picked as
  // free here. Only the logged line is checked.
  ASSERT_TRUE(service.ServerThread());
  service.ServerThread()->WaitForActivation();
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Valor inv\xe1lido em sitef/server_port: \"99999\"; usado o padr\xe3o 443."),
            lines.end())
      << Log();
}

// Holds `port` on every address, listening, until destroyed.
class PortHolder {
 public:
  explicit PortHolder(int port) : socket_(ListenOnEveryAddress(port, 1)) {}

 private:
  Socket socket_;
};

// Two faults that stop the listener from opening. Each row uses a fresh service on a manual steady
// clock, so the retry interval is passed by advancing that clock instead of by waiting.
TEST_F(KestromServiceTest, AListenerThatCannotOpenIsToldOnStandardErrorAndRetriedUntilStopped) {
  const std::string key = base_ + "Certificado/server_key.pem";
  const std::string key_text = test::ReadWholeFile(key);
  const struct {
    const char* name;
    std::function<std::function<void()>()> fault;  // makes the fault, gives its repair
  } rows[] = {
      {"port taken",
       [&] {
         // A shared_ptr lets the copyable repair lambda hold the PortHolder and free the port by
         // resetting it, since std::function needs a copyable callable.
         auto holder = std::make_shared<PortHolder>(port_);
         return [holder]() mutable { holder.reset(); };
       }},
      {"key missing",
       [&] {
         std::filesystem::remove(key);
         // Captures `key` and `key_text` by reference; both outlive the loop that calls the
         // repair.
         return [&] { test::WriteWholeFile(key, key_text); };
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ManualSteadyClock steady;
    TKestromSiTefService service(base_, ini_, steady);
    std::function<void()> repair = row.fault();
    // The log persists across rows, so listener starts are counted relative to this row's start.
    const size_t attempts_before = Attempts();

    testing::internal::CaptureStderr();
    bool started = true;
    service.ServiceStart(started);
    // The failure reason goes to standard error. The same text, cut at its first newline, must
    // also be in the service log.
    const std::string told = testing::internal::GetCapturedStderr();
    // `started` stays true even though the listener failed, because the service keeps running and
    // retries.
    EXPECT_TRUE(started);
    ASSERT_NE(service.ServerThread(), nullptr);
    EXPECT_FALSE(service.ServerThread()->Active());
    const size_t failure = told.find("Erro ao ativar servidor socket: ");
    ASSERT_NE(failure, std::string::npos) << told;
    const std::string reason = told.substr(failure, told.find('\n', failure) - failure);
    EXPECT_NE(Log().find(reason), std::string::npos) << Log();

    // Not before the retry interval; then, with the cause gone, the listener opens.
    service.KeepListening();
    EXPECT_EQ(Attempts(), attempts_before + 1);
    repair();
    // Five seconds on the steady clock is enough for the retry. The next KeepListening starts the
    // listener again (count +2), and with the fault repaired it opens.
    steady.Advance(std::chrono::seconds(5));
    service.KeepListening();
    EXPECT_EQ(Attempts(), attempts_before + 2);
    ASSERT_TRUE(service.ServerThread() && service.ServerThread()->Active()) << Log();
    Connect(port_);

    // Paused, it is not retried.
    bool paused = true;
    // After a pause the listener thread is gone, and KeepListening makes no attempt even after
    // another five seconds.
    service.ServicePause(paused);
    steady.Advance(std::chrono::seconds(5));
    service.KeepListening();
    EXPECT_EQ(service.ServerThread(), nullptr);
    EXPECT_EQ(Attempts(), attempts_before + 2);
  }
}

// The origins a browser may connect from, against the running service: the answer to the
// upgrade request and what the service log says.
TEST_F(KestromServiceTest, HandshakeOriginsAgainstAllowedOrigins) {
  // The spaces around the items and the upper-case host show that the list is trimmed and that
  // hosts are matched without regard to case.
  const std::string listed = "allowed_origins= https://localhost:8080 , https://PDV.example\n";
  const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\n";
  const std::string forbidden =
      "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string absent_warning =
      "Aviso: sitef/allowed_origins ausente; conex\xf5"
      "es de navegador de qualquer origem s\xe3o "
      "aceitas.";
  // Each row starts a new service on an emptied log folder with its own INI lines and sends one
  // upgrade request.
  const struct {
    const char* name;
    std::string ini;  // the lines after server_port
    std::optional<std::string> origin;
    std::string answer;    // the answer's status line, or the whole answer when refused
    std::string allowed;   // the Access-Control-Allow-Origin it names; empty: no such line
    std::string log_line;  // a line the service log must hold
  } rows[] = {
      {"listed", listed, "https://localhost:8080", upgrade, "https://localhost:8080", ""},
      {"listed, in other cases", listed, "HTTPS://pdv.EXAMPLE", upgrade, "HTTPS://pdv.EXAMPLE", ""},
      {"listed with its default port", listed, "https://pdv.example:443", upgrade,
       "https://pdv.example:443", ""},
      {"not listed", listed, "https://evil.example", forbidden, "",
       "origem n\xe3o permitida: https://evil.example"},
      {"another port of a listed host", listed, "https://localhost:8081", forbidden, "",
       "origem n\xe3o permitida: https://localhost:8081"},
      {"null", listed, "null", forbidden, "", "origem n\xe3o permitida: null"},
      {"control characters are not logged", listed, "https://a\rb", forbidden, "",
       "origem n\xe3o permitida: https://a?b"},
      {"no Origin header: not a browser", listed, std::nullopt, upgrade, "", ""},
      {"an empty list refuses every browser", "allowed_origins=\n", "https://localhost:8080",
       forbidden, "",
       "Aviso: sitef/allowed_origins sem origem v\xe1lida; toda conex\xe3o de "
       "navegador ser\xe1 recusada."},
      {"an item that is no origin is logged", "allowed_origins=https://localhost:8080/demo\n",
       "https://localhost:8080", forbidden, "",
       "Valor inv\xe1lido em sitef/allowed_origins: \"https://localhost:8080/demo\"; ignorado."},
      {"key absent: the origin is named", "", "https://any.example", upgrade, "https://any.example",
       absent_warning},
      {"key absent, null: nothing named", "", "null", upgrade, "", absent_warning},
      {"key absent, no Origin header", "", std::nullopt, upgrade, "", absent_warning},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing the log lets each row's counts see only the lines of its own service.
    std::filesystem::remove_all(base_ + "Log");
    test::WriteWholeFile(ini_, "[sitef]\nserver_port=" + std::to_string(port_) + "\n" + row.ini);
    TKestromSiTefService service(base_, ini_);
    bool started = true;
    service.ServiceStart(started);
    ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
    auto client = TestWebSocketClient::Connect(port_, {base_ + "Certificado/ca_cert.pem"});
    // Sends a raw upgrade request instead of Handshake, so the row decides whether an Origin
    // header is present and the answer is read verbatim.
    const std::string answer = client->SendRequest(
        "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        (row.origin ? "Origin: " + *row.origin + "\r\n" : "") +
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_TRUE(answer.starts_with(row.answer)) << answer;
    const size_t named = answer.find("Access-Control-Allow-Origin: ");
    if (row.allowed.empty()) {
      EXPECT_EQ(named, std::string::npos) << answer;
      EXPECT_EQ(answer.find("Access-Control-Allow-Credentials"), std::string::npos) << answer;
    } else {
      // The accepted origin is echoed exactly as sent, including its case and port, and is
      // followed directly by the Vary line.
      EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + row.allowed + "\r\nVary: Origin\r\n"),
                std::string::npos)
          << answer;
    }
    // No answer, accepted or refused, may contain a wildcard.
    EXPECT_EQ(answer.find('*'), std::string::npos) << answer;
    const bool refused = row.answer == forbidden;
    // A refused connection must close within the default wait. An accepted one must still be open
    // after 200 ms, so WaitClosed returns false.
    EXPECT_EQ(client->WaitClosed(refused ? test::kDefaultWait : std::chrono::milliseconds(200)),
              refused);
    const std::vector<std::string> lines = LogLines();
    // Each refusal logs one line naming the peer, and the test client connects over loopback from
    // 127.0.0.1.
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Conex\xe3o recusada (127.0.0.1:");
    });
    EXPECT_EQ(refusals, refused ? 1 : 0) << Log();
    if (!row.log_line.empty()) {
      EXPECT_EQ(
          std::count_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.ends_with(row.log_line); }),
          1)
          << Log();
    }
    // Nothing about origins in the log when the list is present and valid and nothing was refused.
    if (row.log_line.empty()) {
      // A present, valid list with an accepted or header-less request leaves allowed_origins out
      // of the log entirely.
      EXPECT_EQ(Log().find("allowed_origins"), std::string::npos) << Log();
    }
  }
}

// Destroying the service without ServiceStop must still close the client's connection and free the
// port.
TEST_F(KestromServiceTest, DestroyingARunningServiceStopsTheListener) {
  std::unique_ptr<TestWebSocketClient> client;
  {
    TKestromSiTefService service(base_, ini_);
    bool started = true;
    service.ServiceStart(started);
    ASSERT_TRUE(service.ServerThread() && service.ServerThread()->WaitForActivation()) << Log();
    client = Connect(port_);
  }
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_THROW(Connect(port_), std::exception);
}

}  // namespace
}  // namespace kestrom
