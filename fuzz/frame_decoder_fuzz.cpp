// Feeds the WebSocket frame decoder a client's bytes, whole and in small pieces: the decoder
// must not fail on any bytes, must keep to its message bound, and the way the bytes arrive must
// not change the messages it assembles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/frame_codec.h"
#include "split_input.h"

namespace {

using kestrom::FrameDecoder;

// Small, so the fuzzer reaches the bound with short inputs.
constexpr uint64_t kMaxMessageBytes = 4096;

struct Outcome {
  std::vector<std::pair<uint8_t, std::string>> messages;        // opcode and payload of each
  FrameDecoder::Status last = FrameDecoder::Status::kNeedMore;  // what ended the reading
  size_t consumed = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Decode(const std::vector<std::string_view>& pieces) {
  FrameDecoder decoder(kMaxMessageBytes);
  Outcome outcome;
  for (std::string_view piece : pieces) {
    while (true) {
      const FrameDecoder::Step step = decoder.Feed(piece);
      if (step.consumed > piece.size()) kestrom::fuzz::Fail("consumed more than given");
      outcome.consumed += step.consumed;
      piece.remove_prefix(step.consumed);
      outcome.last = step.status;
      if (step.status == FrameDecoder::Status::kNeedMore) {
        if (!piece.empty()) kestrom::fuzz::Fail("kNeedMore left bytes unused");
        break;
      }
      if (step.status != FrameDecoder::Status::kMessage) return outcome;
      kestrom::WebSocketMessage message = decoder.TakeMessage();
      if (message.payload.size() > kMaxMessageBytes) {
        kestrom::fuzz::Fail("a message passed the decoder's bound");
      }
      outcome.messages.emplace_back(message.opcode, std::move(message.payload));
    }
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrom::fuzz::SameWholeAndSplit(data, size, Decode, "the frames decoded differently when split");
  return 0;
}
