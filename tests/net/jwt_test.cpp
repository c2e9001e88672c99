/*
 * Checks the JWT helpers against tokens built outside them. Token signs with OpenSSL's HMAC
 * directly, so a fault shared by signer and verifier cannot hide. Outcome folds VerifyJWT's three
 * kinds of result into one string that a table can compare: an empty optional, a token whose
 * Verified flag reports the signature check, or a thrown Exception. SignJWT and GenerateJWT are
 * then checked by feeding their tokens back through VerifyJWT.
 */
#include "net/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "controller/token_key.h"
#include "net/base64.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The compact token of the given header and payload texts, signed independently of the code
// under test.
std::string Token(const std::string& header, const std::string& payload, const EVP_MD* md,
                  std::string_view key) {
  // The signed input is the two base64url segments joined by a dot, so the signature covers this
  // encoded text rather than the raw JSON.
  const std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(payload);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC writes the digest's length into `length`: 32 bytes for SHA-256, 48 for SHA-384 and 64 for
  // SHA-512, all within EVP_MAX_MD_SIZE.
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length);
  return input + "." + Base64UrlEncode({reinterpret_cast<const char*>(digest), length});
}

// "verified", "not verified", "nothing", or the failure's message.
std::string Outcome(const std::string& token, std::string_view key = kSharedTokenKey) {
  // A wrong part count surfaces as an Exception, so its message becomes the outcome and the table
  // can tell one malformed shape from another.
  try {
    const std::optional<JsonWebToken> verified = VerifyJWT(token, key);
    if (!verified) return "nothing";
    return verified->Verified ? "verified" : "not verified";
  } catch (const Exception& e) {
    return e.what();
  }
}

// Shared payload for the cases below; VerifyJWT does not check claims, so the exp value plays no
// part in any outcome.
constexpr char kClaims[] = R"({"sale_id":12,"exp":1000000000})";

TEST(VerifyJWT, AcceptsTheRfc7515Hs256Example) {
  const std::string key = Base64UrlDecode(
      "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
  // A literal token with its own key; the expectations below fix how its decoded header and claims
  // are written back.
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9"
      ".eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnV"
      "lfQ"
      ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::optional<JsonWebToken> verified = VerifyJWT(token, key);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->Verified);  // its exp lies in 2011: claims are not checked
  // WriteJson keeps the members in the token's order and writes each '/' as a backslash and slash,
  // as the claims string below shows.
  EXPECT_EQ(WriteJson(verified->Header), R"({"typ":"JWT","alg":"HS256"})");
  EXPECT_EQ(WriteJson(verified->Claims),
            R"({"iss":"joe","exp":1300819380,"http:\/\/example.com\/is_root":true})");
}

