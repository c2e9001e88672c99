// Wire constants of the WebSocket endpoint: the opening handshake texts and the frame layout.
//
// Frame layout (RFC 6455, section 5.2), as read and written here:
//
//   byte 0   bit 7 FIN (last frame of the message), bits 4-6 reserved (ignored), bits 0-3 opcode
//   byte 1   bit 7 MASK, bits 0-6 payload length L7
//   then     extended length: none when L7 <= 125 (the length is L7); 2 bytes big-endian when
//            L7 == 126; 8 bytes big-endian when L7 == 127
//   then     4-byte masking key when MASK is set
//   then     payload; with MASK set, payload byte i is XORed with key byte i mod 4
//
// The server's outgoing frames are one unmasked, unfragmented text frame: 0x81, then the length in
// the shortest of the three forms, then the payload. A client masks every frame it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrom::websocket {

// Opcodes (low nibble of byte 0).
inline constexpr uint8_t kOpContinuation = 0x0;
inline constexpr uint8_t kOpText = 0x1;
inline constexpr uint8_t kOpBinary = 0x2;
inline constexpr uint8_t kOpClose = 0x8;
inline constexpr uint8_t kOpPing = 0x9;
inline constexpr uint8_t kOpPong = 0xA;

// Bits of bytes 0 and 1.
inline constexpr uint8_t kFinBit = 0x80;
inline constexpr uint8_t kOpcodeMask = 0x0F;
inline constexpr uint8_t kMaskBit = 0x80;
inline constexpr uint8_t kLength7Mask = 0x7F;

// Values of L7 that announce an extended length, and the largest length L7 carries itself.
inline constexpr uint8_t kLength16 = 126;
inline constexpr uint8_t kLength64 = 127;
inline constexpr uint64_t kMaxLength7 = 125;
inline constexpr uint64_t kMaxLength16 = 0xFFFF;

// The server's answer to a client's close frame: FIN + close, no payload.
inline constexpr std::string_view kCloseReply{"\x88\x00", 2};

// Largest payload length one frame may announce; a longer frame ends the connection.
inline constexpr uint64_t kMaxFramePayload = 0x7FFFFFFF;

// Bytes are read from the connection in chunks of at most this many bytes: one whole TLS record.
inline constexpr size_t kReadChunkBytes = 16384;

// Start of a gzip stream (RFC 1952): a binary message that begins with it is decompressed.
inline constexpr uint8_t kGzipId1 = 0x1F;
inline constexpr uint8_t kGzipId2 = 0x8B;

// Opening handshake (RFC 6455, section 4).
inline constexpr std::string_view kKeyHeaderPrefix = "Sec-WebSocket-Key:";
inline constexpr std::string_view kOriginHeaderPrefix = "Origin:";
inline constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
inline constexpr size_t kMaxHandshakeLine = 16384;  // characters, line end excluded

// Response lines, each followed by CR LF, in this order; the accept value follows kAcceptPrefix.
// The Access-Control lines follow only when the request named an origin that was accepted, which
// follows kAllowOriginPrefix.
inline constexpr std::string_view kResponseStatusLine = "HTTP/1.1 101 Switching Protocols";
inline constexpr std::string_view kResponseUpgrade = "Upgrade: websocket";
inline constexpr std::string_view kResponseConnection = "Connection: Upgrade";
inline constexpr std::string_view kAcceptPrefix = "Sec-WebSocket-Accept: ";
inline constexpr std::string_view kAllowOriginPrefix = "Access-Control-Allow-Origin: ";
inline constexpr std::string_view kResponseVaryOrigin = "Vary: Origin";
inline constexpr std::string_view kResponseAllowMethods =
    "Access-Control-Allow-Methods: GET, POST, OPTIONS";
inline constexpr std::string_view kResponseAllowHeaders =
    "Access-Control-Allow-Headers: Content-Type";
inline constexpr std::string_view kResponseAllowCredentials =
    "Access-Control-Allow-Credentials: true";
inline constexpr std::string_view kCrLf = "\r\n";

// The whole answer to a handshake whose origin is not allowed; the connection closes after it.
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

}  // namespace kestrom::websocket
