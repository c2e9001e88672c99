// A base fixture for tests that drive the controller over the network: a private program folder
// with throw-away certificates in "Certificado/" and the service's INI file, the controller
// TDmSitef on that folder, and a real TLS WebSocket listener on a free port serving it.
//
// What the fixtures built on it choose: whether the folder gets the CliSiTef simulator library
// (InstallSimulator), the program file the controller reports (StartController) and when the
// controller starts. Tests may SetClock freely: the tear-down puts the system clock back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/dm_sitef.h"
#include "platform/ini_file.h"
#include "service/server_thread.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom::test {

#ifdef KESTROM_BINARY_DIR
// The CliSiTef simulator library built with this tree.
inline constexpr char kSimulatorLibrary[] = KESTROM_BINARY_DIR "/dll/CliSiTef32I.dll";
#endif

// The error reply's text for `message`.
std::string Error(const std::string& message);
// A client's message with `route`, `type` and, when not empty, `session_uuid`.
std::string Message(const std::string& route, const std::string& type,
                    const std::string& session = "");

class ControllerTestServer : public ::testing::Test {
 protected:
  // `prefix` starts the name of the program folder.
  explicit ControllerTestServer(std::string prefix);

  // Makes the program folder, with "Certificado/" holding a CA and a server certificate, and
  // opens its INI file "SvcKestromSiTef.ini" (not written yet).
  void SetUp() override;
  // Closes client_, stops the controller, puts the system clock back, clears the simulator's
  // variables and removes the folder.
  void TearDown() override;

  // Copies `library` to "dll/CliSiTef32I.dll", in place of the one there.
  void InstallLibrary(const std::string& library);
  // Puts the simulator `library` in "dll/" and has it write its journal to JournalPath(). The
  // scenario variable is cleared: the simulator runs the scenario beside its library, or its
  // built-in one, until a test names another.
  void InstallSimulator(const std::string& library);
  std::string JournalPath() const { return dir_ + "journal.jsonl"; }

  // Creates the controller on the folder (`program_file` is the program whose version it
  // reports; see TDmSitef) and the listener on a free port, and waits until it listens: a fatal
  // failure when it does not.
  void StartController(std::string program_file = {});
  // Stops the listener, then destroys the controller. Nothing when they are not running.
  void StopController();

  // A new client that finished the WebSocket handshake.
  std::unique_ptr<TestWebSocketClient> Connect();
  // Sends `text` on `client` (client_ when null) and gives the next message received, or
  // "<no reply>".
  std::string Ask(const std::string& text, TestWebSocketClient* client = nullptr);
  // Sends `text`, then a message that is always answered, and gives what arrived before that
  // answer: every reply to `text`. Fails the test when the answer does not come (the connection
  // ended).
  std::vector<std::string> RepliesTo(const std::string& text,
                                     TestWebSocketClient* client = nullptr);
  // RepliesTo(text) is empty: `text` got no reply and left the connection open.
  void ExpectNoReply(const std::string& text, TestWebSocketClient* client = nullptr);
  // The "/session/start" message carrying `token`.
  static std::string StartMessage(const std::string& token);

  std::string dir_;  // the program folder, with a trailing "/"
  LogRecorder log_;  // the service log of the controller and the listener
  std::unique_ptr<IniFile> ini_;
  std::unique_ptr<TDmSitef> dm_;
  std::unique_ptr<TServerThread> server_;
  int port_ = 0;
  // The fixture's own connection, for fixtures that open one.
  std::unique_ptr<TestWebSocketClient> client_;

 private:
  const std::string prefix_;
};

}  // namespace kestrom::test
