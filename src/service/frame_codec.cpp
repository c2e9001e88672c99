/*
 * Implements the frame decoder as a resumable state machine, plus the frame encoder. Feed() walks
 * each frame through header, extended length, mask key and payload, and keeps the partial header
 * bytes in header_ so that input may be split anywhere. StartFrame(), StartPayload() and
 * EndFrame() move from one frame to the next or into a stop stage. PayloadRoom() and
 * PayloadWritten() are the alternative to Feed() for payload bytes: the caller reads straight into
 * the message. The encoder builds a header and appends the payload, masked only when a key is
 * given.
 */
#include "service/frame_codec.h"

#include <algorithm>
#include <utility>

#include "platform/memory.h"

namespace kestrom {

namespace {

using namespace websocket;

// Payloads from this size on are worth the system call that asks for large pages.
constexpr size_t kLargePagesFromBytes = 4u << 20;

// Most significant byte first: bytes {0x01, 0x2C} give 300; count is 2 or 8 here, so the value
// fits.
uint64_t BigEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// XORs the `size` bytes at `data` with `key`, the first byte being byte `offset` of the payload:
// masks a payload, and unmasks a masked one, in place.
void MaskInPlace(char* data, size_t size, const std::array<uint8_t, 4>& key, uint64_t offset) {
  // The key rotated so that rotated[0] applies to the first byte; then whole words at a time.
  uint8_t rotated[8];
  // Because 8 is a multiple of 4, the rotated key repeats itself, and each whole word lines up
  // with the payload's key phase; with offset 5, rotated[0] is key[1].
  for (size_t i = 0; i < 8; ++i) rotated[i] = key[(offset + i) % 4];
  uint64_t word_key;
  // Byte copies into and out of the word keep memory byte k paired with rotated[k] whatever the
  // machine's byte order.
  std::copy_n(rotated, 8, reinterpret_cast<uint8_t*>(&word_key));
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::copy_n(data + i, 8, reinterpret_cast<char*>(&word));
    word ^= word_key;
    std::copy_n(reinterpret_cast<const char*>(&word), 8, data + i);
  }
  // The tail keeps the same phase: i%8 equals the index within the word, so rotated[i%8] is
  // key[(offset+i)%4].
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ rotated[i % 8]);
}

// Appends `bytes`, masked with `key` from payload byte `offset` on (see MaskInPlace).
void AppendMasked(std::string& out, std::string_view bytes, const std::array<uint8_t, 4>& key,
                  uint64_t offset) {
  // Only the appended bytes are masked; the index survives a reallocation by append, a pointer
  // would not.
  const size_t start = out.size();
  out.append(bytes);
  MaskInPlace(out.data() + start, bytes.size(), key, offset);
}

}  // namespace

