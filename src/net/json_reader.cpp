#include "net/json_reader.h"

// The reader copies runs of a string's plain characters sixteen bytes at a time from a
// NUL-terminated text (rapidjson::StringStream). Its aligned loads may read past the NUL within
// the same 16 bytes (never across a page), which AddressSanitizer and ThreadSanitizer report:
// their builds take the byte-by-byte copy.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROM_SANITIZED_MEMORY
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROM_SANITIZED_MEMORY
#endif
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KESTROM_SANITIZED_MEMORY)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/utf8.h"
#include "platform/memory.h"

namespace kestrom {
namespace {

using rapidjson::SizeType;

// A string at least this long is copied a block at a time (see TakeString), or takes over the
// storage of the text parsed in place (see ValueBuilder).
constexpr size_t kLongStringBytes = 2 << 20;

// Receives RapidJSON's parse events and builds the value. Every number arrives as its raw text,
// so the typed number events are never called.
//
// When the text is parsed in place, a long string that fills at least half of it (the Base64
// document of a print request) is not copied: once the whole text is read, the string's bytes
// are moved to the front of the text's storage, which the string then takes over (TakeRoot).
// The message is then held once, in pages already written, instead of twice.
class ValueBuilder {
 public:
  // `in_place`: the text being parsed in place, or null.
  explicit ValueBuilder(std::string* in_place) : in_place_(in_place) {}

  bool Null() { return Put(JsonValue()) != nullptr; }
  bool Bool(bool value) { return Put(JsonValue(value)) != nullptr; }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, SizeType length, bool) {
    return Put(JsonValue::Number(std::string(text, length))) != nullptr;
  }
  // Strings pass through FromUtf8: the reader copies their bytes unchecked, and an escaped lone
  // low surrogate (\uDC00) arrives as an invalid sequence.
  bool String(const char* text, SizeType length, bool) {
    if (in_place_ != nullptr && length >= kLongStringBytes &&
        2 * size_t{length} >= in_place_->size()) {
      // At most one string fills half the text. Its place in the value is kept as the index
      // of each container on the way, since a container's address changes as its parent grows.
      std::vector<size_t> path;
      for (size_t i = 1; i < open_.size(); ++i) path.push_back(open_[i].index);
      if (!open_.empty()) path.push_back(ChildCount(*open_.back().value));
      long_string_ = LongString{std::move(path), {text, length}};
      return Put(JsonValue(std::string())) != nullptr;
    }
    return Put(JsonValue(TakeString({text, length}))) != nullptr;
  }
  bool Key(const char* text, SizeType length, bool) {
    key_ = FromUtf8({text, length});
    return true;
  }
  bool StartObject() { return Open(JsonValue::Object()); }
  bool EndObject(SizeType) { return Close(); }
  bool StartArray() { return Open(JsonValue::Array()); }
  bool EndArray(SizeType) { return Close(); }

  // The value built, once the whole text was read; the text parsed in place is left with
  // unspecified contents.
  JsonValue TakeRoot() {
    if (long_string_) {
      JsonValue* value = &root_;
      for (size_t index : long_string_->path) value = &value->At(index);
      *value = JsonValue(TakeStorage(*in_place_, long_string_->bytes));
    }
    return std::move(root_);
  }

 private:
  struct OpenContainer {
    JsonValue* value;
    size_t index;  // its place in its parent; 0 for the root
  };
  struct LongString {
    std::vector<size_t> path;  // the index in each container from the root down
    std::string_view bytes;    // where it lies in the text
  };

  static size_t ChildCount(const JsonValue& container) {
    return container.IsObject() ? container.members().size() : container.items().size();
  }

  // Stores `value` in the innermost open container (under the pending key for an object), or as
  // the root; returns where it now lives.
  JsonValue* Put(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *open_.back().value;
    return parent.IsObject() ? &parent.Add(std::move(key_), std::move(value))
                             : &parent.Append(std::move(value));
  }

