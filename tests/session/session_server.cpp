/*
 * Helpers for session tests on a running controller that has the simulator library installed.
 * SetUp starts the controller and connects a client. Claims come from GoodClaims, are changed with
 * With and Without, are signed into HS256 tokens by Token, and are sent as a start message. The
 * simulator is steered by writing its scenario JSON, and its calls are read back from a journal
 * holding one JSON object per line.
 */
#include "session_server.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller/field_text.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"

namespace kestrom::test {

void SessionServer::SetUp() {
  // Each step is wrapped so that a fatal failure stops SetUp before the next step runs on a
  // half-built setup.
  ASSERT_NO_FATAL_FAILURE(ControllerTestServer::SetUp());
  ASSERT_NO_FATAL_FAILURE(InstallSimulator(kSimulatorLibrary));
  ASSERT_NO_FATAL_FAILURE(StartController(dir_ + "SvcKestromSiTef"));
  client_ = Connect();
}

void SessionServer::Scenario(const std::string& json) {
  // Overwrites the simulator's scenario file in the installed "dll" folder.
  WriteFile(dir_ + "dll/CliSiTefSim.json", json);
}

// A full set of claims that tests treat as valid; sale_id is a JSON number while the other claims
// are strings.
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
  // Signs with the key TokenKey derives from the same ini the controller was started with.
  return SignJWT(JwsAlgorithm::kHS256, TokenKey(*ini_), claims);
}

std::vector<std::string> SessionServer::Start(const JsonValue& claims, ClientEnd* client) {
  return RepliesTo(StartMessage(Token(claims)), client);
}

std::string SessionServer::OpenSession(const JsonValue& claims) {
  const std::vector<std::string> replies = Start(claims);
  // A session counts as open only when the last reply has status "created"; otherwise the test is
  // marked failed and an empty id is returned.
  if (replies.empty() || Member(replies.back(), "status") != "created") {
    ADD_FAILURE() << "no session was created: " << (replies.empty() ? "no reply" : replies.back());
    return {};
  }
  return Member(replies.back(), "session_uuid");
}

std::vector<JsonValue> SessionServer::Journal(const std::string& fn) const {
  std::vector<JsonValue> entries;
  // A missing journal means no calls, not a failure.
  if (!std::filesystem::exists(JournalPath())) return entries;
  std::istringstream lines(ReadFile(JournalPath()));
  for (std::string line; std::getline(lines, line);) {
    std::optional<JsonValue> entry = ParseJson(line);
    // A line that is not a JSON object marks the test failed but is skipped, so the remaining
    // lines are still read.
    if (!entry || !entry->IsObject()) {
      ADD_FAILURE() << "journal line is not a JSON object: " << line;
      continue;
    }
    const JsonValue* name = entry->Find("fn");
    // Entries without an "fn" member are skipped.
    if (name != nullptr && name->text() == fn) entries.push_back(std::move(*entry));
  }
  return entries;
}

void SessionServer::ClearJournal() const { std::filesystem::remove(JournalPath()); }

std::string Progress(const std::string& message) {
  JsonValue progress = JsonValue::Object();
  progress.Add("type", "message");
  progress.Add("message", message);
  progress.Add("options", JsonValue::Array());
  progress.Add("can_cancel", false);
  return WriteJson(progress);
}

// Taking claims by value leaves the caller's object unchanged; Set replaces the member or adds it.
JsonValue With(JsonValue claims, const std::string& name, JsonValue value) {
  claims.Set(name, std::move(value));
  return claims;
}

// Builds a new object in the original member order and drops every member with that name.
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
  // Returns an empty string both for unparsable JSON and for a missing member, so callers cannot
  // tell either of these from an empty value.
  return member == nullptr ? std::string() : JsonValueText(*member);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The "<missing>" marker lets a missing file be told apart from an empty one.
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // Truncates the file, so the previous contents are always replaced.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace kestrom::test
