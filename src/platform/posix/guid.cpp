/*
 * Builds a random version 4 GUID from 16 bytes of OpenSSL's generator as 36 uppercase hexadecimal
 * characters grouped 8-4-4-4-12; a generator failure throws with OpenSSL's error text.
 */
#include "platform/guid.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/types.h"

namespace kestrom {

std::string NewGuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw Exception(std::string("RAND_bytes: ") + text);
  }
  // Version nibble 4 and variant bits 10: 0xA7 becomes 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace kestrom
