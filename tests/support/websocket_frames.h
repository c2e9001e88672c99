// Frames as a WebSocket client sends them, built independently of the server's codec, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::test {

// The masking key of RFC 6455's examples, used when a test does not care which key.
inline constexpr std::array<uint8_t, 4> kTestMaskKey = {0x37, 0xFA, 0x21, 0x3D};

// One frame: FIN when `fin`, the opcode, the length in its shortest form, the masking key and the
// masked payload when `mask` is given, else the payload as it is.
std::string ClientFrame(uint8_t opcode, std::string_view payload, bool fin = true,
                        std::optional<std::array<uint8_t, 4>> mask = kTestMaskKey);

// A frame header that announces `length` bytes in the 8-byte form, with no payload after it.
std::string Length64Header(uint8_t opcode, uint64_t length, bool masked);

// `text` as one gzip stream (RFC 1952). Throws std::runtime_error when zlib fails.
std::string GzipCompress(std::string_view text);

}  // namespace kestrom::test
