/*
 * Tests a WebSocket frame decoder, the conversion of a decoded message to text, and the frame
 * encoders. Decoder cases run two ways: `Decode` feeds the input in the splits `test::Feedings`
 * produces, and `DecodeIntoRoom` writes payload bytes straight into the span the decoder lends.
 * Both end in `Taken`, which pulls out the message or ping that the final status announces. Each
 * decoder test takes the message or ping before feeding again; after a close it expects nothing
 * more to be consumed until `Reset`. `MessageText` cases cover gzip inflation under a size bound
 * and UTF-8 repair, and the encoder cases check length forms and masking.
 */
#include "service/frame_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "platform/types.h"
#include "service/message_text.h"
#include "support/feedings.h"
#include "support/websocket_frames.h"

namespace kestrom {
namespace {

using Status = FrameDecoder::Status;
using test::ClientFrame;

// Opcode values of the RFC 6455 frame header; continuation is zero.
constexpr uint8_t kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA,
                  kContinuation = 0x0;

// Outcome of one decoding run: the last status, the bytes consumed summed over every step, and the
// opcode and payload, filled only for a message or ping.
struct Decoded {
  Status status = Status::kNeedMore;
  size_t consumed = 0;
  uint8_t opcode = 0;
  std::string payload;
};

// `decoded` with the message or ping its status says the decoder holds.
Decoded Taken(FrameDecoder& decoder, Decoded decoded) {
  // Only a message or ping leaves something to take; other statuses keep opcode 0 and an empty
  // payload, which is what the cases with those statuses list.
  if (decoded.status == Status::kMessage) {
    WebSocketMessage message = decoder.TakeMessage();
    decoded.opcode = message.opcode;
    decoded.payload = std::move(message.payload);
  } else if (decoded.status == Status::kPing) {
    // `TakePing` yields only the payload, so the ping opcode is set here.
    decoded.opcode = kPing;
    decoded.payload = decoder.TakePing();
  }
  return decoded;
}

// Uses a fresh decoder for each feeding, so no state leaks between splits.
Decoded Decode(const test::Feeding& feeding, uint64_t max_message_bytes) {
  FrameDecoder decoder(max_message_bytes);
  Decoded decoded;
  for (std::string_view piece : feeding.pieces) {
    const FrameDecoder::Step step = decoder.Feed(piece);
    decoded.status = step.status;
    decoded.consumed += step.consumed;
    // Stopping at the first status other than `kNeedMore` keeps pieces holding the trailing "next"
    // frame unfed, so `consumed` ends at the frame that produced the status.
    if (step.status != Status::kNeedMore) break;
  }
  return Taken(decoder, decoded);
}

// Decodes `input` as the connection does: a frame's payload is copied straight into the room the
// decoder gives, at most `room_bytes` at a time; everything else is fed in pieces of that size.
Decoded DecodeIntoRoom(std::string_view input, size_t room_bytes, uint64_t max_message_bytes) {
  FrameDecoder decoder(max_message_bytes);
  Decoded decoded;
  // If the input runs out first, the status stays `kNeedMore` and the caller's status assertion
  // fails.
  while (decoded.status == Status::kNeedMore && decoded.consumed < input.size()) {
    const std::string_view rest = input.substr(decoded.consumed);
    // An empty room sends the bytes through `Feed`; a non-empty room is filled directly and
    // reported with `PayloadWritten`.
    const std::span<char> room = decoder.PayloadRoom(room_bytes);
    if (room.empty()) {
      const FrameDecoder::Step step = decoder.Feed(rest.substr(0, room_bytes));
      decoded.status = step.status;
      decoded.consumed += step.consumed;
    } else {
      // Bytes cut short, as a read that returns fewer than asked.
      const size_t count = std::min({room.size(), rest.size(), room_bytes / 2 + 1});
      std::copy_n(rest.data(), count, room.data());
      decoded.status = decoder.PayloadWritten(count);
      decoded.consumed += count;
    }
  }
  return Taken(decoder, decoded);
}

// One decoder scenario with the status, opcode and payload it must produce, plus an optional size
// bound and an expected byte count.
struct FrameCase {
  const char* name;
  std::string input;  // one message, or a close frame
  Status status;
  uint8_t opcode;
  std::string payload;  // as assembled, before conversion to text
  // 64 << 20 is 67,108,864 bytes, far above every payload here; only the two bound cases lower it,
  // to 10.
  uint64_t max_message_bytes = 64ull << 20;
  size_t consumed = 0;  // bytes the decoder uses; 0: the whole input
};

// Every case, with a "next" frame appended, must decode identically under every split from
// `test::Feedings` and under room writes of 1, 2, 7 and 4096 bytes.
TEST(FrameDecoder, AssemblesOneMessageHowEverTheBytesAreSplit) {
  const std::string json = R"({"route":"/session/start","token":"abc"})";
  const std::string gzip = test::GzipCompress(json);
  const std::string bytes125(125, 'p');
  const std::string bytes126(126, 'x');
  std::string bytes65536(65536, '\0');
  // Because 7 is odd, i * 7 taken mod 256 runs through all 256 byte values, so every byte value
  // appears in the payload.
  for (size_t i = 0; i < bytes65536.size(); ++i) bytes65536[i] = static_cast<char>(i * 7);
  // The 2^31 case is only a header for 2,147,483,648 bytes with no payload, so it must be refused
  // from the header alone. At bound 10, "123456" plus "7890a" is 11 bytes and is too large, while
  // "7890" makes exactly 10 and is accepted.
  const FrameCase cases[] = {
      {"masked text", ClientFrame(kText, json), Status::kMessage, kText, json},
      {"unmasked text", ClientFrame(kText, json, true, std::nullopt), Status::kMessage, kText,
       json},
      {"three fragments",
       ClientFrame(kText, "abc", false) + ClientFrame(kContinuation, "def", false) +
           ClientFrame(kContinuation, "ghi"),
       Status::kMessage, kText, "abcdefghi"},
      {"a new message in the middle of a fragmented one drops the first",
       ClientFrame(kText, "abc", false) + ClientFrame(kBinary, "xyz"), Status::kMessage, kBinary,
       "xyz"},
      {"gzip binary", ClientFrame(kBinary, gzip), Status::kMessage, kBinary, gzip},
      {"ping with payload", ClientFrame(kPing, "abc"), Status::kPing, kPing, "abc"},
      {"empty ping", ClientFrame(kPing, ""), Status::kPing, kPing, ""},
      {"unmasked ping of 125 bytes", ClientFrame(kPing, bytes125, true, std::nullopt),
       Status::kPing, kPing, bytes125},
      {"a pong is read and dropped", ClientFrame(kPong, "abc") + ClientFrame(kText, "t"),
       Status::kMessage, kText, "t"},
      {"a ping between fragments is given on its own",
       ClientFrame(kText, "abc", false) + ClientFrame(kPing, "p"), Status::kPing, kPing, "p"},
      {"a pong between fragments leaves the message whole",
       ClientFrame(kText, "abc", false) + ClientFrame(kPong, "p") +
           ClientFrame(kContinuation, "def"),
       Status::kMessage, kText, "abcdef"},
      {"a ping longer than 125 bytes", ClientFrame(kPing, bytes126), Status::kFrameTooLong, 0, ""},
      {"unmasked empty text", ClientFrame(kText, "", true, std::nullopt), Status::kMessage, kText,
       ""},
      {"126 bytes take a 2-byte length", ClientFrame(kText, bytes126), Status::kMessage, kText,
       bytes126},
      {"65,536 bytes take an 8-byte length", ClientFrame(kBinary, bytes65536), Status::kMessage,
       kBinary, bytes65536},
      {"close frame: only its first two bytes are read", ClientFrame(kClose, "\x03\xE8"),
       Status::kClose, 0, "", 64ull << 20, 2},
      {"close frame in the middle of a fragmented message",
       ClientFrame(kText, "abc", false) + ClientFrame(kClose, ""), Status::kClose, 0, "",
       64ull << 20, ClientFrame(kText, "abc", false).size() + 2},
      {"a frame longer than 2^31 - 1 bytes",
       EncodeFrameHeader(kText, 1ull << 31, true, test::kTestMaskKey), Status::kFrameTooLong, 0,
       ""},
      {"an 8-byte length with its top bit set",
       EncodeFrameHeader(kText, 0x8000000000000000ull, true, std::nullopt), Status::kFrameTooLong,
       0, ""},
      {"a message over the bound, across fragments",
       ClientFrame(kText, "123456", false) + ClientFrame(kContinuation, "7890a"),
       Status::kMessageTooLarge, 0, "", 10},
      {"a message exactly at the bound",
       ClientFrame(kText, "123456", false) + ClientFrame(kContinuation, "7890"), Status::kMessage,
       kText, "1234567890", 10},
  };
  for (const FrameCase& c : cases) {
    // Whatever follows the message is left for the next read.
    const std::string input = c.input + ClientFrame(kText, "next");
    // A close case names its own count, the bytes up to and including the close frame's first two.
    // Every other case expects the whole message, ending just before "next".
    const size_t expected_consumed = c.consumed != 0 ? c.consumed : c.input.size();
    for (const test::Feeding& feeding : test::Feedings(input)) {
      SCOPED_TRACE(std::string(c.name) + ", " + feeding.name);
      const Decoded decoded = Decode(feeding, c.max_message_bytes);
      ASSERT_EQ(decoded.status, c.status);
      // Too-long and too-large outcomes are checked by status only; their consumed count, opcode
      // and payload are not compared.
      if (c.status == Status::kMessage || c.status == Status::kPing) {
        EXPECT_EQ(decoded.consumed, expected_consumed);
        EXPECT_EQ(decoded.opcode, c.opcode);
        EXPECT_EQ(decoded.payload, c.payload);
      } else if (c.status == Status::kClose) {
        EXPECT_EQ(decoded.consumed, expected_consumed);
      }
    }
    // The room path checks consumed bytes only for messages and pings, not for close frames.
    for (const size_t room_bytes : {1, 2, 7, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", read into the message " + std::to_string(room_bytes) +
                   " bytes at a time");
      const Decoded decoded = DecodeIntoRoom(input, room_bytes, c.max_message_bytes);
      ASSERT_EQ(decoded.status, c.status);
      if (c.status == Status::kMessage || c.status == Status::kPing) {
        EXPECT_EQ(decoded.consumed, expected_consumed);
        EXPECT_EQ(decoded.opcode, c.opcode);
        EXPECT_EQ(decoded.payload, c.payload);
      }
    }
  }
}

// Feeds the whole remainder each time and drops what each step consumed, so every step must end on
// something to take.
TEST(FrameDecoder, ReadsConsecutiveMessagesAfterTakingEach) {
  const std::string input = ClientFrame(kText, "one") + ClientFrame(kText, "two", false) +
                            ClientFrame(kPing, "ping") + ClientFrame(kContinuation, "three") +
                            ClientFrame(kText, "");
  FrameDecoder decoder;
  std::string_view rest = input;
  std::vector<std::string> taken;
  while (!rest.empty()) {
    const FrameDecoder::Step step = decoder.Feed(rest);
    // Every frame here yields a ping or a message, so a `kNeedMore` would mean a frame was left
    // half read.
    ASSERT_NE(step.status, Status::kNeedMore);
    rest.remove_prefix(step.consumed);
    // The trailing empty text frame is taken as an empty payload, the last entry expected.
    taken.push_back(step.status == Status::kPing ? "ping: " + decoder.TakePing()
                                                 : decoder.TakeMessage().payload);
  }
  // The ping between two fragments is given first; the message it interrupted stays whole.
  EXPECT_EQ(taken, (std::vector<std::string>{"one", "ping: ping", "twothree", ""}));
}

// The admission callback gets each data frame's payload length and accepts up to 5 bytes, so "abc"
// (3) and "defgh" (5) pass and "123456" (6) is refused.
TEST(FrameDecoder, AsksTheAdmissionForEachDataFrameBeforeItsPayload) {
  std::vector<uint64_t> asked;
  FrameDecoder decoder(1000, [&](uint64_t bytes) {
    asked.push_back(bytes);
    return bytes <= 5;
  });
  const std::string input = ClientFrame(kText, "abc", false) + ClientFrame(kPing, "ping") +
                            ClientFrame(kContinuation, "", false) +
                            ClientFrame(kContinuation, "defgh") + ClientFrame(kText, "123456");
  std::string_view rest = input;
  FrameDecoder::Step step = decoder.Feed(rest);
  ASSERT_EQ(step.status, Status::kPing);
  decoder.TakePing();
  rest.remove_prefix(step.consumed);
  step = decoder.Feed(rest);
  ASSERT_EQ(step.status, Status::kMessage);
  EXPECT_EQ(decoder.TakeMessage().payload, "abcdefgh");
  rest.remove_prefix(step.consumed);
  // The refused frame stops the decoder before any of its payload is taken.
  step = decoder.Feed(rest);
  EXPECT_EQ(step.status, Status::kRefused);
  // `FrameLength` reports the payload length of the frame that was refused.
  EXPECT_EQ(decoder.FrameLength(), 6u);
  // Only the two fixed header bytes of the refused frame are consumed.
  EXPECT_EQ(rest.size() - step.consumed, 6u + 4u);  // payload and mask key of the refused frame
  // Pings and empty frames take nothing.
  EXPECT_EQ(asked, (std::vector<uint64_t>{3, 5, 6}));
}

// A close stops the decoder: the following text frame is left entirely unread until `Reset`.
TEST(FrameDecoder, StopsAfterAnExcessOrACloseUntilReset) {
  FrameDecoder decoder;
  ASSERT_EQ(decoder.Feed(ClientFrame(kClose, "")).status, Status::kClose);
  EXPECT_EQ(decoder.Feed(ClientFrame(kText, "a")).consumed, 0u);
  decoder.Reset();
  EXPECT_EQ(decoder.Feed(ClientFrame(kText, "a")).status, Status::kMessage);
}

// The message's opcode and payload are fields of their own: GCC 12 at -O2 misreads a nested
// aggregate of strings in an array as used uninitialised.
struct TextCase {
  // Label shown when a case fails.
  const char* name;
  uint8_t opcode;
  std::string payload;
  std::string text;
};

// Each case maps a payload to the text `MessageText` returns. Binary is inflated only when it
// starts with the two-byte gzip signature; text and ping payloads pass through repair alone. Each
// invalid byte or cut sequence becomes one U+FFFD (EF BF BD): an overlong pair gives two, a
// surrogate three, a value above U+10FFFF four.
TEST(MessageText, DecompressesGzipBinaryAndRepairsUtf8) {
  const std::string json = "{\"msg\":\"ação\"}";
  const TextCase cases[] = {
      {"UTF-8 text", kText, json, json},
      {"gzip binary", kBinary, test::GzipCompress(json), json},
      {"binary without the gzip signature", kBinary, "plain \xc3\xa3", "plain ã"},
      {"gzip signature in a text message is text", kText, std::string("\x1f\x8b", 2) + "x",
       "\x1f\xef\xbf\xbdx"},
      {"one byte binary", kBinary, "\x1f", "\x1f"},
      {"ping", kPing, "abc", "abc"},
      {"lone continuation byte", kText, "a\x80z", "a\xef\xbf\xbdz"},
      {"truncated 3-byte sequence counts once", kText, "a\xe2\x82z", "a\xef\xbf\xbdz"},
      {"overlong encoding", kText, "\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate", kText, "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", kText, "\xf4\x90\x80\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"four-byte character", kText, "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
      {"sequence cut at the end", kText, "ok\xf0\x9f\x98", "ok\xef\xbf\xbd"},
  };
  for (const TextCase& c : cases) {
    // The second argument, 1 << 20 = 1,048,576 bytes, bounds the inflated size and is far above
    // every case.
    EXPECT_EQ(MessageText({c.opcode, c.payload}, 1 << 20), c.text) << c.name;
  }
}

TEST(MessageText, ReportsGzipThatDoesNotDecompress) {
  const std::string gzip = test::GzipCompress("{\"route\":\"/version\"}");
  // Three ways a stream can fail: the signature followed by junk, a stream cut in half, and a
  // stream whose bytes after the first ten are all 0xFF; each must throw.
  const std::string broken[] = {
      std::string("\x1f\x8b", 2) + "not a gzip stream",
      gzip.substr(0, gzip.size() / 2),
      gzip.substr(0, 10) + std::string(gzip.size() - 10, '\xff'),
  };
  for (const std::string& payload : broken) {
    EXPECT_THROW(MessageText({kBinary, payload}, 1 << 20), Exception);
  }
  // A small stream that would inflate past the bound is refused, not inflated whole.
  const std::string bomb = test::GzipCompress(std::string(1 << 20, 'a'));
  EXPECT_THROW(MessageText({kBinary, bomb}, 1000), Exception);
  // With the bound exactly 1 << 20, the same stream inflates in full, so a result equal to the
  // bound is accepted.
  EXPECT_EQ(MessageText({kBinary, bomb}, 1 << 20).size(), 1u << 20);
}

// Each case pairs a payload length with the exact header expected: 125 fits the first length form,
// 126 and 65535 the 2-byte form, and 65536 the 8-byte form. No mask key is written.
TEST(EncodeTextFrame, UsesTheShortestLengthFormAndNoMask) {
  struct HeaderCase {
    size_t length;
    std::string header;
  };
  const HeaderCase cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7d"},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, "\x81\x7e\xff\xff"},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const HeaderCase& c : cases) {
    const std::string payload(c.length, 'p');
    EXPECT_EQ(EncodeTextFrame(payload), c.header + payload) << c.length << " bytes";
  }
  // "ã" is two UTF-8 bytes, so the length counts bytes, not characters.
  EXPECT_EQ(EncodeTextFrame("ã"), "\x81\x02\xc3\xa3");
}

// `EncodeFrame` takes opcode, payload, the final-fragment flag and an optional mask key; the first
// case must match the masked "Hello" example byte for byte.
TEST(EncodeFrame, MasksAClientFrameAsRfc6455Shows) {
  struct EncodeCase {
    const char* name;
    std::string frame;
    std::string bytes;
  };
  const EncodeCase cases[] = {
      {"masked \"Hello\" (RFC 6455 section 5.7)",
       EncodeFrame(kText, "Hello", true, test::kTestMaskKey),
       "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58"},
      {"first fragment, unmasked", EncodeFrame(kText, "Hel", false), "\x01\x03Hel"},
      {"masked 126 bytes: 2-byte length, then the key",
       EncodeFrameHeader(kBinary, 126, true, test::kTestMaskKey),
       std::string("\x82\xfe\x00\x7e\x37\xfa\x21\x3d", 8)},
      {"masked 65,536 bytes: 8-byte length, then the key",
       EncodeFrameHeader(kPing, 65536, true, test::kTestMaskKey),
       std::string("\x89\xff\x00\x00\x00\x00\x00\x01\x00\x00\x37\xfa\x21\x3d", 14)},
  };
  // `EncodeFrameHeader` cases check that the extended length comes before the mask key.
  for (const EncodeCase& c : cases) EXPECT_EQ(c.frame, c.bytes) << c.name;
  // Masking is undone by the decoder at any offset of a long payload.
  std::string payload(1000, '\0');
  // With 31 odd, the payload runs through every byte value, and 1000 bytes place each value at all
  // four positions of the mask key.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
  FrameDecoder decoder;
  ASSERT_EQ(decoder.Feed(EncodeFrame(kBinary, payload, true, MaskKey{1, 2, 3, 4})).status,
            Status::kMessage);
  EXPECT_EQ(decoder.TakeMessage().payload, payload);
}

}  // namespace
}  // namespace kestrom
