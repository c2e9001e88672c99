/*
 * Compresses text into one gzip stream in a single deflate call. The output buffer is sized by
 * deflateBound, so Z_FINISH can end the stream at once. The string is then cut to the bytes
 * written, and any zlib failure becomes a std::runtime_error.
 */
#include "support/websocket_frames.h"

#include <zlib.h>

#include <stdexcept>

namespace kestrom::test {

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
  // The stream is released before the result is checked, so its memory is freed even when deflate
  // failed.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

}  // namespace kestrom::test
