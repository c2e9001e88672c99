/*
 * Turns a received WebSocket message into valid UTF-8 text. MessageText checks IsGzip, inflates
 * gzip payloads through Gunzip under the max_text_bytes bound, and passes the result or the raw
 * payload to RepairUtf8. RepairUtf8 returns valid text untouched and rebuilds invalid text with
 * FromUtf8. The payload is moved along, so valid plain text is not copied.
 */
#include "service/message_text.h"

#include <zlib.h>

#include <limits>
#include <utility>

#include "net/utf8.h"
#include "platform/types.h"
#include "service/websocket_wire.h"

namespace kestrom {

namespace {

bool IsGzip(const WebSocketMessage& message) {
  const std::string& p = message.payload;
  return message.opcode == websocket::kOpBinary && p.size() >= 2 &&
         static_cast<uint8_t>(p[0]) == websocket::kGzipId1 &&
         static_cast<uint8_t>(p[1]) == websocket::kGzipId2;
}

// The first gzip member of `compressed`, inflated.
std::string Gunzip(std::string_view compressed, uint64_t max_bytes) {
  // avail_in is a uInt, so larger input could not be passed in one call; it is rejected rather
  // than truncated.
  if (compressed.size() > std::numeric_limits<uInt>::max()) {
    throw Exception("dados gzip acima de " + std::to_string(std::numeric_limits<uInt>::max()) +
                    " bytes");
  }
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    throw Exception(std::string("zlib: ") + (stream.msg ? stream.msg : "inflateInit2"));
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char chunk[64 * 1024];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
    // Checked after each chunk, so output may pass max_bytes by up to one 64 KiB chunk before the
    // throw: with a 100 KiB limit, the second chunk can bring the total to 128 KiB and is refused.
    if (out.size() > max_bytes) {
      inflateEnd(&stream);
      throw Exception("texto descompactado acima do limite de " + std::to_string(max_bytes) +
                      " bytes");
    }
    // No input left while inflate can make no progress means the data ended before the gzip
    // trailer.
    if (result == Z_BUF_ERROR && stream.avail_in == 0) {
      inflateEnd(&stream);
      throw Exception("dados gzip incompletos");
    }
  }
  const std::string reason = stream.msg ? stream.msg : zError(result);
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw Exception("gzip: " + reason);
  return out;
}

}  // namespace

std::string RepairUtf8(std::string text) {
  // Valid text, the usual case, is kept as it is, in its own storage.
  if (IsValidUtf8(text)) return text;
  return FromUtf8(text);
}

std::string MessageText(WebSocketMessage message, uint64_t max_text_bytes) {
  if (IsGzip(message)) return RepairUtf8(Gunzip(message.payload, max_text_bytes));
  return RepairUtf8(std::move(message.payload));
}

}  // namespace kestrom
