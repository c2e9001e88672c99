// Token claims given on a command line: a JSON file of claims and name=value arguments. Shared by
// the command-line tools that mint session tokens.
#pragma once

#include <string>
#include <string_view>

#include "net/json_value.h"
#include "platform/types.h"

namespace kestrom {

// A claims file or a name=value argument that cannot be used; the message says why.
class ClaimArgumentError : public Exception {
 public:
  using Exception::Exception;
};

// The JSON object held by the file at `path`. Throws ClaimArgumentError when the file cannot be
// read (with the system's reason) or does not hold a JSON object.
JsonValue ReadClaimsFile(const std::string& path);

// The claim value of the text after "=": typed when the text is exactly a JSON number, true or
// false (12, -3, 12.50, 1e3), otherwise the text itself as a string (empty, null and 007
// included).
JsonValue ClaimValue(std::string_view text);

// Applies one "name=value" argument to the object `claims`: replaces the claim `name` in place
// or adds it at the end. Throws ClaimArgumentError when there is no "=" or the name is empty;
// `claims` is then unchanged.
void SetClaim(JsonValue& claims, std::string_view assignment);

}  // namespace kestrom
