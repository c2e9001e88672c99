// Verifies any text as a token with a fixed key: a fault must be an Exception or no token, never
// a crash, and a token that verifies carries object header and claims. Input that is a JSON
// object is also signed as claims, and that token must verify with the same claims; its time
// claims are checked without a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/json_reader.h"
#include "net/jwt.h"
#include "platform/types.h"
#include "split_input.h"

namespace {

constexpr std::string_view kKey = "chave-de-teste-do-fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::optional<kestrom::JsonWebToken> token = kestrom::VerifyJWT(text, kKey);
    if (token && (!token->Header.IsObject() || !token->Claims.IsObject())) {
      kestrom::fuzz::Fail("a token without object header or claims");
    }
  } catch (const kestrom::Exception&) {
  }

  const std::optional<kestrom::JsonValue> claims = kestrom::ParseJson(text);
  if (!claims || !claims->IsObject()) return 0;
  kestrom::CheckTokenLifetime(*claims, 1700000000);
  const std::optional<kestrom::JsonWebToken> signed_token =
      kestrom::VerifyJWT(kestrom::GenerateJWT(kKey, *claims), kKey);
  if (!signed_token || !signed_token->Verified || !(signed_token->Claims == *claims)) {
    kestrom::fuzz::Fail("a signed token does not verify with its claims");
  }
  return 0;
}
