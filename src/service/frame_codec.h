// The WebSocket frame codec, free of I/O: a decoder that assembles one message from the frames a
// client sends, and the frame encoder, for the server's unmasked text frames and for the masked
// frames a client sends (the terminal client and the tests). Layout in websocket_wire.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/websocket_wire.h"

namespace kestrom {

// One whole message as the decoder assembled it: the opcode of its first frame and its payload,
// unmasked, not yet converted to text (see message_text.h).
struct WebSocketMessage {
  uint8_t opcode = websocket::kOpText;
  std::string payload;
};

// Assembles one message (one frame, or a series of frames up to the one with FIN) from bytes fed
// in any split. Treatment of opcodes: close ends the message at once (the rest of the close frame
// is not read); ping and pong are control frames (RFC 6455 section 5.5), which may come between
// the frames of a message without disturbing it: a ping is given on its own (kPing) for the
// caller to answer, a pong is read and dropped; every other opcode but continuation starts a new
// message, dropping the bytes of an unfinished one; continuation adds to the message. A frame is
// always read to its announced end. Used by one thread at a time.
class FrameDecoder {
 public:
  enum class Status {
    kNeedMore,         // every byte given was used; the message is not complete
    kMessage,          // a message is complete: TakeMessage()
    kClose,            // a close frame started; its first two bytes were used
    kPing,             // a ping frame is complete: TakePing()
    kFrameTooLong,     // a frame announced more than FrameLimit() bytes: FrameLength()
    kMessageTooLarge,  // the message would exceed the decoder's bound: FrameLength()
    kRefused,          // the admission refused the bytes a frame announced: FrameLength()
  };
  struct Step {
    Status status;
    size_t consumed;  // bytes of the input used; the rest belongs to what follows
  };

  // Asked, before a data frame's payload is received, for the bytes that frame adds to the
  // message (a bound shared with other decoders); false refuses them: kRefused.
  using Admission = std::function<bool(uint64_t bytes)>;

  // `max_message_bytes` bounds the payload of one message, over all its frames. `admit` may be
  // empty (every frame within the bounds is admitted).
  explicit FrameDecoder(uint64_t max_message_bytes = websocket::kMaxFramePayload,
                        Admission admit = {})
      : max_message_bytes_(max_message_bytes), admit_(std::move(admit)) {}

  // Takes the next bytes. Stops right after the byte that completes a message or reveals a close
  // frame or an excess; after anything but kNeedMore it uses nothing more until TakeMessage() or
  // Reset().
  Step Feed(std::string_view bytes);

  // Reading straight into the message: while the decoder is inside a data frame's payload (and
  // has been given every byte read so far), makes room at the end of the message for up to
  // `most` more bytes of that frame (at most what it still announces) and returns it; anywhere
  // else, an empty span. Write the bytes that follow at the room's start and hand their count to
  // PayloadWritten() before anything else is called.
  std::span<char> PayloadRoom(size_t most);
  // Takes `count` (at most the room's size) bytes written at the start of PayloadRoom()'s room,
  // drops the rest of the room and unmasks them in place. Gives what Feed would have given for
  // those bytes: kNeedMore, kMessage or (at a frame's end) nothing else.
  Status PayloadWritten(size_t count);

  // The length announced by the frame that gave kFrameTooLong or kMessageTooLarge.
  uint64_t FrameLength() const { return frame_length_; }
  // The largest length that frame could announce: 125 bytes for a ping or pong, kMaxFramePayload
  // for the others.
  uint64_t FrameLimit() const;

  // The payload of the ping that gave kPing, unmasked; the message being assembled, if any, goes
  // on with the next frame.
  std::string TakePing();

  // The complete message (after kMessage); the decoder starts over for the next one. The payload
  // was unmasked where it was received: the bytes fed are copied once, into it, and its room is
  // taken once per frame for the length the frame announced.
  WebSocketMessage TakeMessage();

  // Forgets everything taken so far.
  void Reset();

 private:
  enum class Stage { kHeader, kExtendedLength, kMaskKey, kPayload, kPing, kComplete, kStopped };

  // Fills header_ up to `wanted` bytes from `bytes` starting at `used`; true when full.
  bool FillHeader(std::string_view bytes, size_t& used, size_t wanted);
  void StartFrame();
  Status StartPayload();
  Status EndFrame();
  Status Stop(Status status);

  const uint64_t max_message_bytes_;
  const Admission admit_;

  Stage stage_ = Stage::kHeader;
  Status stopped_status_ = Status::kNeedMore;  // what gave Stage::kStopped
  std::array<uint8_t, 8> header_{};            // bytes of the part of the header being read
  size_t header_filled_ = 0;
  bool first_frame_ = true;

  // The frame being read.
  bool fin_ = false;
  uint8_t opcode_ = 0;
  bool masked_ = false;
  bool control_ = false;  // a ping or a pong: its payload goes to control_payload_
  uint8_t length7_ = 0;
  std::array<uint8_t, 4> mask_key_{};
  uint64_t frame_length_ = 0;
  uint64_t frame_received_ = 0;
  size_t room_start_ = 0;  // where PayloadRoom()'s room starts in the message

  // The message being assembled, and the payload of the ping or pong being read.
  WebSocketMessage message_;
  std::string control_payload_;
};

// The masking key of a client's frame (RFC 6455 section 5.3).
using MaskKey = std::array<uint8_t, 4>;

// The header of one frame: FIN when `fin`, `opcode`, the payload length `length` in its shortest
// form (2, 4 or 10 bytes), then, when `mask` is given, the MASK bit and the key. Nothing of the
// payload.
std::string EncodeFrameHeader(uint8_t opcode, uint64_t length, bool fin,
                              const std::optional<MaskKey>& mask);

// One frame: its header (as above) followed by `payload`, masked with `mask` when it is given (as
// a client sends it), else as it is.
std::string EncodeFrame(uint8_t opcode, std::string_view payload, bool fin = true,
                        const std::optional<MaskKey>& mask = std::nullopt);

// The server's outgoing frame: FIN + text, unmasked, the length in the shortest form, followed by
// `utf8`.
std::string EncodeTextFrame(std::string_view utf8);

}  // namespace kestrom
