/*
 * Converts a request field's text to a 32-bit integer: leading spaces are skipped, one sign is
 * read by hand, and the digits are parsed into 64 bits so the range check sees values past 32
 * bits.
 */
#include "controller/integer_text.h"

#include <charconv>
#include <limits>

#include "platform/types.h"

namespace kestrom {

int32_t StrToInt(const std::string& text) {
  const char* begin = text.data();
  const char* const end = begin + text.size();
  while (begin != end && *begin == ' ') ++begin;
  const bool negative = begin != end && *begin == '-';
  if (begin != end && (*begin == '-' || *begin == '+')) ++begin;
  int64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(begin, end, magnitude);
  // Negating after parsing lets "-2147483648" reach the 32-bit minimum, while "2147483648" fails
  // the maximum check.
  const int64_t value = negative ? -magnitude : magnitude;
  // from_chars would take a second sign; only digits may follow the one read above.
  if (begin == end || *begin < '0' || *begin > '9' || error != std::errc() || stop != end ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw Exception("'" + text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(value);
}

}  // namespace kestrom
