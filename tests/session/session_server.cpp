#include "session_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller/message_envelope.h"
#include "net/json_reader.h"
#include "net/json_value_text.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/paths.h"
#include "support/test_certificates.h"

namespace kestrom::test {
namespace {

constexpr char kJournalVariable[] = "CLISITEF_SIM_JOURNAL";

}  // namespace

void SessionServer::SetUp() {
  dir_ = MakeTempDir("session");
  ASSERT_TRUE(ForceDirectories(dir_ + "Certificado"));
  ASSERT_TRUE(ForceDirectories(dir_ + "dll"));
  MakeTestCertificates(dir_ + "Certificado/");
  InstallLibrary(kSimulatorLibrary);
  journal_ = dir_ + "journal.jsonl";
  setenv(kJournalVariable, journal_.c_str(), 1);
  // The scenario is the file beside the library (Scenario), or the built-in one.
  unsetenv("CLISITEF_SIM_SCENARIO");
  ini_ = std::make_unique<IniFile>(dir_ + "SvcKestromSiTef.ini");
  dm_ = std::make_unique<TDmSitef>(dir_, *ini_, log_.Sink(), dir_ + "SvcKestromSiTef");
  port_ = PickFreePort();
  ServerThreadOptions options;
  options.port = port_;
  options.certificate_dir = dir_ + "Certificado/";
  options.log = log_.Sink();
  options.handler = dm_.get();
  server_ = std::make_unique<TServerThread>(std::move(options));
  server_->Start();
  ASSERT_TRUE(server_->WaitForActivation());
  client_ = Connect();
}

void SessionServer::TearDown() {
  client_.reset();
  if (server_) {
    server_->Deactivate();
    server_->WaitFor();
    server_.reset();
  }
  dm_.reset();
  SetClock(nullptr);
  unsetenv(kJournalVariable);
  std::filesystem::remove_all(dir_);
}

void SessionServer::InstallLibrary(const std::string& library) {
  std::filesystem::copy_file(library, dir_ + "dll/CliSiTef32I.dll",
                             std::filesystem::copy_options::overwrite_existing);
}

void SessionServer::Scenario(const std::string& json) {
  WriteFile(dir_ + "dll/CliSiTefSim.json", json);
}

std::unique_ptr<TestWebSocketClient> SessionServer::Connect() {
  auto client = TestWebSocketClient::Connect(port_);
  const std::string answer = client->Handshake();
  EXPECT_NE(answer.find("101"), std::string::npos) << answer;
  return client;
}

std::vector<std::string> SessionServer::RepliesTo(const std::string& text,
                                                  TestWebSocketClient* client) {
  if (client == nullptr) client = client_.get();
  const std::string probe_answer = Error("Campo route nao encontrado.");
  client->SendText(text);
  client->SendText(R"({"type":"probe"})");
  std::vector<std::string> replies;
  for (;;) {
    std::optional<std::string> message = client->ReadMessage();
    if (!message) {
      ADD_FAILURE() << "the connection gave no answer after " << text;
      return replies;
    }
    if (*message == probe_answer) return replies;
    replies.push_back(std::move(*message));
  }
}

JsonValue SessionServer::GoodClaims() {
  JsonValue claims = JsonValue::Object();
  claims.Add("secctional_code", "12");
  claims.Add("ip_address", "10.0.0.5");
  claims.Add("store_code", "00000000");
  claims.Add("additional_parameters", "");
  claims.Add("operator", "Maria");
  claims.Add("sale_id", 77);
  claims.Add("company_id", "5");
  claims.Add("callback_url", "https://backend.example/api/");
  return claims;
}

std::string SessionServer::Token(const JsonValue& claims) const {
  return SignJWT(JwsAlgorithm::kHS256, TokenKey(*ini_), claims);
}

std::string SessionServer::StartMessage(const std::string& token) {
  JsonValue message = JsonValue::Object();
  message.Add("route", "/session/start");
  message.Add("type", "session");
  message.Add("token", token);
  return WriteJson(message);
}

std::vector<std::string> SessionServer::Start(const JsonValue& claims,
                                              TestWebSocketClient* client) {
  return RepliesTo(StartMessage(Token(claims)), client);
}

std::string SessionServer::OpenSession(const JsonValue& claims) {
  const std::vector<std::string> replies = Start(claims);
  if (replies.empty() || Member(replies.back(), "status") != "created") {
    ADD_FAILURE() << "no session was created: " << (replies.empty() ? "no reply" : replies.back());
    return {};
  }
  return Member(replies.back(), "session_uuid");
}

std::vector<JsonValue> SessionServer::Journal(const std::string& fn) const {
  std::vector<JsonValue> entries;
  if (!std::filesystem::exists(journal_)) return entries;
  std::istringstream lines(ReadFile(journal_));
  for (std::string line; std::getline(lines, line);) {
    std::optional<JsonValue> entry = ParseJson(line);
    if (!entry || !entry->IsObject()) {
      ADD_FAILURE() << "journal line is not a JSON object: " << line;
      continue;
    }
    const JsonValue* name = entry->Find("fn");
    if (name != nullptr && name->text() == fn) entries.push_back(std::move(*entry));
  }
  return entries;
}

void SessionServer::ClearJournal() const { std::filesystem::remove(journal_); }

std::string Error(const std::string& message) { return BuildErrorMessage(message); }

std::string Progress(const std::string& message) {
  JsonValue progress = JsonValue::Object();
  progress.Add("type", "message");
  progress.Add("message", message);
  progress.Add("options", JsonValue::Array());
  progress.Add("can_cancel", false);
  return WriteJson(progress);
}

JsonValue With(JsonValue claims, const std::string& name, JsonValue value) {
  claims.Set(name, std::move(value));
  return claims;
}

JsonValue Without(const JsonValue& claims, const std::string& name) {
  JsonValue result = JsonValue::Object();
  for (const JsonMember& member : claims.members()) {
    if (member.name != name) result.Add(member.name, member.value);
  }
  return result;
}

std::string Member(const std::string& json, const std::string& name) {
  const std::optional<JsonValue> value = ParseJson(json);
  if (!value) return {};
  const JsonValue* member = value->Find(name);
  return member == nullptr ? std::string() : JsonValueText(*member);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace kestrom::test