TEST(VerifyJWT, JudgesEachShapeOfToken) {
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string good = Token(hs256, kClaims, EVP_sha256(), kSharedTokenKey);
  const std::string payload = Base64UrlEncode(kClaims);
  struct Case {
    std::string name;
    std::string token;
    std::string outcome;
  };
  // There are three outcomes. A readable HS token whose HMAC does not match is "not verified". An
  // unsupported or unreadable header or payload yields no token. A part count other than three
  // throws, and five parts get a message of their own. The verifier takes the algorithm from the
  // header, so a 32-byte SHA-256 digest checked as HS512 cannot match. A trailing '=' on the
  // signature only makes it differ, while '==' on the payload stops decoding. "hs256" gives
  // nothing, so the algorithm name is matched case-sensitively.
  const Case cases[] = {
      {"HS256", good, "verified"},
      {"HS384", Token(R"({"alg":"HS384"})", kClaims, EVP_sha384(), kSharedTokenKey), "verified"},
      {"HS512", Token(R"({"alg":"HS512"})", kClaims, EVP_sha512(), kSharedTokenKey), "verified"},
      {"other key", Token(hs256, kClaims, EVP_sha256(), "another key"), "not verified"},
      {"header says HS512, signed HS256",
       Token(R"({"alg":"HS512"})", kClaims, EVP_sha256(), kSharedTokenKey), "not verified"},
      {"padded signature", good + "=", "not verified"},
      {"empty signature", good.substr(0, good.rfind('.') + 1), "not verified"},
      {"alg none", Base64UrlEncode(R"({"alg":"none"})") + "." + payload + ".", "nothing"},
      {"alg RS256", Token(R"({"alg":"RS256"})", kClaims, EVP_sha256(), kSharedTokenKey), "nothing"},
      {"alg lower case", Token(R"({"alg":"hs256"})", kClaims, EVP_sha256(), kSharedTokenKey),
       "nothing"},
      {"no alg", Token(R"({"typ":"JWT"})", kClaims, EVP_sha256(), kSharedTokenKey), "nothing"},
      {"header not JSON", Token("{alg:HS256}", kClaims, EVP_sha256(), kSharedTokenKey), "nothing"},
      {"payload not JSON", Token(hs256, "sale_id=12", EVP_sha256(), kSharedTokenKey), "nothing"},
      {"payload an array", Token(hs256, "[1]", EVP_sha256(), kSharedTokenKey), "nothing"},
      {"header not base64url", "ey!." + payload + ".x", "nothing"},
      {"payload with padding", Base64UrlEncode(hs256) + "." + payload + "==.x", "nothing"},
      {"empty", "", "Malformed Compact Serialization"},
      {"one part", "abc", "Malformed Compact Serialization"},
      {"two parts", Base64UrlEncode(hs256) + "." + payload, "Malformed Compact Serialization"},
      {"four parts", good + ".x", "Malformed Compact Serialization"},
      {"five parts", "a.b.c.d.e",
       "Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
      {"six parts", "a.b.c.d.e.f", "Malformed Compact Serialization"},
  };
  // Streaming the case name labels which row failed.
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.token), c.outcome) << c.name;
}

TEST(SignJWT, SignsWithEachAlgorithmAndVerifies) {
  JsonValue claims = JsonValue::Object();
  claims.Add("operator", "João");
  claims.Add("sale_id", 12);
  for (const JwsAlgorithm algorithm :
       {JwsAlgorithm::kHS256, JwsAlgorithm::kHS384, JwsAlgorithm::kHS512}) {
    // Each token is verified back with the same key; the non-ASCII operator name checks that the
    // claims survive encoding unchanged.
    const std::string token = SignJWT(algorithm, kSharedTokenKey, claims);
    const std::optional<JsonWebToken> verified = VerifyJWT(token, kSharedTokenKey);
    ASSERT_TRUE(verified) << JwsAlgorithmName(algorithm);
    EXPECT_TRUE(verified->Verified) << JwsAlgorithmName(algorithm);
    EXPECT_EQ(verified->Claims, claims);
    EXPECT_EQ(verified->Header.Find("alg")->text(), JwsAlgorithmName(algorithm));
  }
  // Claims must be a JSON object; an array throws instead of producing a token.
  EXPECT_THROW(SignJWT(JwsAlgorithm::kHS256, "k", JsonValue::Array()), Exception);
}

TEST(GenerateJWT, IssuesTheFixedHs384Token) {
  // Cutting at the last dot drops the signature, leaving the fixed header and empty-claims
  // segments to compare.
  const std::string token = GenerateJWT(kSharedTokenKey);
  EXPECT_EQ(token.substr(0, token.rfind('.')), "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30");
  // Two calls with the same key give the same token, so nothing in it varies from call to call.
  EXPECT_EQ(GenerateJWT(kSharedTokenKey), token);
  EXPECT_EQ(Outcome(token), "verified");

  JsonValue claims = JsonValue::Object();
  claims.Add("sub", "x");
  // Given claims replace the empty payload and are encoded as written.
  const std::string with_sub = GenerateJWT(kSharedTokenKey, claims);
  EXPECT_EQ(with_sub.substr(0, with_sub.rfind('.')),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9." + Base64UrlEncode(R"({"sub":"x"})"));

  // The key's length is not checked: an empty key signs and verifies too.
  EXPECT_EQ(Outcome(GenerateJWT(""), ""), "verified");
  // Outcome's default key is the shared one, so the token signed with the empty key fails here.
  EXPECT_EQ(Outcome(GenerateJWT("")), "not verified");
}

}  // namespace
}  // namespace kestrom
