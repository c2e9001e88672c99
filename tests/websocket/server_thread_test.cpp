// The listener over real TLS: a real TServerThread on a free port, throw-away certificates and the
// test client.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/websocket_frames.h"
#include "websocket/server_thread_fixture.h"

namespace kestrom {
namespace {

TEST_F(ServerThreadTest, ServesATls12ClientThatTrustsTheCa) {
  StartServer();
  EXPECT_TRUE(server_->Active());
  auto client = TestWebSocketClient::Connect(port_, Trusting());
  EXPECT_EQ(client->TlsVersion(), TLS1_2_VERSION);
  EXPECT_EQ(client->Handshake("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "Access-Control-Allow-Origin: https://localhost\r\n"
            "Vary: Origin\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type\r\n"
            "Access-Control-Allow-Credentials: true\r\n"
            "\r\n");
  client->SendText(R"({"route":"/version"})");
  const std::optional<test::ServerFrame> frame = client->ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->fin);
  EXPECT_EQ(frame->opcode, 0x1);
  EXPECT_EQ(frame->payload, R"({"route":"/version"})");
}

TEST_F(ServerThreadTest, RefusesClientsWithoutTls12) {
  StartServer();
  struct Case {
    const char* name;
    int version;
  };
  const Case cases[] = {{"TLS 1.1", TLS1_1_VERSION}, {"TLS 1.3 only", TLS1_3_VERSION}};
  size_t refused = 0;
  for (const Case& c : cases) {
    const char* name = c.name;
    test::TlsClientOptions options;
    options.min_version = options.max_version = c.version;
    try {
      TestWebSocketClient::Connect(port_, options);
      ADD_FAILURE() << name << " was served";
    } catch (const std::runtime_error& e) {
      // The refusal is the server's protocol-version alert, not the client giving up alone.
      EXPECT_NE(std::string(e.what()).find("alert protocol version"), std::string::npos)
          << e.what();
    }
    // The connection still ends through the disconnect handler.
    EXPECT_TRUE(handler_.WaitDisconnects(++refused)) << name;
  }
  // The listener keeps serving.
  auto client = OpenClient();
  client->SendText("still here");
  EXPECT_EQ(client->ReadMessage(), "still here");
}

// Only suites with forward secrecy (ECDHE) and an AEAD cipher are served, in the server's order.
TEST_F(ServerThreadTest, ServesOnlyEcdheWithAeadCiphersInTheServersOrder) {
  StartServer();
  const struct {
    const char* ciphers;
    bool served;
  } cases[] = {
      {"AES128-SHA", false},                    // RSA key exchange, CBC with SHA-1
      {"AES256-GCM-SHA384", false},             // RSA key exchange, AEAD
      {"DHE-RSA-AES128-GCM-SHA256", false},     // finite-field Diffie-Hellman
      {"ECDHE-ECDSA-AES128-SHA", false},        // forward secrecy, CBC with SHA-1
      {"ECDHE-ECDSA-AES256-SHA384", false},     // forward secrecy, CBC
      {"ECDHE-ECDSA-AES128-GCM-SHA256", true},  // what browsers offer first
      {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
  };
  for (const auto& c : cases) {
    try {
      auto client = TestWebSocketClient::Connect(port_, {.ca_file = "", .ciphers = c.ciphers});
      EXPECT_TRUE(c.served) << c.ciphers << " was served";
      EXPECT_EQ(client->CipherName(), c.ciphers);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.served) << c.ciphers << ": " << e.what();
    }
  }
  auto client = TestWebSocketClient::Connect(
      port_,
      {.ca_file = "", .ciphers = "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256"});
  EXPECT_EQ(client->CipherName(), "ECDHE-ECDSA-AES128-GCM-SHA256")
      << "the server's preference wins over the client's";
}

TEST_F(ServerThreadTest, ActivationFailureIsLoggedAndNothingListens) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* cause;
  };
  const Case cases[] = {
      {"missing server_cert.pem", [&] { std::filesystem::remove(dir_ + "server_cert.pem"); },
       "server_cert.pem"},
      {"key of another certificate",
       [&] {
         // Removed first: MinGW's copy_file does not overwrite.
         std::filesystem::remove(dir_ + "server_key.pem");
         std::filesystem::copy_file(NewCertificateDir() + "server_key.pem",
                                    dir_ + "server_key.pem");
       },
       "server_key.pem"},
      // The port and the system's own text follow (Address already in use, on Windows the text
      // of WSAEADDRINUSE).
      {"port in use", [&] {}, "socket: porta "},
  };
  for (const Case& c : cases) {
    SetUp();
    c.spoil();
    // For the port case a first listener holds the port; the others find it free.
    TServerThread first(Options());
    if (std::string(c.name) == "port in use") {
      first.Start();
      ASSERT_TRUE(first.WaitForActivation());
    }
    test::LogRecorder log;
    ServerThreadOptions options = Options();
    options.log = log.Sink();
    TServerThread server(options);
    server.Start();
    server.WaitFor();  // the listener thread ends by itself
    EXPECT_FALSE(server.Active()) << c.name;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].starts_with("Erro ao ativar servidor socket: ")) << lines[0];
    EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
    if (std::string(c.name) != "port in use") {
      EXPECT_THROW(TestWebSocketClient::ConnectTcp(port_), std::runtime_error) << c.name;
    }
  }
}

