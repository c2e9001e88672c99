// Which browser origins may open the WebSocket: the list of the INI's allowed_origins and the
// decision the opening handshake takes on a request's Origin header. Free of I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// `text` as a serialised origin, scheme "://" host [":" port] and nothing else, in the form
// compared: scheme and host in lower case, the port without leading zeros and left out when it
// is the scheme's default (80 for http and ws, 443 for https and wss). Nothing when `text` is not
// such an origin ("null", a path, blanks or control characters, a port above 65535, a host with
// characters other than letters, digits, "-", ".", "_", "~", "%", or a bracketed IPv6 address).
std::optional<std::string> NormaliseOrigin(std::string_view text);

// The INI value of allowed_origins read as a list: items separated by ",", blanks around each
// ignored, empty items skipped.
struct AllowedOrigins {
  std::vector<std::string> origins;  // normalised, in the list's order
  std::vector<std::string> invalid;  // items that are not an origin, trimmed, as written
};
AllowedOrigins ParseAllowedOrigins(std::string_view list);

// What the handshake does with a request's Origin header.
struct OriginCheck {
  bool accepted = false;
  // The origin the answer names in Access-Control-Allow-Origin (the request's, as sent); empty
  // when the answer carries no Access-Control lines.
  std::string allow_origin;
};

// `allowed`: the normalised origins that may connect; nothing when any origin may. `origin`: the
// request's Origin header, trimmed; nothing when the request has none.
// - No Origin (a client that is not a browser): accepted, without Access-Control lines.
// - An origin that NormaliseOrigin takes: accepted and named when `allowed` is nothing or lists
//   it; refused otherwise.
// - Any other value ("null", garbage): refused when `allowed` is given; accepted without
//   Access-Control lines when not, since such a value can be neither echoed safely nor granted
//   credentials.
OriginCheck CheckOrigin(const std::optional<std::vector<std::string>>& allowed,
                        const std::optional<std::string>& origin);

}  // namespace kestrom
