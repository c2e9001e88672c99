// Session and callback tokens: JSON Web Tokens (RFC 7519) in the JWS compact serialization
// (RFC 7515), signed with HMAC (RFC 7518 section 3.2). The key is always the caller's: its UTF-8
// bytes are the HMAC key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace kestrom {

enum class JwsAlgorithm { kHS256, kHS384, kHS512 };

// "HS256", "HS384", "HS512".
std::string_view JwsAlgorithmName(JwsAlgorithm algorithm);
// The algorithm named exactly `name`, or nothing.
std::optional<JwsAlgorithm> ParseJwsAlgorithm(std::string_view name);

// Failure messages of tokens that do not have the three parts of a JWS.
inline constexpr char kJweNotSupportedMessage[] =
    "Compact Serialization appears to be a JWE Token wich is not (yet) supported";
inline constexpr char kMalformedTokenMessage[] = "Malformed Compact Serialization";

// A decoded token.
struct JsonWebToken {
  JsonValue Header;  // a JSON object
  JsonValue Claims;  // a JSON object
  bool Verified = false;
};

// Decodes the compact token `token` and checks its signature with `key`.
// - Five parts throw Exception(kJweNotSupportedMessage); any count of parts other than three
//   throws Exception(kMalformedTokenMessage).
// - Gives nothing, without throwing, when a part is not base64url, the header or the claims are
//   not a JSON object, or the header's `alg` is not "HS256", "HS384" or "HS512" ("none" and
//   public-key algorithms included).
// - Otherwise gives the token, Verified when the base64url HMAC of the first two parts, as
//   received, equals the third part exactly (a padded signature does not). No claim is checked
//   here: CheckTokenLifetime checks the time claims.
std::optional<JsonWebToken> VerifyJWT(std::string_view token, std::string_view key);

// How far a token's `exp` may lie in the past, and its `nbf` in the future, before the token is
// refused: the issuer's clock and this machine's differ.
inline constexpr int64_t kTokenLeewaySeconds = 300;

// Why a token's time claims refuse it.
struct TokenLifetimeRefusal {
  enum class Reason { kExpired, kNotYetValid, kNotANumber };
  Reason reason;
  const char* claim;   // "exp" or "nbf"
  double seconds = 0;  // the claim's time, seconds since 1970-01-01 UTC; 0 for kNotANumber
};

// Checks the time claims of `claims` (a JSON object) at `now_seconds` (seconds since 1970-01-01
// UTC): refused when `exp` lies more than `leeway_seconds` before now, when `nbf` lies more than
// `leeway_seconds` after now, or when either is present but not a JSON number (RFC 7519
// NumericDate, fractions allowed). Nothing when the token is acceptable; a token without these
// claims is.
std::optional<TokenLifetimeRefusal> CheckTokenLifetime(
    const JsonValue& claims, int64_t now_seconds, int64_t leeway_seconds = kTokenLeewaySeconds);

// A compact token whose header is {"typ":"JWT","alg":<algorithm>} and whose payload is the
// compact JSON text of `claims`, signed with `key`. Throws Exception when `claims` is not an
// object or OpenSSL fails.
std::string SignJWT(JwsAlgorithm algorithm, std::string_view key, const JsonValue& claims);

// The token the system issues: SignJWT with HS384. Without claims its first two parts are
// always eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30, so the token never varies for one key.
std::string GenerateJWT(std::string_view secret_key, const JsonValue& claims = JsonValue::Object());

}  // namespace kestrom