// `used` counts input bytes taken across stages; each `break` goes round to the next stage until
// the input runs out or a status other than kNeedMore is reached.
FrameDecoder::Step FrameDecoder::Feed(std::string_view bytes) {
  size_t used = 0;
  while (true) {
    switch (stage_) {
      case Stage::kHeader:
        if (!FillHeader(bytes, used, 2)) return {Status::kNeedMore, used};
        StartFrame();
        // A close frame stops the decoder after its first two bytes; its length and payload stay
        // unread.
        if (opcode_ == kOpClose) return {Stop(Status::kClose), used};
        // The two escape values of the 7-bit length mean the real length follows in 2 or 8 bytes.
        if (length7_ == kLength16 || length7_ == kLength64) {
          stage_ = Stage::kExtendedLength;
        } else {
          frame_length_ = length7_;
          stage_ = masked_ ? Stage::kMaskKey : Stage::kPayload;
          if (const Status status = StartPayload(); status != Status::kNeedMore) {
            return {status, used};
          }
        }
        break;
      case Stage::kExtendedLength: {
        const size_t size = length7_ == kLength16 ? 2 : 8;
        if (!FillHeader(bytes, used, size)) return {Status::kNeedMore, used};
        // header_ is reused for each header part, so header_filled_ is reset before the mask key
        // is read into it.
        frame_length_ = BigEndian(header_.data(), size);
        header_filled_ = 0;
        stage_ = masked_ ? Stage::kMaskKey : Stage::kPayload;
        if (const Status status = StartPayload(); status != Status::kNeedMore) {
          return {status, used};
        }
        break;
      }
      case Stage::kMaskKey:
        if (!FillHeader(bytes, used, 4)) return {Status::kNeedMore, used};
        std::copy_n(header_.begin(), 4, mask_key_.begin());
        header_filled_ = 0;
        stage_ = Stage::kPayload;
        if (frame_length_ == 0) {
          if (const Status status = EndFrame(); status != Status::kNeedMore) {
            return {status, used};
          }
        }
        break;
      case Stage::kPayload: {
        const uint64_t missing = frame_length_ - frame_received_;
        // Takes what the frame still announces or what input is left, whichever is smaller: with
        // 10 announced, 4 received and 20 bytes left, it takes 6 and leaves 14 for the next
        // header.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(missing, bytes.size() - used));
        const std::string_view chunk = bytes.substr(used, take);
        // Ping and pong payloads go elsewhere so a control frame between fragments leaves the
        // message untouched.
        std::string& payload = control_ ? control_payload_ : message_.payload;
        if (masked_) {
          // The offset frame_received_ keeps the mask phase across splits: after 3 bytes, the next
          // chunk starts at key[3].
          AppendMasked(payload, chunk, mask_key_, frame_received_);
        } else {
          payload.append(chunk);
        }
        used += take;
        frame_received_ += take;
        if (frame_received_ < frame_length_) return {Status::kNeedMore, used};
        if (const Status status = EndFrame(); status != Status::kNeedMore) {
          return {status, used};
        }
        break;
      }
      // Stop stages return the same status and consume nothing until TakePing(), TakeMessage() or
      // Reset().
      case Stage::kPing:
        return {Status::kPing, used};
      case Stage::kComplete:
        return {Status::kMessage, used};
      case Stage::kStopped:
        return {stopped_status_, used};
    }
  }
}

std::span<char> FrameDecoder::PayloadRoom(size_t most) {
  if (stage_ != Stage::kPayload || control_) return {};
  std::string& payload = message_.payload;
  room_start_ = payload.size();
  // StartPayload() reserved at least the whole frame, so this resize never moves the payload.
  payload.resize(room_start_ +
                 static_cast<size_t>(std::min<uint64_t>(most, frame_length_ - frame_received_)));
  return {payload.data() + room_start_, payload.size() - room_start_};
}

FrameDecoder::Status FrameDecoder::PayloadWritten(size_t count) {
  std::string& payload = message_.payload;
  payload.resize(room_start_ + count);
  // Unmasking uses the phase before frame_received_ advances.
  if (masked_) MaskInPlace(payload.data() + room_start_, count, mask_key_, frame_received_);
  frame_received_ += count;
  if (frame_received_ < frame_length_) return Status::kNeedMore;
  return EndFrame();
}

bool FrameDecoder::FillHeader(std::string_view bytes, size_t& used, size_t wanted) {
  // With wanted 8, 3 filled and 2 input bytes left, it takes 2 and reports false.
  const size_t take = std::min(wanted - header_filled_, bytes.size() - used);
  std::copy_n(bytes.data() + used, take, header_.begin() + header_filled_);
  header_filled_ += take;
  used += take;
  return header_filled_ == wanted;
}

void FrameDecoder::StartFrame() {
  fin_ = (header_[0] & kFinBit) != 0;
  opcode_ = header_[0] & kOpcodeMask;
  masked_ = (header_[1] & kMaskBit) != 0;
  length7_ = header_[1] & kLength7Mask;
  header_filled_ = 0;
  frame_length_ = 0;
  frame_received_ = 0;
  control_ = opcode_ == kOpPing || opcode_ == kOpPong;
  if (opcode_ == kOpClose || control_) return;
  // Only a continuation after the first frame keeps the message; any other data opcode restarts
  // it, dropping an unfinished one.
  if (first_frame_ || opcode_ != kOpContinuation) {
    message_.payload.clear();
    message_.opcode = opcode_;
  }
  first_frame_ = false;
}

