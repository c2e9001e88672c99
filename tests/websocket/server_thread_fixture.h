// The fixture of the listener tests: a real TServerThread on a free port, throw-away certificates
// and the test client, with a handler that echoes and exercises what request handlers do.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/server_thread.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom {

using namespace std::chrono_literals;
using test::TestWebSocketClient;

// Echoes each message on the connection it came from, plus a few commands that exercise what a
// request handler does with its connection.
class EchoHandler : public IConnectionHandler {
 public:
  void RouteTargeting(ClientConnection& connection, std::string text) override {
    if (text == "hold") {
      // Keeps this connection's request running until another connection says "release".
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [&] { return released_; });
      lock.unlock();
      connection.SendClientMessage("held until released");
    } else if (text == "release") {
      {
        std::lock_guard<std::mutex> lock(lock_);
        released_ = true;
      }
      changed_.notify_all();
      connection.SendClientMessage("released");
    } else if (text == "ask") {
      // A prompt goes out from another thread while this one waits for the answer.
      std::thread prompt([&] { connection.SendClientMessage("prompt"); });
      std::string answer;
      bool got;
      try {
        got = connection.ReadMessage(answer, 5s);
      } catch (...) {
        prompt.join();
        throw;
      }
      prompt.join();
      connection.SendClientMessage(got ? "answer: " + answer : "no answer");
    } else if (text == "timed") {
      std::string answer;
      const bool got = connection.ReadMessage(answer, 200ms);
      connection.SendClientMessage(got ? "read: " + answer : "timed out");
    } else if (text == "race") {
      // Senders on several threads at once: each may write its frame itself or find another
      // thread writing and queue it.
      std::vector<std::thread> senders;
      for (int sender = 0; sender < kRaceSenders; ++sender) {
        senders.emplace_back([&connection, sender] {
          for (int i = 0; i < kRaceMessages; ++i) {
            connection.SendClientMessage(std::to_string(sender) + ":" + std::to_string(i) + ":" +
                                         std::string(static_cast<size_t>(i % 7) * 3000, 'r'));
          }
        });
      }
      for (std::thread& sender : senders) sender.join();
    } else if (text == "burst") {
      for (const char letter : {'a', 'b', 'c'}) {
        connection.SendClientMessage(std::string(kBurstBytes, letter));
      }
    } else if (text == "flood") {
      // Far more than the socket buffers hold; each send returns without waiting for the client.
      Flood flood;
      for (int i = 0; i < kFloodMessages; ++i) {
        flood.queued += connection.SendClientMessage(std::string(kFloodBytes, 'f')) ? 1 : 0;
      }
      flood.open_after = connection.IsOpen();
      {
        std::lock_guard<std::mutex> lock(lock_);
        flood_ = flood;
      }
      changed_.notify_all();
    } else {
      connection.SendClientMessage(text);
    }
  }

  void OnDisconnect(ClientConnection& connection) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      disconnected_.push_back(connection.Id());
      EXPECT_FALSE(connection.IsOpen());
    }
    changed_.notify_all();
  }

  bool WaitDisconnects(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return disconnected_.size() >= count; });
  }

  size_t Disconnects() {
    std::lock_guard<std::mutex> lock(lock_);
    return disconnected_.size();
  }

  // What the last "flood" did, once its sends have all returned.
  struct Flood {
    int queued = 0;           // sends that queued their message
    bool open_after = false;  // the connection was still open after the last send
  };
  static constexpr int kFloodMessages = 32;
  static constexpr int kRaceSenders = 4;
  static constexpr int kRaceMessages = 200;
  static constexpr size_t kFloodBytes = 1 << 20;
  static constexpr size_t kBurstBytes = 200000;

  std::optional<Flood> WaitFlood(std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, limit, [&] { return flood_.has_value(); });
    return std::exchange(flood_, std::nullopt);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  std::vector<uint64_t> disconnected_;
  std::optional<Flood> flood_;
};

class ServerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = NewCertificateDir();
    port_ = test::PickFreePort();
  }
  void TearDown() override {
    server_.reset();
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // A fresh folder with a CA and a server certificate, removed after the test.
  std::string NewCertificateDir() {
    const std::string dir = dirs_.emplace_back(test::MakeTempDir("server-thread"));
    test::MakeTestCertificates(dir);
    return dir;
  }

  ServerThreadOptions Options() {
    ServerThreadOptions options;
    options.port = port_;
    options.certificate_dir = dir_;
    options.log = log_.Sink();
    options.handler = &handler_;
    return options;
  }

  void StartServer(ServerThreadOptions options) {
    server_ = std::make_unique<TServerThread>(std::move(options));
    server_->Start();
    ASSERT_TRUE(server_->WaitForActivation()) << ::testing::PrintToString(log_.Lines());
  }
  void StartServer() { StartServer(Options()); }

  test::TlsClientOptions Trusting() const { return {.ca_file = dir_ + "ca_cert.pem"}; }

  // A connected client past the WebSocket handshake.
  std::unique_ptr<TestWebSocketClient> OpenClient() {
    auto client = TestWebSocketClient::Connect(port_, Trusting());
    client->Handshake();
    return client;
  }

  std::vector<std::string> dirs_;
  std::string dir_;
  int port_ = 0;
  test::LogRecorder log_;
  EchoHandler handler_;  // outlives server_
  std::unique_ptr<TServerThread> server_;
};

}  // namespace kestrom
