// Reading UTF-8 bytes as text: the decoder the JSON reader and writer share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrom {

// The replacement character that stands for an invalid byte sequence.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the character that starts at `bytes[pos]` (pos < bytes.size()) and advances `pos`
// past it. An invalid sequence (stray continuation byte, overlong form, surrogate, value above
// U+10FFFF, truncated sequence) yields kReplacementCharacter and consumes its maximal valid
// prefix, at least one byte, so each broken sequence becomes exactly one replacement.
char32_t DecodeUtf8(std::string_view bytes, size_t& pos);

// Length of the longest prefix of `bytes` that is well-formed UTF-8 and ends where a character
// ends: bytes.size() for well-formed text. Runs of ASCII are checked a word or more at a time.
size_t ValidUtf8Prefix(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Text from UTF-8 bytes: well-formed input comes back unchanged, every invalid sequence becomes
// U+FFFD. (Text is held as UTF-8, so the way back to bytes is the text itself.)
std::string FromUtf8(std::string_view bytes);

}  // namespace kestrom
