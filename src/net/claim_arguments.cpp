/*
 * Turns command-line claim input into JSON: a whole file read and parsed as one object, then
 * name=value arguments applied to it one at a time, each value kept typed only when it round-trips
 * exactly.
 */
#include "net/claim_arguments.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/files.h"

namespace kestrom {

JsonValue ReadClaimsFile(const std::string& path) {
  std::ifstream file(FilePath(path), std::ios::binary);
  if (!file) throw ClaimArgumentError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  std::optional<JsonValue> claims = ParseJson(text.str());
  if (!claims || !claims->IsObject()) {
    throw ClaimArgumentError(path + " does not hold a JSON object");
  }
  return *std::move(claims);
}

JsonValue ClaimValue(std::string_view text) {
  std::optional<JsonValue> parsed = ParseJson(text);
  // Writing the parsed value back must give the same text, so any text the writer would spell
  // differently stays a string.
  if (parsed &&
      (parsed->IsNumber() || parsed->kind() == JsonValue::Kind::kTrue ||
       parsed->kind() == JsonValue::Kind::kFalse) &&
      WriteJson(*parsed) == text) {
    return *std::move(parsed);
  }
  return JsonValue(text);
}

void SetClaim(JsonValue& claims, std::string_view assignment) {
  // The first "=" splits, so "a=b=c" sets claim "a" to "b=c".
  const size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw ClaimArgumentError("expected name=value, got \"" + std::string(assignment) + "\"");
  }
  claims.Set(assignment.substr(0, equals), ClaimValue(assignment.substr(equals + 1)));
}

}  // namespace kestrom
