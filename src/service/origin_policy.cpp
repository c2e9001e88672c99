/*
 * Parses origins into one comparable form and decides whether a request's Origin is allowed.
 * NormaliseOrigin splits scheme, host (plain or bracketed) and optional port, lowering case and
 * dropping a default port. ParseAllowedOrigins runs each comma-separated configuration item
 * through NormaliseOrigin. CheckOrigin matches the request's normalised Origin against that list
 * while echoing the request's own spelling.
 */
#include "service/origin_policy.h"

#include <algorithm>

#include "platform/text.h"

namespace kestrom {

namespace {

constexpr size_t kMaxPortDigits = 5;
constexpr int kMaxPort = 65535;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; }
bool IsHostChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}
bool IsIpv6Char(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.';
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

std::optional<int> DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NormaliseOrigin(std::string_view text) {
  const size_t separator = text.find("://");
  // A missing separator rejects values such as "null"; separator 0 would leave an empty scheme.
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  if (!IsAlpha(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(separator + 3);
  size_t host_end;
  if (!rest.empty() && rest[0] == '[') {
    host_end = rest.find(']');
    if (host_end == std::string_view::npos || host_end == 1 ||
        !std::all_of(rest.begin() + 1, rest.begin() + host_end, IsIpv6Char)) {
      return std::nullopt;
    }
    ++host_end;
  } else {
    // The host ends at the first other character, such as ':' or '/'; whatever remains must be a
    // port, so a path is rejected below.
    host_end = std::find_if_not(rest.begin(), rest.end(), IsHostChar) - rest.begin();
    if (host_end == 0) return std::nullopt;
  }
  const std::string_view host = rest.substr(0, host_end);
  rest.remove_prefix(host_end);
  std::string normalised = Lowered(scheme) + "://" + Lowered(host);
  if (rest.empty()) return normalised;
  const std::string_view digits = rest.substr(1);
  if (rest[0] != ':' || !AllDigits(digits)) return std::nullopt;
  // Leading zeros are skipped, keeping the last digit when all are zero: "0443" starts at index 1
  // and gives 443, while "000" keeps "0".
  const size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  // More than five significant digits are refused before parsing, so ParseInteger only sees
  // numbers of at most five digits.
  if (digits.size() - significant > kMaxPortDigits) return std::nullopt;
  const int port = static_cast<int>(*ParseInteger(digits.substr(significant)));
  if (port > kMaxPort) return std::nullopt;
  if (port != DefaultPort(Lowered(scheme))) normalised += ":" + std::to_string(port);
  return normalised;
}

AllowedOrigins ParseAllowedOrigins(std::string_view list) {
  AllowedOrigins parsed;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string item = Trim(list.substr(0, comma));
    // Skips past the comma, or consumes the remainder when this was the last item.
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (item.empty()) continue;
    if (std::optional<std::string> origin = NormaliseOrigin(item)) {
      parsed.origins.push_back(std::move(*origin));
    } else {
      parsed.invalid.push_back(item);
    }
  }
  return parsed;
}

OriginCheck CheckOrigin(const std::optional<std::vector<std::string>>& allowed,
                        const std::optional<std::string>& origin) {
  if (!origin) return {true, ""};
  const std::optional<std::string> normalised = NormaliseOrigin(*origin);
  if (!allowed) return {true, normalised ? *origin : ""};
  // Matching uses the normalised form, while the answer echoes the header exactly as sent.
  if (normalised && std::find(allowed->begin(), allowed->end(), *normalised) != allowed->end()) {
    return {true, *origin};
  }
  return {false, ""};
}

}  // namespace kestrom
