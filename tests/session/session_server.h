// The session controller in a temporary program folder, served by a real TLS WebSocket
// listener, with the CliSiTef simulator library in its "dll/" folder and a client connected.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controller/dm_sitef.h"
#include "net/json_value.h"
#include "platform/datetime.h"
#include "platform/ini_file.h"
#include "service/server_thread.h"
#include "support/test_env.h"
#include "support/websocket_client.h"

namespace kestrom::test {

// The simulator library built with this tree, and the one that can hold its PIN-pad query.
inline constexpr char kSimulatorLibrary[] = KESTROM_BINARY_DIR "/dll/CliSiTef32I.dll";
inline constexpr char kPinPadGateLibrary[] =
    KESTROM_BINARY_DIR "/sim-variants/pinpad-gate/CliSiTef32I.dll";

// A clock that stands still until the test moves it.
class StillClock : public Clock {
 public:
  explicit StillClock(TDateTime now) : ms_(now.Milliseconds()) {}
  TDateTime Now() const override { return TDateTime::FromMilliseconds(ms_); }

 private:
  std::atomic<int64_t> ms_;
};

class SessionServer : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies `library` to dll/CliSiTef32I.dll, in place of the one there.
  void InstallLibrary(const std::string& library);
  // Writes the simulator's scenario beside its library; it is read at the next configuration.
  void Scenario(const std::string& json);

  // A new client that finished the WebSocket handshake.
  std::unique_ptr<TestWebSocketClient> Connect();
  // Sends `text`, then a message that is always answered, and gives every reply that came
  // before that answer. Fails the test when the answer does not come.
  std::vector<std::string> RepliesTo(const std::string& text,
                                     TestWebSocketClient* client = nullptr);

  // Claims of a plain session start that succeeds.
  static JsonValue GoodClaims();
  // `claims` signed with the key the controller verifies with.
  std::string Token(const JsonValue& claims) const;
  // The "/session/start" message carrying `token`.
  static std::string StartMessage(const std::string& token);
  // RepliesTo the session start with `claims`.
  std::vector<std::string> Start(const JsonValue& claims, TestWebSocketClient* client = nullptr);
  // Starts a session with `claims` and gives its identifier; fails the test when none is made.
  std::string OpenSession(const JsonValue& claims = GoodClaims());

  // The simulator journal's entries of entry point `fn` since the last ClearJournal, as objects.
  std::vector<JsonValue> Journal(const std::string& fn) const;
  void ClearJournal() const;

  std::string dir_;  // the program folder, with a trailing "/"
  std::string journal_;
  LogRecorder log_;
  std::unique_ptr<IniFile> ini_;
  std::unique_ptr<TDmSitef> dm_;
  std::unique_ptr<TServerThread> server_;
  int port_ = 0;
  std::unique_ptr<TestWebSocketClient> client_;
};

// The error reply's text for `message`.
std::string Error(const std::string& message);
// The progress message's text for `message`.
std::string Progress(const std::string& message);
// `claims` with member `name` set to `value` (appended when missing).
JsonValue With(JsonValue claims, const std::string& name, JsonValue value);
// `claims` without member `name`.
JsonValue Without(const JsonValue& claims, const std::string& name);
// The text of member `name` of the JSON object `json` (empty when missing or not an object).
std::string Member(const std::string& json, const std::string& name);
// The whole file, or "<missing>".
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace kestrom::test
