// Feeds the WebSocket handshake reader a client's request, whole and in small pieces: the
// reader must not fail on any bytes, and the way the bytes arrive must not change what it reads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/handshake.h"
#include "split_input.h"

namespace {

using kestrom::HandshakeRequestReader;

struct Outcome {
  HandshakeRequestReader::Status status = HandshakeRequestReader::Status::kNeedMore;
  size_t consumed = 0;  // bytes used in all, up to where the reader stopped
  std::string key;
  std::optional<std::string> origin;
  bool operator==(const Outcome&) const = default;
};

Outcome Read(const std::vector<std::string_view>& pieces) {
  HandshakeRequestReader reader;
  Outcome outcome;
  for (std::string_view piece : pieces) {
    const HandshakeRequestReader::Step step = reader.Feed(piece);
    if (step.consumed > piece.size()) kestrom::fuzz::Fail("consumed more than given");
    outcome.status = step.status;
    outcome.consumed += step.consumed;
    if (step.status != HandshakeRequestReader::Status::kNeedMore) break;
    if (step.consumed != piece.size()) kestrom::fuzz::Fail("kNeedMore left bytes unused");
  }
  outcome.key = reader.Key();
  outcome.origin = reader.Origin();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrom::fuzz::SameWholeAndSplit(data, size, Read, "the request read differently when split");
  return 0;
}
