// A TDmSitef served by a real TLS WebSocket listener, and a client connected to it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controller/dm_sitef.h"
#include "platform/datetime.h"
#include "platform/ini_file.h"
#include "service/server_thread.h"
#include "support/manual_clock.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom::test {

class ControllerServer : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new client that finished the WebSocket handshake.
  std::unique_ptr<TestWebSocketClient> Connect();
  // Sends `text` and gives the next message received, or "<no reply>".
  std::string Ask(const std::string& text, TestWebSocketClient* client = nullptr);
  // Sends `text`, then a message that is always answered, and gives what arrived before that
  // answer: every reply to `text`. Fails the test when the answer does not come (the connection
  // ended).
  std::vector<std::string> RepliesTo(const std::string& text,
                                     TestWebSocketClient* client = nullptr);
  // RepliesTo(text) is empty: `text` got no reply and left the connection open.
  void ExpectNoReply(const std::string& text, TestWebSocketClient* client = nullptr);

  std::string dir_;  // the program folder, with a trailing "/"
  LogRecorder log_;
  std::unique_ptr<IniFile> ini_;
  std::unique_ptr<TDmSitef> dm_;
  std::unique_ptr<TServerThread> server_;
  int port_ = 0;
  std::unique_ptr<TestWebSocketClient> client_;
};

// The error reply's text for `message`.
std::string Error(const std::string& message);

}  // namespace kestrom::test
