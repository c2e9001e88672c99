#include "net/json_writer.h"

#include "net/utf8.h"

namespace kestrom {
namespace {

void AppendCodeUnit(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void AppendString(std::string& out, const std::string& text) {
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    // DecodeUtf8 moves pos past the sequence it read; the loop relies on that to step by whole
    // characters and to end.
    const char32_t c = DecodeUtf8(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c >= 32 && c <= 127) {
          out += static_cast<char>(c);
        } else if (c < 0x10000) {
          AppendCodeUnit(out, c);
        } else {
          AppendCodeUnit(out, 0xD800 + ((c - 0x10000) >> 10));
          AppendCodeUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      out += "null";
      break;
    case JsonValue::Kind::kFalse:
      out += "false";
      break;
    case JsonValue::Kind::kTrue:
      out += "true";
      break;
    case JsonValue::Kind::kNumber:
      out += value.text();
      break;
    case JsonValue::Kind::kString:
      AppendString(out, value.text());
      break;
    case JsonValue::Kind::kArray: {
      out += '[';
      // The separator is empty before the first element and a comma before each later one, so no
      // trailing comma appears.
      const char* separator = "";
      for (const JsonValue& item : value.items()) {
        out += separator;
        AppendValue(out, item);
        separator = ",";
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::kObject: {
      out += '{';
      const char* separator = "";
      for (const JsonMember& member : value.members()) {
        out += separator;
        AppendString(out, member.name);
        out += ':';
        AppendValue(out, member.value);
        separator = ",";
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string WriteJson(const JsonValue& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

}  // namespace kestrom