TEST_F(ServerThreadTest, EachClientGetsOnlyItsOwnReplies) {
  StartServer();
  auto a = OpenClient();
  auto b = OpenClient();
  // A's request stays running on A's thread while B is served.
  a->SendText("hold");
  b->SendText("b1");
  EXPECT_EQ(b->ReadMessage(), "b1");
  b->SendText("release");
  EXPECT_EQ(b->ReadMessage(), "released");
  EXPECT_EQ(a->ReadMessage(), "held until released");
  a->SendText("a2");
  EXPECT_EQ(a->ReadMessage(), "a2");
  // Nothing of the other's is waiting on either connection.
  EXPECT_EQ(a->ReadRaw(1, 100ms), "");
  EXPECT_EQ(b->ReadRaw(1, 100ms), "");
}

TEST_F(ServerThreadTest, ReadsEveryKindOfFrameAndAnswersPingsWithPongs) {
  StartServer();
  auto client = OpenClient();
  client->SendFrame(0x1, "unmasked", true, false);
  EXPECT_EQ(client->ReadMessage(), "unmasked");
  // A ping and a pong between the fragments of a message: the ping is answered at once, neither
  // is routed, and the message arrives whole.
  client->SendFrame(0x1, "one ", false);
  client->SendPing("abc");
  client->SendFrame(0xA, "unasked pong");
  client->SendFrame(0x0, "two ", false);
  client->SendFrame(0x0, "three");
  const std::optional<test::ServerFrame> pong = client->ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_TRUE(pong->fin);
  EXPECT_EQ(pong->opcode, 0xA);
  EXPECT_EQ(pong->payload, "abc");
  EXPECT_EQ(client->ReadMessage(), "one two three");
  client->SendGzip(R"({"route":"/transaction","amount":"10,00"})");
  EXPECT_EQ(client->ReadMessage(), R"({"route":"/transaction","amount":"10,00"})");
  client->SendPing("");
  const std::optional<test::ServerFrame> empty_pong = client->ReadFrame();
  ASSERT_TRUE(empty_pong);
  EXPECT_EQ(empty_pong->opcode, 0xA);
  EXPECT_EQ(empty_pong->payload, "");
  // A ping and a message in one write: the message is read from what is already there.
  client->SendRaw(test::ClientFrame(0x9, "p") + test::ClientFrame(0x1, "after the ping"));
  const std::optional<test::ServerFrame> quick_pong = client->ReadFrame();
  ASSERT_TRUE(quick_pong);
  EXPECT_EQ(quick_pong->opcode, 0xA);
  EXPECT_EQ(client->ReadMessage(), "after the ping");
  // A large message crosses many TLS records and read chunks.
  std::string large(1 << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 1000) large[i] = static_cast<char>('a' + i % 26);
  client->SendText(large);
  const std::optional<test::ServerFrame> big = client->ReadFrame();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->header_size, 10u);
  EXPECT_TRUE(big->payload == large);
}

