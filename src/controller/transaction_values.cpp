/*
 * Converts the texts and JSON numbers of a transaction request into money amounts and dates, and
 * turns amounts back into JSON and display text. StrToCurr and JsonNumberAmount both reduce their
 * input to a run of decimal digits plus a decimal exponent. They pass that to ScaledAmount, which
 * alone does the scaling, range check and rounding, so both paths round alike. ReadAmount picks
 * between them by the JSON value's kind, and every failure is reported with InvalidAmount's
 * message.
 */
#include "controller/transaction_values.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "controller/field_text.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The pieces of `text` between single spaces; empty pieces are kept, an empty text has none.
std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t space = text.find(' ', start);
    // When no space is left, `space` is npos and substr takes the rest of the text; "a  b" gives
    // "a", "", "b".
    pieces.push_back(text.substr(start, space - start));
    if (space == std::string::npos) return pieces;
    start = space + 1;
  }
}

// `digits` (decimal digits only) times 10 to the `exponent`, negated when `negative`, rounded to
// the nearest ten-thousandth with ties to even; nothing beyond the money range.
std::optional<Currency> ScaledAmount(bool negative, std::string_view digits, int64_t exponent) {
  // The largest value that can still take one more digit: while raw is at most this, raw * 10 + 9
  // stays within int64_t.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 9;
  const int64_t count = static_cast<int64_t>(digits.size());
  const int64_t shift = exponent + 4;  // the ten-thousandths are digits times 10^shift
  // With shift negative, only the first count + shift digits reach the ten-thousandths: 1.23456 is
  // digits "123456" with exponent -5 and shift -1, so "12345" is kept and "6" is cut.
  const int64_t kept = shift >= 0 ? count : std::max<int64_t>(0, count + shift);
  int64_t raw = 0;
  for (int64_t i = 0; i < kept; ++i) {
    if (raw > kLimit) return std::nullopt;
    raw = raw * 10 + (digits[i] - '0');
  }
  // Stopping at zero lets "0e1000000" finish at once, and a nonzero value hits the limit within
  // about nineteen rounds. For 10.505, the digits are "10505", the exponent -3 and the shift 1, so
  // raw 10505 becomes 105050.
  for (int64_t i = 0; i < shift && raw != 0; ++i) {
    if (raw > kLimit) return std::nullopt;
    raw *= 10;
  }
  // The digits cut off: the first decides, the others break a tie.
  int first_cut = 0;
  bool cut_rest = false;
  if (shift < 0 && count + shift >= 0) {
    const std::string_view cut = digits.substr(kept);
    first_cut = cut.empty() ? 0 : cut.front() - '0';
    cut_rest = cut.size() > 1 && cut.find_first_not_of('0', 1) != std::string_view::npos;
  } else if (shift < 0) {
    // Every digit lies below half a ten-thousandth here, so first_cut stays 0 and the amount
    // rounds to zero; the flag only records that something was cut.
    cut_rest = digits.find_first_not_of('0') != std::string_view::npos;
  }
  // For 0.12345, 1234 is kept and a lone "5" is cut; 1234 is even, so the result stays 0,1234. For
  // 0.12355, 1235 is odd and becomes 1236.
  if (first_cut > 5 || (first_cut == 5 && (cut_rest || raw % 2 != 0))) ++raw;
  return Currency::FromRaw(negative ? -raw : raw);
}

// A JSON number's text (RFC 8259) as its digits and decimal exponent.
std::optional<Currency> JsonNumberAmount(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::string digits;
  int64_t exponent = 0;
  size_t at = 0;
  // Fraction digits join the integer digits, and each one lowers the exponent: 10.50 becomes
  // "1050" with exponent -2.
  for (; at < text.size() && IsDigit(text[at]); ++at) digits += text[at];
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) {
      digits += text[at];
      --exponent;
    }
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    const std::string_view written = text.substr(at + 1);
    const int64_t sign = written.starts_with('-') ? -1 : 1;
    int64_t value = 0;
    // The bool converts to 1 or 0, so substr skips one sign character when there is one.
    for (const char c : written.substr(written.starts_with('-') || written.starts_with('+'))) {
      // Beyond this, the amount is zero or out of range whatever the rest says.
      value = std::min<int64_t>(value * 10 + (c - '0'), 1000000);
    }
    // The cap keeps the exponent far from overflow, and any nonzero amount still ends out of range
    // or rounded to zero in ScaledAmount.
    exponent += sign * value;
  }
  return ScaledAmount(negative, digits, exponent);
}

