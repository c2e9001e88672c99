#include "controller/transaction_values.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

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
    pieces.push_back(text.substr(start, space - start));
    if (space == std::string::npos) return pieces;
    start = space + 1;
  }
}

}  // namespace

std::string ConvertTransactionDate(const std::string& text) {
  const std::vector<std::string> pieces = SplitAtSpaces(text);
  if (pieces.empty()) return "Formato inválido";
  const std::string& date = pieces[0];
  if (date.size() != 10) return "Formato de data inválido";
  std::string result = date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
  if (pieces.size() > 1) {
    const std::string& time = pieces[1];
    if (time.size() < 8) {
      result += " Formato de hora inválido";
    } else {
      result += " " + time.substr(0, 2) + ":" + time.substr(3, 2) + ":" + time.substr(6, 2);
    }
  }
  return result;
}

std::optional<TDateTime> StrToDateTimeRegional(const std::string& text) {
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  if (text[2] != '/' || text[5] != '/') return std::nullopt;
  TDateTime::Parts parts;
  const std::optional<int> day = DigitsAt(text, 0, 2);
  const std::optional<int> month = DigitsAt(text, 3, 2);
  const std::optional<int> year = DigitsAt(text, 6, 4);
  if (!day || !month || !year || *year < 1) return std::nullopt;
  parts.day = *day;
  parts.month = *month;
  parts.year = *year;
  parts.hour = parts.minute = parts.second = 0;
  if (text.size() == 19) {
    if (text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const std::optional<int> hour = DigitsAt(text, 11, 2);
    const std::optional<int> minute = DigitsAt(text, 14, 2);
    const std::optional<int> second = DigitsAt(text, 17, 2);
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
  const auto invalid = [&text] {
    return Exception("'" + text + "' is not a valid floating point value");
  };
  size_t at = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ') + 1;
  if (at == std::string::npos) throw invalid();
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 9;
  int64_t raw = 0;    // ten-thousandths
  int decimals = -1;  // digits read after the ",", -1 before it
  int digits = 0;
  int first_cut = -1;     // the first digit beyond the fourth decimal
  bool cut_rest = false;  // a non-zero digit after that one
  for (; at < end; ++at) {
    const char c = text[at];
    if (c == ',' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') throw invalid();
    ++digits;
    if (decimals >= 4) {
      if (first_cut < 0) {
        first_cut = c - '0';
      } else if (c != '0') {
        cut_rest = true;
      }
      continue;
    }
    if (raw > kLimit) throw invalid();
    raw = raw * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0) throw invalid();
  for (int i = decimals < 0 ? 0 : decimals; i < 4; ++i) {
    if (raw > kLimit) throw invalid();
    raw *= 10;
  }
  if (first_cut > 5 || (first_cut == 5 && (cut_rest || raw % 2 != 0))) ++raw;
  return Currency::FromRaw(negative ? -raw : raw);
}

std::string FormatWholeAmount(Currency value) {
  const int64_t raw = value.Raw();
  const int64_t units = (std::llabs(raw) + Currency::kScale / 2) / Currency::kScale;
  const std::string digits = ZeroPad(std::to_string(units), 4);
  std::string grouped = raw < 0 && units > 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace kestrom
