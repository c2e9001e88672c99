#include "service/message_text.h"

#include <zlib.h>

#include <limits>
#include <utility>

#include "platform/cp1252.h"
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
    if (out.size() > max_bytes) {
      inflateEnd(&stream);
      throw Exception("texto descompactado acima do limite de " + std::to_string(max_bytes) +
                      " bytes");
    }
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

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one; `prefix` gets
// the number of bytes that form the maximal invalid subpart to replace.
size_t ValidSequence(std::string_view s, size_t& prefix) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(0);
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    prefix = 1;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const bool ok = i < s.size() && b(i) >= (i == 1 ? low : 0x80) && b(i) <= (i == 1 ? high : 0xBF);
    if (!ok) {
      prefix = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string RepairUtf8(std::string text) {
  // Valid text, the usual case, is kept as it is; the text is rebuilt from its first fault on.
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t prefix = 0;
    const size_t length = ValidSequence(std::string_view(text).substr(i), prefix);
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return text;
  const std::string_view bytes = text;
  std::string out(bytes.substr(0, i));
  out.reserve(bytes.size());
  while (i < bytes.size()) {
    size_t ascii = i;
    while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80) ++ascii;
    out.append(bytes.substr(i, ascii - i));
    i = ascii;
    if (i == bytes.size()) break;
    size_t prefix = 0;
    const size_t length = ValidSequence(bytes.substr(i), prefix);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      AppendUtf8(out, U'\uFFFD');
      i += prefix;
    }
  }
  return out;
}

std::string MessageText(WebSocketMessage message, uint64_t max_text_bytes) {
  if (IsGzip(message)) return RepairUtf8(Gunzip(message.payload, max_text_bytes));
  return RepairUtf8(std::move(message.payload));
}

}  // namespace kestrom
