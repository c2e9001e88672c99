// The WebSocket opening handshake, free of I/O: a reader that takes the client's request bytes as
// they arrive, and the builders of the server's answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// Reads the client's upgrade request line by line up to the first empty line. Only the
// "Sec-WebSocket-Key:" and "Origin:" headers count (their names in any case, as HTTP header names
// are); every other line is ignored.
// A line ends at LF, and a CR just before the LF is dropped. Bytes are taken as 7-bit ASCII
// (a byte above 0x7F reads as "?"). Used by one thread at a time.
class HandshakeRequestReader {
 public:
  enum class Status {
    kNeedMore,     // every byte given was used; the empty line has not arrived yet
    kDone,         // the empty line arrived; Key() is final
    kLineTooLong,  // a line is longer than the 16,384-character limit; the reader is spent
  };
  struct Step {
    Status status;
    size_t consumed;  // bytes of the input used; with kDone the rest belongs to what follows
  };

  // Takes the next bytes of the request. After kDone or kLineTooLong it uses nothing more.
  Step Feed(std::string_view bytes);

  // The key of the last "Sec-WebSocket-Key:" line seen, trimmed of blanks and control characters
  // at both ends; empty when no line matched.
  const std::string& Key() const { return key_; }
  // The value of the last "Origin:" line seen, trimmed as the key; nothing when no line matched.
  const std::optional<std::string>& Origin() const { return origin_; }

 private:
  void TakeLine();

  std::string line_;  // the line being read, without its LF
  std::string key_;
  std::optional<std::string> origin_;
  Status status_ = Status::kNeedMore;
};

// The Sec-WebSocket-Accept value for `key`: Base64 of the SHA-1 of the key followed by the fixed
// GUID of RFC 6455 (28 characters).
std::string GenerateSecWebSocketAccept(std::string_view key);

// The whole "101 Switching Protocols" answer carrying `accept`, each line and the final empty
// line ended by CR LF. With `allow_origin` (an origin the handshake accepted, see CheckOrigin)
// the four upgrade lines are followed by "Access-Control-Allow-Origin: " + allow_origin,
// "Vary: Origin" and the Methods, Headers and Credentials lines; without it by nothing.
std::string BuildHandshakeResponse(std::string_view accept, std::string_view allow_origin);

}  // namespace kestrom
