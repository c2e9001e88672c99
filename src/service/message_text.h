// Conversion of a received WebSocket message to text, free of I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/frame_codec.h"

namespace kestrom {

// The text of `message`. A binary message (opcode 2) of at least two bytes that starts with the
// gzip signature is decompressed first; then the bytes are read as UTF-8, each invalid sequence
// becoming U+FFFD. Every other opcode is read as UTF-8 directly. Throws Exception with the reason
// when the gzip data does not decompress or decompresses to more than `max_text_bytes`. Valid
// UTF-8 is given back in the message's own storage, without a copy: move the message in.
std::string MessageText(WebSocketMessage message, uint64_t max_text_bytes);

// `bytes` as valid UTF-8: each maximal invalid subsequence (Unicode's recommended practice) is
// replaced by U+FFFD; valid text comes back unchanged, in the same storage (no copy).
std::string RepairUtf8(std::string bytes);

}  // namespace kestrom
