// Base64 and base64url (RFC 4648 sections 4 and 5).
#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// Standard Base64 of `bytes`, with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

// The bytes of standard Base64 `text`. Padding may be left out; where present it must complete
// the last group of four. Throws Exception naming the fault for any character outside the
// alphabet (blanks and line breaks included), a misplaced "=", or a length no encoding has.
std::string Base64Decode(std::string_view text);

// Base64Decode for a long text taken a block at a time: `text` holds its characters from
// character `first` (counted from 0) on, and `bytes` is replaced with theirs. Unless `last` (the
// text ends with this block), `first` and the block's length are multiples of four and "=" is
// outside the alphabet. Throws as Base64Decode would for the whole text, naming the position in
// the whole text.
void Base64DecodeBlock(std::string_view text, bool last, size_t first, std::string& bytes);

// Base64url of `bytes`: "-" and "_" in place of "+" and "/", no padding.
std::string Base64UrlEncode(std::string_view bytes);

// The bytes of base64url `text`, which carries no padding. Throws Exception like Base64Decode;
// "=" is outside the alphabet here.
std::string Base64UrlDecode(std::string_view text);

}  // namespace kestrom
