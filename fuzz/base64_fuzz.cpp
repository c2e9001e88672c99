// Decodes any text as Base64 and base64url (a fault must be an Exception, never a crash), and
// checks that encoding any bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/base64.h"
#include "platform/types.h"
#include "split_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kestrom::Base64Decode(bytes);
  } catch (const kestrom::Exception&) {
  }
  try {
    kestrom::Base64UrlDecode(bytes);
  } catch (const kestrom::Exception&) {
  }
  if (kestrom::Base64Decode(kestrom::Base64Encode(bytes)) != bytes) {
    kestrom::fuzz::Fail("Base64 round trip");
  }
  if (kestrom::Base64UrlDecode(kestrom::Base64UrlEncode(bytes)) != bytes) {
    kestrom::fuzz::Fail("base64url round trip");
  }
  return 0;
}
