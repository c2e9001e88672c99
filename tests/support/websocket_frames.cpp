#include "support/websocket_frames.h"

#include <zlib.h>

#include <stdexcept>

namespace kestrom::test {

namespace {

void AppendLength(std::string& frame, uint8_t mask_bit, uint64_t length, bool force64) {
  if (!force64 && length <= 125) {
    frame.push_back(static_cast<char>(mask_bit | length));
    return;
  }
  const int bytes = !force64 && length <= 0xFFFF ? 2 : 8;
  frame.push_back(static_cast<char>(mask_bit | (bytes == 2 ? 126 : 127)));
  for (int i = bytes - 1; i >= 0; --i) frame.push_back(static_cast<char>(length >> (8 * i)));
}

}  // namespace

std::string ClientFrame(uint8_t opcode, std::string_view payload, bool fin,
                        std::optional<std::array<uint8_t, 4>> mask) {
  std::string frame;
  frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
  AppendLength(frame, mask ? 0x80 : 0x00, payload.size(), false);
  if (!mask) return frame.append(payload);
  frame.append(reinterpret_cast<const char*>(mask->data()), 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(payload[i] ^ (*mask)[i % 4]));
  }
  return frame;
}

std::string Length64Header(uint8_t opcode, uint64_t length, bool masked) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  AppendLength(frame, masked ? 0x80 : 0x00, length, true);
  return frame;
}

std::string GzipCompress(std::string_view text) {
  z_stream stream{};
  // 16 + MAX_WBITS: write a gzip header and trailer.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

}  // namespace kestrom::test
