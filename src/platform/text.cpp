/*
 * Byte-wise text helpers: trimming by a fixed blank set or a caller's set, ASCII digit checks and
 * fixed-width digit reads, strict integer parsing that StrToInt builds on with leading spaces and
 * a 32-bit range check, and left zero padding with an optional cut.
 */
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/types.h"

namespace kestrom {
namespace {

// The cast keeps bytes above 127, such as code page 1252 letters, from reading as negative and so
// counting as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string_view TrimmedView(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

std::string Trim(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  // find_first_not_of gives npos only when every byte is in `blanks` or the text is empty, so
  // find_last_not_of then always finds one; for " ab " and " ", begin 1 and last 2 keep "ab".
  return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

std::optional<int> DigitsAt(std::string_view text, size_t at, size_t count) {
  // Written so that `at + count` is never computed and cannot wrap.
  if (at > text.size() || count > text.size() - at) return std::nullopt;
  int value = 0;
  for (const char c : text.substr(at, count)) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !IsDigit(digits.front())) return std::nullopt;
  // from_chars takes a "-" but no "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int32_t StrToInt(const std::string& text) {
  // When the text is all spaces, npos becomes its size and the empty rest fails to parse; "  42"
  // starts at 2 and gives 42.
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  const std::optional<int64_t> value = ParseInteger(std::string_view(text).substr(start));
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    throw Exception("'" + text + kNotAnIntegerValue);
  }
  return static_cast<int32_t>(*value);
}

std::string ZeroPad(std::string_view text, size_t width) {
  std::string padded(width > text.size() ? width - text.size() : 0, '0');
  return padded.append(text);
}

std::string ZeroPadOrCut(std::string_view text, size_t width) {
  // For width 3, "12345" becomes "123" and "7" becomes "007".
  return ZeroPad(text.substr(0, width), width);
}

}  // namespace kestrom
