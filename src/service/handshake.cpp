/*
 * Parses the client's WebSocket upgrade request and builds the server's answer. Feed scans
 * incoming bytes one at a time into line_ and hands each LF-ended line to TakeLine. TakeLine drops
 * a trailing CR, enforces the line limit, captures the Key and Origin values, and flags the empty
 * line that ends the request. Once Feed reports kDone, Key() goes to GenerateSecWebSocketAccept,
 * and its result goes with an accepted origin into BuildHandshakeResponse.
 */
#include "service/handshake.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "platform/text.h"
#include "service/websocket_wire.h"

namespace kestrom {

namespace {

// HTTP header names are compared without regard to ASCII case (RFC 9110 section 5.1).
bool StartsWithHeaderName(std::string_view line, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The size test keeps std::equal from reading past the end of a shorter line; only the name
  // prefix is compared, and the value follows it.
  return line.size() >= name.size() &&
         std::equal(name.begin(), name.end(), line.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

HandshakeRequestReader::Step HandshakeRequestReader::Feed(std::string_view bytes) {
  size_t used = 0;
  // Stops at the first status change, so bytes after the request's empty line stay unconsumed:
  // feeding "A\r\n\r\nXY" ends with kDone and used = 5, leaving "XY" to the caller.
  while (status_ == Status::kNeedMore && used < bytes.size()) {
    const char c = bytes[used++];
    if (c == '\n') {
      TakeLine();
      continue;
    }
    // One extra character is allowed for the CR that may end the line.
    if (line_.size() > websocket::kMaxHandshakeLine) {
      status_ = Status::kLineTooLong;
      break;
    }
    line_.push_back(static_cast<unsigned char>(c) > 0x7F ? '?' : c);
  }
  return {status_, used};
}

void HandshakeRequestReader::TakeLine() {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // Checked after the CR is removed, so a line of exactly the limit plus CR passes, while one
  // character more without a CR fails here.
  if (line_.size() > websocket::kMaxHandshakeLine) {
    status_ = Status::kLineTooLong;
  } else if (line_.empty()) {
    status_ = Status::kDone;
  } else if (StartsWithHeaderName(line_, websocket::kKeyHeaderPrefix)) {
    // A repeated header overwrites the earlier value, so the last one wins.
    key_ = Trim(std::string_view(line_).substr(websocket::kKeyHeaderPrefix.size()));
  } else if (StartsWithHeaderName(line_, websocket::kOriginHeaderPrefix)) {
    origin_ = Trim(std::string_view(line_).substr(websocket::kOriginHeaderPrefix.size()));
  }
  line_.clear();
}

std::string GenerateSecWebSocketAccept(std::string_view key) {
  std::string text(key);
  text.append(websocket::kAcceptGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // 4 * ceil(20 / 3) = 28 characters and the terminating NUL EVP_EncodeBlock writes.
  char base64[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64), digest, SHA_DIGEST_LENGTH);
  return std::string(base64, length);
}

std::string BuildHandshakeResponse(std::string_view accept, std::string_view allow_origin) {
  std::string response;
  for (std::string_view line : {websocket::kResponseStatusLine, websocket::kResponseUpgrade,
                                websocket::kResponseConnection}) {
    response.append(line).append(websocket::kCrLf);
  }
  response.append(websocket::kAcceptPrefix).append(accept).append(websocket::kCrLf);
  if (!allow_origin.empty()) {
    response.append(websocket::kAllowOriginPrefix).append(allow_origin).append(websocket::kCrLf);
    for (std::string_view line :
         {websocket::kResponseVaryOrigin, websocket::kResponseAllowMethods,
          websocket::kResponseAllowHeaders, websocket::kResponseAllowCredentials}) {
      response.append(line).append(websocket::kCrLf);
    }
  }
  // The bare CR LF closes the header block; without it the client keeps waiting for more headers.
  response.append(websocket::kCrLf);
  return response;
}

}  // namespace kestrom
