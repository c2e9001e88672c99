// Frames as a WebSocket client sends them, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/frame_codec.h"

namespace kestrom::test {

// The masking key of RFC 6455's examples, used when a test does not care which key.
inline constexpr MaskKey kTestMaskKey = {0x37, 0xFA, 0x21, 0x3D};

// EncodeFrame, masked with kTestMaskKey unless the test says otherwise.
inline std::string ClientFrame(uint8_t opcode, std::string_view payload, bool fin = true,
                               const std::optional<MaskKey>& mask = kTestMaskKey) {
  return EncodeFrame(opcode, payload, fin, mask);
}

// `text` as one gzip stream (RFC 1952). Throws std::runtime_error when zlib fails.
std::string GzipCompress(std::string_view text);

}  // namespace kestrom::test
