// The key of session and callback tokens, from the configuration.
#pragma once

#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace kestrom {

// The key shared with the backend that issues session tokens and receives callbacks, built in
// for deployments whose configuration names none.
inline constexpr std::string_view kSharedTokenKey = "Hq7LmT2vNc9RwX4bZk1YpD8sJf6GaE3u";

// The key to verify and sign with: `token_key` of section `sitef` of `ini` when present and not
// empty, else kSharedTokenKey.
std::string TokenKey(const IniFile& ini);
// Whether `ini` names a key of its own: `token_key` of section `sitef` present and not empty.
bool HasOwnTokenKey(const IniFile& ini);

}  // namespace kestrom