TEST_F(ServerThreadTest, SendersOnManyThreadsKeepEachOnesOrderAndLoseNothing) {
  StartServer();
  auto client = OpenClient();
  client->SendText("race");
  std::vector<int> next(EchoHandler::kRaceSenders, 0);
  for (int received = 0; received < EchoHandler::kRaceSenders * EchoHandler::kRaceMessages;
       ++received) {
    const std::optional<std::string> read = client->ReadMessage();
    ASSERT_TRUE(read) << "after " << received << " messages";
    const std::string& message = *read;
    const size_t colon = message.find(':');
    ASSERT_NE(colon, std::string::npos) << message.substr(0, 40);
    const int sender = std::stoi(message.substr(0, colon));
    const int index = std::stoi(message.substr(colon + 1));
    ASSERT_EQ(index, next[static_cast<size_t>(sender)]++) << "sender " << sender;
    EXPECT_EQ(message.size(),
              message.find(':', colon + 1) + 1 + static_cast<size_t>(index % 7) * 3000);
  }
  client->SendText("still here");
  EXPECT_EQ(client->ReadMessage(), "still here");
}

TEST_F(ServerThreadTest, BrokenGzipIsLoggedAndNotRouted) {
  StartServer();
  auto client = OpenClient();
  client->SendFrame(0x2, std::string("\x1f\x8b", 2) + "garbage");
  client->SendText("next");
  EXPECT_EQ(client->ReadMessage(), "next");
  EXPECT_TRUE(log_.Contains("Erro na conversão: ")) << ::testing::PrintToString(log_.Lines());
}

TEST_F(ServerThreadTest, AFrameThatPausesIsReadToItsEnd) {
  StartServer();
  auto client = OpenClient();
  const std::string frame = test::ClientFrame(0x1, "abcdefghij");
  client->SendRaw(frame.substr(0, frame.size() - 6));
  EXPECT_EQ(client->ReadRaw(1, 300ms), "");  // nothing is routed while the rest is missing
  client->SendRaw(frame.substr(frame.size() - 6));
  EXPECT_EQ(client->ReadMessage(), "abcdefghij");
}

TEST_F(ServerThreadTest, AClientThatSendsNothingForTheIdleTimeOutIsDisconnected) {
  ServerThreadOptions options = Options();
  options.idle_timeout_seconds = 1;
  StartServer(options);
  auto silent = OpenClient();
  // Halfway through a frame counts as silent too: the wait for the rest is bounded.
  auto stuck = OpenClient();
  stuck->SendRaw(test::ClientFrame(0x1, "abcdefghij").substr(0, 4));
  // A client that keeps sending, even only pings, stays.
  auto pinging = OpenClient();
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(400ms);
    pinging->SendPing("alive");
    const std::optional<test::ServerFrame> pong = pinging->ReadFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "alive");
  }
  EXPECT_TRUE(silent->WaitClosed());
  EXPECT_TRUE(stuck->WaitClosed());
  EXPECT_TRUE(handler_.WaitDisconnects(2));
  EXPECT_TRUE(log_.Contains("nenhum dado recebido em 1 s"));
  pinging->SendText("still here");
  EXPECT_EQ(pinging->ReadMessage(), "still here");
}

TEST_F(ServerThreadTest, CloseFrameIsAnsweredAfterWhatWasQueuedAndEndsTheConnection) {
  StartServer();
  auto client = OpenClient();
  client->SendText("burst");
  client->SendClose();
  for (const char letter : {'a', 'b', 'c'}) {
    EXPECT_EQ(client->ReadMessage(), std::string(EchoHandler::kBurstBytes, letter));
  }
  EXPECT_EQ(client->ReadRaw(2), std::string("\x88\x00", 2));
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("Disconectado"));
  EXPECT_TRUE(handler_.WaitDisconnects(1));
}

TEST_F(ServerThreadTest, ADroppedClientRunsTheDisconnectHandlerOnce) {
  StartServer();
  auto client = OpenClient();
  client->SendText("hello");
  EXPECT_EQ(client->ReadMessage(), "hello");
  client.reset();
  EXPECT_TRUE(handler_.WaitDisconnects(1));
  EXPECT_FALSE(log_.Contains("Disconectado"));
  server_.reset();
  EXPECT_EQ(handler_.Disconnects(), 1u);
}

