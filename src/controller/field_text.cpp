#include "controller/field_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "net/general_number.h"
#include "platform/regional.h"

namespace kestrom {
namespace {

// The integer a JSON number text without "." stands for, when it is one that fits 64 bits.
std::optional<std::string> ExactInteger(std::string_view text) {
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::string(text);
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  int64_t shift = 0;
  const auto [end, error] =
      std::from_chars(exponent.data(), exponent.data() + exponent.size(), shift);
  if (error != std::errc() || end != exponent.data() + exponent.size()) return std::nullopt;
  std::string digits(text.substr(0, e));
  if (shift >= 0) {
    if (shift > 19) return std::nullopt;
    digits.append(static_cast<size_t>(shift), '0');
  } else {
    const size_t drop = static_cast<size_t>(-shift);
    if (drop >= digits.size() ||
        digits.find_first_not_of('0', digits.size() - drop) != std::string::npos) {
      return std::nullopt;
    }
    digits.resize(digits.size() - drop);
  }
  int64_t integer = 0;
  const auto [digits_end, digits_error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), integer);
  if (digits_error != std::errc() || digits_end != digits.data() + digits.size())
    return std::nullopt;
  return std::to_string(integer);
}

// Whether the JSON number `text`, too large or too small for a double, is too large: its first
// significant digit stands before the decimal point once its exponent is applied.
bool Overflows(std::string_view text) {
  const size_t e = text.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc()) {
      return !digits.empty() && digits.front() != '-';  // beyond 64 bits: its sign decides
    }
  }
  const std::string_view mantissa = text.substr(0, e);
  const size_t first = mantissa.find_first_of("123456789");
  const size_t point = mantissa.find('.');
  const size_t integer_end = point == std::string_view::npos ? mantissa.size() : point;
  if (first == std::string_view::npos) return false;
  const int64_t magnitude = first < integer_end ? static_cast<int64_t>(integer_end - first)
                                                : -static_cast<int64_t>(first - integer_end - 1);
  return magnitude + exponent > 0;
}

// The double nearest the JSON number `text`; out of range, an infinity or a zero of its sign.
double ParseDouble(std::string_view text) {
  double value = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (error == std::errc::result_out_of_range) {
    value = Overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
    if (!text.empty() && text.front() == '-') value = -value;
  }
  return value;
}

std::string NumberText(const std::string& text) {
  if (text.size() >= 12 && text.find('.') == std::string::npos) {
    if (std::optional<std::string> integer = ExactInteger(text)) return *std::move(integer);
  }
  // A JSON text such as 9e308 passes the reader.
  return FormatGeneralNumber(ParseDouble(text), kDecimalSeparator);
}

}  // namespace

std::string JsonValueText(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kString:
      return value.text();
    case JsonValue::Kind::kNumber:
      return NumberText(value.text());
    case JsonValue::Kind::kTrue:
      return "true";
    case JsonValue::Kind::kFalse:
      return "false";
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kArray:
    case JsonValue::Kind::kObject:
      break;
  }
  return "";
}

}  // namespace kestrom