  // A container's address stays valid while it is open: its parent only grows again after the
  // container has been closed.
  bool Open(JsonValue container) {
    if (open_.size() >= kMaxJsonDepth) return false;
    const size_t index = open_.empty() ? 0 : ChildCount(*open_.back().value);
    open_.push_back({Put(std::move(container)), index});
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  // FromUtf8(bytes), for bytes nothing reads after this call: the reader's own stack, or the
  // text being parsed in place, where the string lies behind what is still to be read. A long
  // valid string is copied a block at a time, each block's pages handed back to the system once
  // copied: the message and its string are never both held whole.
  static std::string TakeString(std::string_view bytes) {
    constexpr size_t kBlockBytes = kLongStringBytes / 2;
    if (bytes.size() < kLongStringBytes || !IsValidUtf8(bytes)) return FromUtf8(bytes);
    std::string text;
    text.reserve(bytes.size());
    PreferLargePages(text.data(), text.capacity());
    for (size_t at = 0; at < bytes.size(); at += kBlockBytes) {
      const std::string_view block = bytes.substr(at, kBlockBytes);
      text.append(block);
      DiscardPages(const_cast<char*>(block.data()), block.size());
    }
    return text;
  }

  // FromUtf8(bytes) for `bytes` inside `text`, taking over the storage of `text` when they are
  // valid: they are moved to its front.
  static std::string TakeStorage(std::string& text, std::string_view bytes) {
    if (!IsValidUtf8(bytes)) return FromUtf8(bytes);
    std::memmove(text.data(), bytes.data(), bytes.size());
    text.resize(bytes.size());
    return std::move(text);
  }

  std::string* const in_place_;
  JsonValue root_;
  std::vector<OpenContainer> open_;
  std::string key_;
  std::optional<LongString> long_string_;
};

bool IsJsonWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Iterative parsing keeps deep nesting off the call stack; stopping after the root value lets
// the check below see every byte that follows it, NUL bytes included.
constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                            rapidjson::kParseStopWhenDoneFlag;
constexpr size_t kSmallestStack = 256;

// Parses `text` read through `stream`, a stream over its bytes. `extra_flags` adds
// kParseInsituFlag when strings are decoded in place in the text, which is then `in_place`.
template <unsigned extra_flags, typename Stream>
std::optional<JsonValue> Parse(std::string_view text, Stream& stream, JsonError* error,
                               std::string* in_place = nullptr) {
  // Without in-place parsing the reader's stack holds each string while it is read: room for
  // the longest the text can hold from the start, so a long string is never moved while it
  // grows (the room is only taken by the pages written). In place, it only holds the open
  // containers.
  const size_t stack_bytes =
      (extra_flags & rapidjson::kParseInsituFlag) != 0 ? kSmallestStack : text.size() + 1;
  rapidjson::Reader reader(nullptr, std::max(stack_bytes, kSmallestStack));
  ValueBuilder builder(in_place);
  JsonError ignored;
  JsonError& reason = error != nullptr ? *error : ignored;
  reason = JsonError::kSyntax;
  const rapidjson::ParseResult result = reader.Parse<kFlags | extra_flags>(stream, builder);
  if (result.IsError()) {
    // The reader checks each number's range even though numbers are kept as text.
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) reason = JsonError::kNumberOutOfRange;
    return std::nullopt;
  }
  size_t pos = stream.Tell();
  while (pos < text.size() && IsJsonWhiteSpace(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;
  reason = JsonError::kNone;
  return builder.TakeRoot();
}

}  // namespace

std::optional<JsonValue> ParseJson(std::string_view text, JsonError* error) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  return Parse<0>(text, stream, error);
}

std::optional<JsonValue> ParseJson(const std::string& text, JsonError* error) {
  // The stream ends at the first NUL byte, as the memory stream above does at the end; the
  // check after the root value sees any byte after such a NUL.
  rapidjson::StringStream stream(text.c_str());
  return Parse<0>(text, stream, error);
}

std::optional<JsonValue> ParseJson(std::string&& text, JsonError* error) {
  // Strings are unescaped in place, over the text they were read from: the reader writes
  // behind where it reads, so the bytes after the root value are still the text's own. Like
  // the overload above, the stream ends at the first NUL byte.
  rapidjson::InsituStringStream stream(text.data());
  return Parse<rapidjson::kParseInsituFlag>(text, stream, error, &text);
}

std::optional<JsonValue> ParseJson(const char* text, JsonError* error) {
  return ParseJson(std::string_view(text), error);
}

}  // namespace kestrom
