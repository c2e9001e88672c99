// Throughput of the WebSocket frame decoder (with the conversion to text) and of the encoder, for
// small JSON messages as the point-of-sale client exchanges them and for a 16 MiB message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "service/frame_codec.h"
#include "service/message_text.h"
#include "service/websocket_wire.h"

namespace kestrom {
namespace {

constexpr size_t k16MiB = 16u << 20;

const std::string& SmallJson() {
  static const std::string json =
      R"({"route":"/transaction","type":"transaction","session_uuid":)"
      R"("5f0c6a1e-2b7d-4c1a-9f3e-8d2b6a4c1e7f","operation":"3","amount":"125,90",)"
      R"("installments":"1","response":"ação confirmada"})";
  return json;
}

std::string LargeText() {
  std::string text(k16MiB, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(' ' + i % 95);
  return text;
}

// A masked text frame, as a browser sends it.
std::string MaskedFrame(std::string_view payload) {
  return EncodeFrame(websocket::kOpText, payload, true, MaskKey{0x37, 0xFA, 0x21, 0x3D});
}

// Feeds `frame` in chunks of at most `chunk` bytes, as the connection reads it, and converts the
// message to text.
void DecodeFrames(benchmark::State& state, const std::string& frame, size_t chunk) {
  FrameDecoder decoder;
  for (auto _ : state) {
    std::string_view rest = frame;
    FrameDecoder::Step step{FrameDecoder::Status::kNeedMore, 0};
    while (step.status == FrameDecoder::Status::kNeedMore) {
      step = decoder.Feed(rest.substr(0, chunk));
      rest.remove_prefix(step.consumed);
    }
    std::string text = MessageText(decoder.TakeMessage(), k16MiB);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.SetItemsProcessed(state.iterations());
}

// As DecodeFrames, but the payload is copied straight into the room the decoder gives, as the
// connection reads a large frame (at most `room_bytes` at a time).
void DecodeIntoRoom(benchmark::State& state, const std::string& frame, size_t room_bytes) {
  FrameDecoder decoder;
  for (auto _ : state) {
    std::string_view rest = frame;
    FrameDecoder::Status status = FrameDecoder::Status::kNeedMore;
    while (status == FrameDecoder::Status::kNeedMore) {
      const std::span<char> room = decoder.PayloadRoom(room_bytes);
      if (room.empty()) {
        const FrameDecoder::Step step = decoder.Feed(rest.substr(0, websocket::kReadChunkBytes));
        status = step.status;
        rest.remove_prefix(step.consumed);
      } else {
        const size_t count = std::min(room.size(), rest.size());
        std::copy_n(rest.data(), count, room.data());
        status = decoder.PayloadWritten(count);
        rest.remove_prefix(count);
      }
    }
    std::string text = MessageText(decoder.TakeMessage(), k16MiB);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeSmallJson(benchmark::State& state) {
  DecodeFrames(state, MaskedFrame(SmallJson()), websocket::kReadChunkBytes);
}
BENCHMARK(BM_DecodeSmallJson);

void BM_Decode16MiB(benchmark::State& state) {
  DecodeFrames(state, MaskedFrame(LargeText()), websocket::kReadChunkBytes);
}
BENCHMARK(BM_Decode16MiB)->Unit(benchmark::kMillisecond);

void BM_Decode16MiBIntoRoom(benchmark::State& state) {
  DecodeIntoRoom(state, MaskedFrame(LargeText()), 256 * 1024);
}
BENCHMARK(BM_Decode16MiBIntoRoom)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::string frame = EncodeTextFrame(text);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations());
}

void BM_EncodeSmallJson(benchmark::State& state) { Encode(state, SmallJson()); }
BENCHMARK(BM_EncodeSmallJson);

void BM_Encode16MiB(benchmark::State& state) { Encode(state, LargeText()); }
BENCHMARK(BM_Encode16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrom

BENCHMARK_MAIN();
