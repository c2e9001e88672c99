// The session controller in a temporary program folder, with the CliSiTef simulator library in
// its "dll/" folder and a client connected.
#pragma once

#include <string>
#include <vector>

#include "net/json_value.h"
#include "support/controller_test_server.h"
#include "support/manual_clock.h"

namespace kestrom::test {

// The simulator library that can hold its PIN-pad query.
inline constexpr char kPinPadGateLibrary[] =
    KESTROM_BINARY_DIR "/sim-variants/pinpad-gate/CliSiTef32I.dll";

class SessionServer : public ControllerTestServer {
 protected:
  SessionServer() : ControllerTestServer("session") {}
  void SetUp() override;

  // Writes the simulator's scenario beside its library; it is read at the next configuration.
  void Scenario(const std::string& json);

  // Claims of a plain session start that succeeds.
  static JsonValue GoodClaims();
  // `claims` signed with the key the controller verifies with.
  std::string Token(const JsonValue& claims) const;
  // RepliesTo the session start with `claims`.
  std::vector<std::string> Start(const JsonValue& claims, ClientEnd* client = nullptr);
  // Starts a session with `claims` and gives its identifier; fails the test when none is made.
  std::string OpenSession(const JsonValue& claims = GoodClaims());

  // The simulator journal's entries of entry point `fn` since the last ClearJournal, as objects.
  std::vector<JsonValue> Journal(const std::string& fn) const;
  void ClearJournal() const;
};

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
