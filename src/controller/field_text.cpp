#include "controller/field_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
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

std::string NumberText(const std::string& text) {
  if (text.size() >= 12 && text.find('.') == std::string::npos) {
    if (std::optional<std::string> integer = ExactInteger(text)) return *std::move(integer);
  }
  // strtod_l rounds correctly and saturates to an infinity or zero out of range (a JSON text
  // such as 9e308 passes the reader); the C locale keeps "." as its decimal point.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return FormatGeneralNumber(strtod_l(text.c_str(), nullptr, c_locale), kDecimalSeparator);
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