// Checks the announced length once it is known; with no mask key to read, an empty payload ends
// the frame at once.
FrameDecoder::Status FrameDecoder::StartPayload() {
  // Limits are checked before admission, so a refused length takes nothing from the shared budget.
  if (frame_length_ > FrameLimit()) return Stop(Status::kFrameTooLong);
  if (!control_) {
    std::string& payload = message_.payload;
    const uint64_t needed = payload.size() + frame_length_;
    // needed counts earlier fragments: with a bound of 100, 60 held and 50 announced, 110 stops
    // the decoder.
    if (needed > max_message_bytes_) return Stop(Status::kMessageTooLarge);
    if (frame_length_ > 0 && admit_ && !admit_(frame_length_)) return Stop(Status::kRefused);
    // Room for the whole frame at once, so the payload is never moved while it grows (a series
    // of fragments grows it by half at least, so it is not moved once per fragment).
    if (needed > payload.capacity()) {
      // Growth is at least half the capacity, capped by the bound: with capacity 1000 and 1200
      // needed, it reserves 1500.
      payload.reserve(static_cast<size_t>(std::min<uint64_t>(
          std::max<uint64_t>(needed, payload.capacity() + payload.capacity() / 2),
          max_message_bytes_)));
      // A large payload is written once, from its start: large pages spare a fault per page.
      if (payload.capacity() >= kLargePagesFromBytes) {
        PreferLargePages(payload.data() + payload.size(), payload.capacity() - payload.size());
      }
    }
  }
  // Only an unmasked empty frame ends here; a masked one waits for its key.
  if (stage_ == Stage::kPayload && frame_length_ == 0) return EndFrame();
  return Status::kNeedMore;
}

FrameDecoder::Status FrameDecoder::Stop(Status status) {
  stage_ = Stage::kStopped;
  stopped_status_ = status;
  return status;
}

uint64_t FrameDecoder::FrameLimit() const { return control_ ? kMaxLength7 : kMaxFramePayload; }

FrameDecoder::Status FrameDecoder::EndFrame() {
  if (control_) {
    if (opcode_ == kOpPing) {
      stage_ = Stage::kPing;
      return Status::kPing;
    }
    // The pong is dropped and decoding goes back to headers, so the message being assembled goes
    // on.
    control_payload_.clear();  // a pong answers nothing the server asked
    stage_ = Stage::kHeader;
    return Status::kNeedMore;
  }
  if (fin_) {
    stage_ = Stage::kComplete;
    return Status::kMessage;
  }
  // A data frame without FIN waits for its continuation.
  stage_ = Stage::kHeader;
  return Status::kNeedMore;
}

std::string FrameDecoder::TakePing() {
  stage_ = Stage::kHeader;
  control_ = false;
  return std::exchange(control_payload_, {});
}

WebSocketMessage FrameDecoder::TakeMessage() {
  // Reset() after the move gives message_ a fresh value and restarts at the first frame.
  WebSocketMessage message = std::move(message_);
  Reset();
  return message;
}

void FrameDecoder::Reset() {
  stage_ = Stage::kHeader;
  header_filled_ = 0;
  first_frame_ = true;
  frame_length_ = 0;
  frame_received_ = 0;
  control_ = false;
  message_ = WebSocketMessage{};
  control_payload_.clear();
}

std::string EncodeFrameHeader(uint8_t opcode, uint64_t length, bool fin,
                              const std::optional<MaskKey>& mask) {
  std::string header;
  header.push_back(static_cast<char>((fin ? kFinBit : 0) | (opcode & kOpcodeMask)));
  const uint8_t mask_bit = mask ? kMaskBit : 0;
  size_t length_bytes = 0;
  if (length <= kMaxLength7) {
    header.push_back(static_cast<char>(mask_bit | length));
  } else if (length <= kMaxLength16) {
    header.push_back(static_cast<char>(mask_bit | kLength16));
    length_bytes = 2;
  } else {
    header.push_back(static_cast<char>(mask_bit | kLength64));
    length_bytes = 8;
  }
  // Counts down from length_bytes − 1, so the most significant byte goes first; length 300 in 2
  // bytes gives 0x01 then 0x2C.
  for (size_t i = length_bytes; i-- > 0;) header.push_back(static_cast<char>(length >> (8 * i)));
  if (mask) header.append(reinterpret_cast<const char*>(mask->data()), mask->size());
  return header;
}

std::string EncodeFrame(uint8_t opcode, std::string_view payload, bool fin,
                        const std::optional<MaskKey>& mask) {
  std::string frame = EncodeFrameHeader(opcode, payload.size(), fin, mask);
  // Reserving first lets the payload append without a reallocation.
  frame.reserve(frame.size() + payload.size());
  if (mask) {
    AppendMasked(frame, payload, *mask, 0);
  } else {
    frame.append(payload);
  }
  return frame;
}

std::string EncodeTextFrame(std::string_view utf8) { return EncodeFrame(kOpText, utf8); }

}  // namespace kestrom