TEST_F(ServerThreadTest, HandshakeRequestsThatAreNotQuiteWebSocket) {
  StartServer();
  // A plain HTTPS GET still gets the 101 answer, and frames are read after it.
  auto get = TestWebSocketClient::Connect(port_, Trusting());
  const std::string answer = get->SendRequest("GET / HTTP/1.1\nHost: localhost\n\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << answer;
  EXPECT_NE(answer.find("Sec-WebSocket-Accept: Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=\r\n"),
            std::string::npos);
  get->SendText("framed");
  EXPECT_EQ(get->ReadMessage(), "framed");

  // A request line of 16,385 characters ends the connection.
  auto long_line = TestWebSocketClient::Connect(port_, Trusting());
  long_line->SendRaw("GET /" + std::string(16380, 'a') + "\r\n");
  EXPECT_TRUE(long_line->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("16384 caracteres"));
}

TEST_F(ServerThreadTest, AReaderWaitingForAnAnswerDoesNotHoldBackAPrompt) {
  StartServer();
  auto client = OpenClient();
  client->SendText("ask");
  EXPECT_EQ(client->ReadMessage(), "prompt");
  client->SendText("yes");
  EXPECT_EQ(client->ReadMessage(), "answer: yes");
}

TEST_F(ServerThreadTest, ATimedReadKeepsAPartialFrameForTheNextRead) {
  StartServer();
  auto client = OpenClient();
  const std::string next = test::ClientFrame(0x1, "whole again");
  // The handler's timed read sees only the first byte of the next frame.
  client->SendRaw(test::ClientFrame(0x1, "timed") + next.substr(0, 1));
  EXPECT_EQ(client->ReadMessage(), "timed out");
  client->SendRaw(next.substr(1));
  EXPECT_EQ(client->ReadMessage(), "whole again");
}

TEST_F(ServerThreadTest, OversizedFramesAndMessagesCloseTheConnection) {
  ServerThreadOptions options = Options();
  options.max_message_bytes = 1000;
  StartServer(options);
  struct Case {
    const char* name;
    std::string bytes;
    const char* log;
  };
  const Case cases[] = {
      {"frame over 2^31 - 1 bytes", EncodeFrameHeader(0x1, 1ull << 31, true, test::kTestMaskKey),
       "quadro de 2147483648 bytes"},
      {"message over max_message_bytes",
       test::ClientFrame(0x1, std::string(600, 'a'), false) +
           test::ClientFrame(0x0, std::string(401, 'a')),
       "mensagem acima do limite de 1000 bytes"},
  };
  size_t closed = 0;
  for (const Case& c : cases) {
    auto client = OpenClient();
    client->SendRaw(c.bytes);
    EXPECT_TRUE(client->WaitClosed()) << c.name;
    EXPECT_TRUE(log_.WaitFor(c.log)) << c.name;
    EXPECT_TRUE(handler_.WaitDisconnects(++closed)) << c.name;
  }
  // A message at the bound is served.
  auto client = OpenClient();
  client->SendText(std::string(1000, 'z'));
  EXPECT_EQ(client->ReadMessage(), std::string(1000, 'z'));
}

TEST_F(ServerThreadTest, MessagesBeingReceivedAreBoundedAcrossConnections) {
  ServerThreadOptions options = Options();
  options.max_inflight_bytes = 1000;
  StartServer(options);
  auto slow = OpenClient();
  auto greedy = OpenClient();
  // 600 bytes announced and under way on one connection leave room for 400 on the others.
  const std::string slow_frame = test::ClientFrame(0x1, std::string(600, 's'));
  slow->SendRaw(slow_frame.substr(0, 100));
  std::this_thread::sleep_for(100ms);
  greedy->SendText(std::string(401, 'g'));
  EXPECT_TRUE(greedy->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("quadro de 401 bytes passaria o limite de 1000 bytes"))
      << ::testing::PrintToString(log_.Lines());
  auto modest = OpenClient();
  modest->SendText(std::string(400, 'm'));
  EXPECT_EQ(modest->ReadMessage(), std::string(400, 'm'));
  slow->SendRaw(slow_frame.substr(100));
  EXPECT_EQ(slow->ReadMessage(), std::string(600, 's'));
  // Complete messages, and closed connections, give their bytes back.
  auto large = OpenClient();
  large->SendText(std::string(1000, 'l'));
  EXPECT_EQ(large->ReadMessage(), std::string(1000, 'l'));
}

TEST_F(ServerThreadTest, AClientThatStopsReadingIsDisconnectedWhileSendersGoOnAndOthersAreServed) {
  struct Case {
    const char* name;
    int send_timeout_seconds;
    uint64_t max_queued_bytes;
    const char* log;
  };
  const Case cases[] = {
      {"send deadline", 1, 64ull << 20, "envio não concluído em 1 s"},
      {"queue bound", 30, 4ull << 20, "fila de envio acima do limite de 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    const size_t disconnects = handler_.Disconnects();
    ServerThreadOptions options = Options();
    options.send_timeout_seconds = c.send_timeout_seconds;
    options.max_queued_bytes = c.max_queued_bytes;
    StartServer(options);
    auto stalled = OpenClient();
    auto other = OpenClient();
    stalled->SendText("flood");  // and never reads
    const std::optional<EchoHandler::Flood> flood = handler_.WaitFlood();
    ASSERT_TRUE(flood) << "the sends waited for the client";
    if (c.max_queued_bytes > EchoHandler::kFloodMessages * EchoHandler::kFloodBytes) {
      // Every send returned before the deadline could end the connection.
      EXPECT_EQ(flood->queued, EchoHandler::kFloodMessages);
      EXPECT_TRUE(flood->open_after);
    } else {
      EXPECT_LT(flood->queued, EchoHandler::kFloodMessages);
    }
    other->SendText("still served");
    EXPECT_EQ(other->ReadMessage(), "still served");
    EXPECT_TRUE(log_.WaitFor(c.log)) << ::testing::PrintToString(log_.Lines());
    EXPECT_TRUE(handler_.WaitDisconnects(disconnects + 1));
    EXPECT_TRUE(stalled->WaitClosed());
    other->SendText("served after");
    EXPECT_EQ(other->ReadMessage(), "served after");
  }
}

TEST_F(ServerThreadTest, ConnectionsOverTheLimitAreRefusedUntilOneEnds) {
  ServerThreadOptions options = Options();
  options.max_connections = 2;
  StartServer(options);
  auto first = OpenClient();
  auto second = OpenClient();
  auto refused = TestWebSocketClient::ConnectTcp(port_);
  EXPECT_TRUE(refused->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("limite de 2 conexões atingido"))
      << ::testing::PrintToString(log_.Lines());
  second->SendText("served");
  EXPECT_EQ(second->ReadMessage(), "served");
  first.reset();
  ASSERT_TRUE(handler_.WaitDisconnects(1));
  std::this_thread::sleep_for(100ms);  // the thread leaves right after its disconnect handler
  auto third = OpenClient();
  third->SendText("in its place");
  EXPECT_EQ(third->ReadMessage(), "in its place");
}

// Silent sockets that never start their handshakes give way, oldest first, to new clients: a
// flood of them cannot lock the till out for the handshake time-out.
TEST_F(ServerThreadTest, AtTheLimitTheOldestConnectionStillInItsHandshakeGivesWay) {
  ServerThreadOptions options = Options();
  options.max_connections = 2;
  StartServer(options);
  auto served = OpenClient();
  auto silent = TestWebSocketClient::ConnectTcp(port_);
  auto newcomer = OpenClient();
  EXPECT_TRUE(silent->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("a mais antiga sem handshake"))
      << ::testing::PrintToString(log_.Lines());
  newcomer->SendText("served");
  EXPECT_EQ(newcomer->ReadMessage(), "served");
  served->SendText("still served");
  EXPECT_EQ(served->ReadMessage(), "still served");
}

TEST_F(ServerThreadTest, HandshakesThatDoNotFinishInTimeCloseTheConnection) {
  ServerThreadOptions options = Options();
  options.handshake_timeout_seconds = 1;
  StartServer(options);
  auto silent_tcp = TestWebSocketClient::ConnectTcp(port_);
  auto silent_tls = TestWebSocketClient::Connect(port_, Trusting());
  EXPECT_TRUE(silent_tcp->WaitClosed());
  EXPECT_TRUE(silent_tls->WaitClosed());
  EXPECT_TRUE(log_.WaitFor("handshake TLS não concluído em 1 s"));
  EXPECT_TRUE(log_.WaitFor("handshake WebSocket não concluído em 1 s"));
}

TEST_F(ServerThreadTest, DeactivateClosesEveryConnectionAndRunsItsDisconnectHandler) {
  StartServer();
  auto idle = OpenClient();
  auto waiting = OpenClient();
  waiting->SendText("ask");  // its handler is inside a read, waiting for the answer
  EXPECT_EQ(waiting->ReadMessage(), "prompt");
  server_->Deactivate();
  EXPECT_FALSE(server_->Active());
  EXPECT_EQ(handler_.Disconnects(), 2u);
  server_->WaitFor();
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_TRUE(waiting->WaitClosed());
  EXPECT_THROW(TestWebSocketClient::ConnectTcp(port_), std::runtime_error);
}

}  // namespace
}  // namespace kestrom
