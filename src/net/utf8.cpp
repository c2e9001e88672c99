#include "net/utf8.h"

#include <cstdint>
#include <cstring>

#include "platform/cp1252.h"

namespace kestrom {
namespace {

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

}  // namespace

char32_t DecodeUtf8(std::string_view bytes, size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(bytes[pos++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  // Bounds of the second byte exclude overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int k = 0; k < extra; ++k) {
    if (pos >= bytes.size()) return kReplacementCharacter;
    const unsigned char c = static_cast<unsigned char>(bytes[pos]);
    if (!InRange(c, low, high)) return kReplacementCharacter;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
    ++pos;
  }
  return cp;
}

size_t ValidUtf8Prefix(std::string_view bytes) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const char* const data = bytes.data();
  const size_t size = bytes.size();
  size_t pos = 0;
  while (pos < size) {
    // Text is mostly ASCII: four words of it at a time, then one word, then byte by byte up to
    // the first byte with its high bit set.
    uint64_t words[4];
    for (; pos + sizeof words <= size; pos += sizeof words) {
      std::memcpy(words, data + pos, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
    }
    for (; pos + sizeof words[0] <= size; pos += sizeof words[0]) {
      std::memcpy(words, data + pos, sizeof words[0]);
      if ((words[0] & kHighBits) != 0) break;
    }
    while (pos < size && static_cast<unsigned char>(data[pos]) < 0x80) ++pos;
    if (pos == size) break;
    const size_t start = pos;
    // U+FFFD itself is well-formed; only a decoding failure yields it from other bytes.
    if (DecodeUtf8(bytes, pos) == kReplacementCharacter &&
        bytes.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return start;
    }
  }
  return pos;
}

bool IsValidUtf8(std::string_view bytes) { return ValidUtf8Prefix(bytes) == bytes.size(); }

std::string FromUtf8(std::string_view bytes) {
  size_t pos = ValidUtf8Prefix(bytes);
  std::string text(bytes.substr(0, pos));
  if (pos == bytes.size()) return text;
  text.reserve(bytes.size() + 8);
  while (pos < bytes.size()) AppendUtf8(text, DecodeUtf8(bytes, pos));
  return text;
}

}  // namespace kestrom
