/*
 * Tests the WebSocket handshake pieces: the Sec-WebSocket-Accept value, the 101 answer text and
 * the incremental request reader. Read drives one fresh HandshakeRequestReader through the pieces
 * of a test::Feeding, adds up the bytes each step consumed, stops at the first status other than
 * kNeedMore and then takes the key and origin. Each request case is run under every split that
 * test::Feedings gives, so no result may depend on where the bytes are cut.
 */
#include "service/handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/feedings.h"

namespace kestrom {
namespace {

using Status = HandshakeRequestReader::Status;

// Starts as kNeedMore with nothing consumed, which is what a feeding with no pieces reports.
struct Outcome {
  Status status = Status::kNeedMore;
  size_t consumed = 0;
  std::string key;
  std::optional<std::string> origin;
};

Outcome Read(const test::Feeding& feeding) {
  HandshakeRequestReader reader;
  Outcome outcome;
  for (std::string_view piece : feeding.pieces) {
    const HandshakeRequestReader::Step step = reader.Feed(piece);
    outcome.status = step.status;
    // The sum, not the last step, is checked against the request size: a step only reports what it
    // took from its own piece.
    outcome.consumed += step.consumed;
    // Later pieces hold frame bytes, so feeding stops once the reader has finished or refused.
    if (step.status != Status::kNeedMore) break;
  }
  // Key and origin are taken even after a refusal or kNeedMore, so every outcome carries them.
  outcome.key = reader.Key();
  outcome.origin = reader.Origin();
  return outcome;
}

TEST(GenerateSecWebSocketAccept, FollowsRfc6455) {
  EXPECT_EQ(GenerateSecWebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(GenerateSecWebSocketAccept("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
  // No key: the digest of the GUID alone.
  EXPECT_EQ(GenerateSecWebSocketAccept(""), "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=");
}

TEST(BuildHandshakeResponse, NamesTheAcceptedOriginAndNeverAWildcard) {
  const std::string upgrade =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  // The given origin is written back as it came, followed by Vary: Origin, so a cache keeps
  // answers for different origins apart.
  EXPECT_EQ(BuildHandshakeResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "https://pdv.example:8080"),
            upgrade +
                "Access-Control-Allow-Origin: https://pdv.example:8080\r\n"
                "Vary: Origin\r\n"
                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                "Access-Control-Allow-Headers: Content-Type\r\n"
                "Access-Control-Allow-Credentials: true\r\n"
                "\r\n");
  // No origin to name: no Access-Control lines at all.
  EXPECT_EQ(BuildHandshakeResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", ""), upgrade + "\r\n");
}

// key "" means no key header was seen; origin nullopt means no Origin header, which differs from
// an Origin header with an empty value.
struct RequestCase {
  const char* name;
  std::string request;
  std::string key;
  std::optional<std::string> origin;
};

TEST(HandshakeRequestReader, TakesTheKeyHowEverTheRequestIsSplit) {
  const std::string browser =
      "GET /ws HTTP/1.1\r\nHost: localhost:8443\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Origin: https://localhost:8080\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // Header names match in any case and only as a whole name, values lose blanks and controls at
  // both ends, and a repeated header keeps its last value.
  const RequestCase cases[] = {
      {"browser request", browser, "dGhlIHNhbXBsZSBub25jZQ==", "https://localhost:8080"},
      {"origin trimmed, its header name in any case, the last one wins",
       "GET / HTTP/1.1\r\norigin:  http://a \r\nORIGIN:\thttps://b \r\n\r\n", "", "https://b"},
      {"an empty origin is still an origin", "GET / HTTP/1.1\r\nOrigin:\r\n\r\n", "", ""},
      {"a longer header name that starts alike is no origin",
       "GET / HTTP/1.1\r\nOrigin-Agent-Cluster: ?1\r\n\r\n", "", std::nullopt},
      {"blanks and controls around the key",
       "GET / HTTP/1.1\r\nSec-WebSocket-Key:    \t abc==  \x01 \r\n\r\n", "abc==", std::nullopt},
      {"lines ended by LF alone", "GET / HTTP/1.1\nSec-WebSocket-Key: abc==\nHost: x\n\n",
       "abc==", std::nullopt},
      {"lower-case header name, as Node sends it",
       "GET / HTTP/1.1\r\nsec-websocket-key: abc==\r\n\r\n", "abc==", std::nullopt},
      {"mixed-case header name", "GET / HTTP/1.1\r\nSEC-WebSocket-KEY:abc==\r\n\r\n",
       "abc==", std::nullopt},
      {"a longer header name that starts alike does not count",
       "GET / HTTP/1.1\r\nSec-WebSocket-Key: abc==\r\nSec-WebSocket-Keys: x\r\n\r\n",
       "abc==", std::nullopt},
      {"no key header", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "", std::nullopt},
      {"plain HTTPS GET", "GET /index.html HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\n\r\n", "",
       std::nullopt},
      {"the last key line wins",
       "GET / HTTP/1.1\r\nSec-WebSocket-Key: first\r\nSec-WebSocket-Key: second\r\n\r\n", "second",
       std::nullopt},
      {"bytes above 0x7F read as '?'", "GET / HTTP/1.1\r\nSec-WebSocket-Key: a\xc3\xa3z\r\n\r\n",
       "a??z", std::nullopt},
      {"empty request", "\r\n", "", std::nullopt},
  };
  for (const RequestCase& c : cases) {
    // Bytes after the empty line belong to the frames that follow and must be left unread.
    const std::string input = c.request + "\x81\x00";
    // The frame bytes appended to the request must survive every split, including a split inside
    // the empty line.
    for (const test::Feeding& feeding : test::Feedings(input)) {
      const Outcome outcome = Read(feeding);
      SCOPED_TRACE(std::string(c.name) + ", " + feeding.name);
      EXPECT_EQ(outcome.status, Status::kDone);
      // Consumed equals the request alone, so the reader stops right after the empty line even
      // when the same piece goes on into the frame bytes.
      EXPECT_EQ(outcome.consumed, c.request.size());
      EXPECT_EQ(outcome.key, c.key);
      EXPECT_EQ(outcome.origin, c.origin);
    }
  }
}

TEST(HandshakeRequestReader, RefusesLinesLongerThan16384Characters) {
  // 16,384 is the longest line taken; the CR LF or LF that ends it is not counted.
  const std::string longest(16384, 'a');
  struct LineCase {
    const char* name;
    std::string request;
    Status status;
  };
  // In the last case no line end ever arrives, yet the reader refuses once the line is too long
  // instead of waiting for more input.
  const LineCase cases[] = {
      {"16,384 characters and CR LF", "GET / HTTP/1.1\r\n" + longest + "\r\n\r\n", Status::kDone},
      {"16,384 characters and LF", longest + "\n\n", Status::kDone},
      {"16,385 characters and CR LF", longest + "b\r\n\r\n", Status::kLineTooLong},
      {"16,385 characters and LF", longest + "b\n\n", Status::kLineTooLong},
      {"16,386 characters and no line end yet", longest + "bc", Status::kLineTooLong},
  };
  for (const LineCase& c : cases) {
    for (const test::Feeding& feeding : test::Feedings(c.request)) {
      SCOPED_TRACE(std::string(c.name) + ", " + feeding.name);
      EXPECT_EQ(Read(feeding).status, c.status);
    }
  }
}

}  // namespace
}  // namespace kestrom
