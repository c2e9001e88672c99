/*
 * Signs and checks HMAC-signed compact tokens. SignJWT writes the header and claims as JSON,
 * base64url-encodes each, and signs the dotted pair through Signature. VerifyJWT splits a token,
 * decodes the first two parts as JSON objects, takes the algorithm from the header and recomputes
 * the signature. kAlgorithmNames is indexed by JwsAlgorithm value, so its order must follow the
 * enum.
 */
#include "net/jwt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "net/base64.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/utf8.h"
#include "platform/types.h"

namespace kestrom {
namespace {

constexpr std::array<std::string_view, 3> kAlgorithmNames = {"HS256", "HS384", "HS512"};

const EVP_MD* Digest(JwsAlgorithm algorithm) {
  switch (algorithm) {
    case JwsAlgorithm::kHS256:
      return EVP_sha256();
    case JwsAlgorithm::kHS384:
      return EVP_sha384();
    case JwsAlgorithm::kHS512:
      break;
  }
  // Any value other than kHS256 and kHS384 ends up here and gets SHA-512.
  return EVP_sha512();
}

// Base64url of the HMAC of `signing_input` under `key`. Throws Exception with OpenSSL's reason.
std::string Signature(JwsAlgorithm algorithm, std::string_view key,
                      std::string_view signing_input) {
  static constexpr unsigned char kNoKey = 0;  // OpenSSL wants a pointer even for an empty key
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const void* key_bytes = key.empty() ? &kNoKey : static_cast<const void*>(key.data());
  if (HMAC(Digest(algorithm), key_bytes, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(),
           digest, &length) == nullptr) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw Exception(std::string("Falha ao calcular o HMAC do token: ") + reason);
  }
  // length is the digest's size, so HS384's 48 bytes become 64 base64url characters.
  return Base64UrlEncode({reinterpret_cast<const char*>(digest), length});
}

std::vector<std::string_view> SplitParts(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t dot; (dot = token.find('.', start)) != std::string_view::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  // The piece after the last dot is always pushed. "a.b.c" gives three parts, "a.b." gives three
  // with an empty last one, and text without dots gives one.
  parts.push_back(token.substr(start));
  return parts;
}

// The JSON object a token part holds, or nothing. Throws Exception when it is not base64url.
std::optional<JsonValue> DecodeObjectPart(std::string_view part) {
  std::optional<JsonValue> value = ParseJson(FromUtf8(Base64UrlDecode(part)));
  // A parse failure passes on as nothing; a parsed array, string or number is refused too.
  if (value && !value->IsObject()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view JwsAlgorithmName(JwsAlgorithm algorithm) {
  // kHS384 has the value 1, which gives "HS384".
  return kAlgorithmNames[static_cast<size_t>(algorithm)];
}

std::optional<JwsAlgorithm> ParseJwsAlgorithm(std::string_view name) {
  for (size_t i = 0; i < kAlgorithmNames.size(); ++i) {
    if (kAlgorithmNames[i] == name) return static_cast<JwsAlgorithm>(i);
  }
  return std::nullopt;
}

std::optional<JsonWebToken> VerifyJWT(std::string_view token, std::string_view key) {
  const std::vector<std::string_view> parts = SplitParts(token);
  // These checks come before the try block, so their exceptions reach the caller; later exceptions
  // become nothing.
  if (parts.size() == 5) throw Exception(kJweNotSupportedMessage);
  if (parts.size() != 3) throw Exception(kMalformedTokenMessage);
  try {
    std::optional<JsonValue> header = DecodeObjectPart(parts[0]);
    std::optional<JsonValue> claims = DecodeObjectPart(parts[1]);
    if (!header || !claims) return std::nullopt;
    const JsonValue* alg = header->Find("alg");
    const std::optional<JwsAlgorithm> algorithm =
        alg && alg->IsString() ? ParseJwsAlgorithm(alg->text()) : std::nullopt;
    if (!algorithm) return std::nullopt;
    // The input is cut from the token itself: the first part, its dot and the second part. The
    // HMAC therefore covers the bytes as received, not re-encoded JSON.
    const std::string_view signing_input = token.substr(0, parts[0].size() + 1 + parts[1].size());
    const std::string expected = Signature(*algorithm, key, signing_input);
    // Compared in constant time, so the time taken tells an attacker nothing about the key.
    const bool verified = expected.size() == parts[2].size() &&
                          CRYPTO_memcmp(expected.data(), parts[2].data(), expected.size()) == 0;
    // A mismatched signature still returns the token, with Verified false.
    return JsonWebToken{*std::move(header), *std::move(claims), verified};
  } catch (const Exception&) {
    return std::nullopt;
  }
}

std::optional<TokenLifetimeRefusal> CheckTokenLifetime(const JsonValue& claims, int64_t now_seconds,
                                                       int64_t leeway_seconds) {
  using Reason = TokenLifetimeRefusal::Reason;
  const auto now = static_cast<double>(now_seconds);
  const auto leeway = static_cast<double>(leeway_seconds);
  constexpr std::pair<const char*, Reason> kTimeClaims[] = {{"exp", Reason::kExpired},
                                                            {"nbf", Reason::kNotYetValid}};
  for (const auto& [claim, reason] : kTimeClaims) {
    const JsonValue* value = claims.Find(claim);
    if (value == nullptr) continue;
    double seconds = 0;
    const std::string& text = value->text();
    // A string such as "1700000000" is refused as not a number. So is number text beyond a
    // double's range, which from_chars reports as an error.
    if (!value->IsNumber() ||
        std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) {
      return TokenLifetimeRefusal{Reason::kNotANumber, claim};
    }
    // How far past its limit the token is at `now`: an expiry behind, a start ahead.
    const double beyond = reason == Reason::kExpired ? now - seconds : seconds - now;
    if (beyond > leeway) return TokenLifetimeRefusal{reason, claim, seconds};
  }
  return std::nullopt;
}

std::string SignJWT(JwsAlgorithm algorithm, std::string_view key, const JsonValue& claims) {
  if (!claims.IsObject()) throw Exception("As declarações do token devem ser um objeto JSON.");
  JsonValue header = JsonValue::Object();
  // Set finds no alg and appends it after typ, which gives the header order GenerateJWT relies on.
  header.Add("typ", "JWT");
  header.Set("alg", JwsAlgorithmName(algorithm));
  std::string token = Base64UrlEncode(WriteJson(header));
  token += '.';
  token += Base64UrlEncode(WriteJson(claims));
  // The signature covers only the first two parts and their dot, so it is computed before the
  // second dot is appended.
  const std::string signature = Signature(algorithm, key, token);
  token += '.';
  token += signature;
  return token;
}

std::string GenerateJWT(std::string_view secret_key, const JsonValue& claims) {
  return SignJWT(JwsAlgorithm::kHS384, secret_key, claims);
}

}  // namespace kestrom
