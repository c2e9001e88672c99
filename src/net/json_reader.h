// Parsing JSON text into a JsonValue.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace kestrom {

// Containers nested deeper than this make the text unparsable, so a hostile message cannot
// exhaust the stack of the code that later walks or releases the value.
inline constexpr size_t kMaxJsonDepth = 512;

// Why ParseJson gave nothing.
enum class JsonError {
  kNone,              // it gave a value
  kSyntax,            // not one JSON value (or nested deeper than kMaxJsonDepth)
  kNumberOutOfRange,  // a number beyond the range of a double (1e400, -1e400)
};

// Parses `text` as one JSON value (RFC 8259) and nothing else, or gives nothing; never throws
// for bad input. White space may surround the value; anything else after it (a second value, a
// stray character, a NUL byte) gives nothing. The text is taken as UTF-8: invalid byte
// sequences read as U+FFFD. Numbers keep their JSON text (JsonValue::Number); object members
// keep their order and duplicates. When `error` is given it gets the reason.
std::optional<JsonValue> ParseJson(std::string_view text, JsonError* error = nullptr);
// The same, faster for long strings: it reads up to the NUL that ends a std::string's storage.
std::optional<JsonValue> ParseJson(const std::string& text, JsonError* error = nullptr);
std::optional<JsonValue> ParseJson(const char* text, JsonError* error = nullptr);
// The same, parsing in place: strings are unescaped over the text itself, which is left with
// unspecified contents. For a text read once, such as an incoming message: a long string that
// fills at least half of the text takes over its storage, and a shorter long string is copied
// once, straight into the value.
std::optional<JsonValue> ParseJson(std::string&& text, JsonError* error = nullptr);

}  // namespace kestrom