Exception InvalidAmount(const std::string& text) {
  return Exception("'" + text + kNotAFloatingPointValue);
}

}  // namespace

std::optional<TDateTime> ConvertTransactionDate(const std::string& text) {
  const std::vector<std::string> pieces = SplitAtSpaces(text);
  if (pieces.empty() || pieces[0].size() != 10) return std::nullopt;
  const std::string& date = pieces[0];
  TDateTime::Parts parts;
  const std::optional<int> year = DigitsAt(date, 0, 4);
  const std::optional<int> month = DigitsAt(date, 5, 2);
  const std::optional<int> day = DigitsAt(date, 8, 2);
  // Year 0 is refused here; month, day and time ranges are left to TryFromParts.
  if (!year || !month || !day || *year < 1) return std::nullopt;
  parts.year = *year;
  parts.month = *month;
  parts.day = *day;
  parts.hour = parts.minute = parts.second = 0;
  if (pieces.size() > 1) {
    const std::string& time = pieces[1];
    if (time.size() < 8) return std::nullopt;
    const std::optional<int> hour = DigitsAt(time, 0, 2);
    const std::optional<int> minute = DigitsAt(time, 3, 2);
    const std::optional<int> second = DigitsAt(time, 6, 2);
    if (!hour || !minute || !second) return std::nullopt;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.second = *second;
  }
  TDateTime value;
  if (!TDateTime::TryFromParts(parts, value)) return std::nullopt;
  return value;
}

Currency StrToCurr(const std::string& text) {
  // Only spaces count as blanks; a tab or other whitespace reaches the invalid-character branch
  // and throws.
  size_t at = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ') + 1;
  // An empty or all-space text stops here, before `end` (which wraps to 0 for it) is used.
  if (at == std::string::npos) throw InvalidAmount(text);
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  std::string digits;
  int64_t exponent = 0;
  bool comma = false;
  for (; at < end; ++at) {
    const char c = text[at];
    // A second comma falls through to the last branch and throws. " -12,345 " gives digits "12345"
    // with exponent -3, that is -12,345; "12," is 12 and ",5" is 0,5.
    if (c == ',' && !comma) {
      comma = true;
    } else if (IsDigit(c)) {
      digits += c;
      if (comma) --exponent;
    } else {
      throw InvalidAmount(text);
    }
  }
  // A lone sign or a lone comma leaves no digits.
  if (digits.empty()) throw InvalidAmount(text);
  const std::optional<Currency> amount = ScaledAmount(negative, digits, exponent);
  if (!amount) throw InvalidAmount(text);
  return *amount;
}

Currency ReadAmount(const JsonValue& value) {
  if (!value.IsNumber()) return StrToCurr(JsonValueText(value));
  const std::optional<Currency> amount = JsonNumberAmount(value.text());
  if (!amount) throw InvalidAmount(value.text());
  return *amount;
}

JsonValue AmountNumber(Currency value) {
  const int64_t raw = value.Raw();
  // Negating in unsigned arithmetic gives a correct magnitude even for the most negative raw
  // value.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const uint64_t scale = Currency::kScale;
  std::string text = raw < 0 ? "-" : "";
  text += std::to_string(magnitude / scale);
  if (const uint64_t fraction = magnitude % scale; fraction != 0) {
    // ZeroPad keeps the fraction's leading zeros. Raw 105000 splits into 10 and 5000, which is
    // trimmed to "5", giving "10.5"; raw 1 gives "0.0001".
    std::string decimals = ZeroPad(std::to_string(fraction), 4);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += "." + decimals;
  }
  return JsonValue::Number(std::move(text));
}

std::string FormatWholeAmount(Currency value) {
  const int64_t raw = value.Raw();
  // Adding half a unit to the magnitude before dividing rounds halves away from zero; the sign is
  // put back below.
  const int64_t units = (std::llabs(raw) + Currency::kScale / 2) / Currency::kScale;
  const std::string digits = ZeroPad(std::to_string(units), 4);
  // A negative amount that rounds to 0 gets no minus sign.
  std::string grouped = raw < 0 && units > 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that has a multiple of three digits after it, so "1234568"
    // becomes 1.234.568.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace kestrom
