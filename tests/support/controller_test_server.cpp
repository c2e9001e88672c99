/*
 * Implements the controller test fixture. SetUp makes the private folder with test certificates
 * and an INI handle. StartController builds TDmSitef over that folder, the fixture's log sink and
 * its steady clock, and clients reach it through in-memory channels. RepliesTo collects every
 * reply to a message by following it with a probe whose error answer marks the end. TearDown
 * releases things in reverse order: the client, then the controller, then the clock and the
 * simulator's environment variables, and only then deletes the folder.
 */
#include "support/controller_test_server.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "controller/message_envelope.h"
#include "net/json_value.h"
#include "net/json_writer.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/test_certificates.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

// These variables are process-wide. InstallSimulator sets the journal one, and TearDown clears
// both so the next test does not inherit them.
constexpr char kJournalVariable[] = "CLISITEF_SIM_JOURNAL";
constexpr char kScenarioVariable[] = "CLISITEF_SIM_SCENARIO";

}  // namespace

std::string Error(const std::string& message) { return BuildErrorMessage(message); }

std::string Message(const std::string& route, const std::string& type, const std::string& session) {
  // The JSON is built by concatenation, so route, type and session go in unescaped. For example,
  // Message("/x", "y") gives {"route":"/x","type":"y"}.
  std::string text = R"({"route":")" + route + R"(","type":")" + type + '"';
  if (!session.empty()) text += R"(,"session_uuid":")" + session + '"';
  return text + "}";
}

ControllerTestServer::ControllerTestServer(std::string prefix) : prefix_(std::move(prefix)) {}

void ControllerTestServer::SetUp() {
  dir_ = MakeTempDir(prefix_);
  ASSERT_TRUE(ForceDirectories(dir_ + "Certificado"));
  MakeTestCertificates(dir_ + "Certificado/");
  ini_ = std::make_unique<IniFile>(dir_ + "SvcKestromSiTef.ini");
}

void ControllerTestServer::TearDown() {
  // Clients were built on *dm_, so the fixture's client is dropped before the controller it talks
  // to.
  client_.reset();
  StopController();
  SetClock(nullptr);
  UnsetEnv(kJournalVariable);
  UnsetEnv(kScenarioVariable);
  // An empty dir_ means SetUp never made the folder, and nothing is removed.
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void ControllerTestServer::InstallLibrary(const std::string& library) {
  // The "dll" folder must already exist; InstallSimulator creates it before calling this.
  std::filesystem::copy_file(library, dir_ + "dll/CliSiTef32I.dll",
                             std::filesystem::copy_options::overwrite_existing);
}

void ControllerTestServer::InstallSimulator(const std::string& library) {
  ASSERT_TRUE(ForceDirectories(dir_ + "dll"));
  InstallLibrary(library);
  SetEnv(kJournalVariable, JournalPath());
  UnsetEnv(kScenarioVariable);
}

void ControllerTestServer::StartController(std::string program_file) {
  // Calling this again builds the new controller first; assigning it then destroys the old one.
  dm_ =
      std::make_unique<TDmSitef>(dir_, *ini_, log_.Sink(), std::move(program_file), steady_clock_);
}

void ControllerTestServer::StopController() { dm_.reset(); }

std::unique_ptr<MemoryClient> ControllerTestServer::Connect() {
  // Needs a running controller, since it dereferences dm_. Client ids start at 1 and grow by one
  // per connection for the fixture's life.
  return std::make_unique<MemoryClient>(*dm_, ++last_client_id_);
}

std::string ControllerTestServer::Ask(const std::string& text, ClientEnd* client) {
  if (client == nullptr) client = client_.get();
  client->SendText(text);
  return client->ReadMessage().value_or("<no reply>");
}

std::vector<std::string> ControllerTestServer::RepliesTo(const std::string& text,
                                                         ClientEnd* client) {
  if (client == nullptr) client = client_.get();
  // The probe has no "route", so the controller answers it with exactly this error. Replies arrive
  // in order, so everything read before this error belongs to `text`.
  const std::string probe_answer = Error("Campo route nao encontrado.");
  client->SendText(text);
  client->SendText(R"({"type":"probe"})");
  std::vector<std::string> replies;
  for (;;) {
    std::optional<std::string> message = client->ReadMessage();
    if (!message) {
      // A missing message means the connection closed before the probe was answered. The replies
      // gathered so far are still returned.
      ADD_FAILURE() << "the connection gave no answer after " << text;
      return replies;
    }
    if (*message == probe_answer) return replies;
    replies.push_back(std::move(*message));
  }
}

void ControllerTestServer::ExpectNoReply(const std::string& text, ClientEnd* client) {
  EXPECT_EQ(RepliesTo(text, client), std::vector<std::string>{}) << "after " << text;
}

std::string ControllerTestServer::StartMessage(const std::string& token) {
  JsonValue message = JsonValue::Object();
  message.Add("route", "/session/start");
  message.Add("type", "session");
  message.Add("token", token);
  // Built through JsonValue and WriteJson rather than by concatenation as in Message.
  return WriteJson(message);
}

}  // namespace kestrom::test
