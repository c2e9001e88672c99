#include "net/general_number.h"

#include <cmath>
#include <cstdio>

namespace kestrom {

std::string FormatGeneralNumber(double value, char decimal_separator) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // %G chooses the notation by the same exponent bounds and drops trailing zeros; only the
  // exponent needs rewriting ("1E+20" becomes "1E20", "1E-05" becomes "1E-5").
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.15G", value);
  const std::string printed(buffer, length);
  std::string text;
  text.reserve(printed.size());
  const size_t e = printed.find('E');
  for (const char c : printed.substr(0, e)) text += c == '.' ? decimal_separator : c;
  if (e != std::string::npos) {
    text += 'E';
    size_t digits = e + 1;
    if (printed[digits] == '-') text += '-';
    if (printed[digits] == '-' || printed[digits] == '+') ++digits;
    while (digits + 1 < printed.size() && printed[digits] == '0') ++digits;
    text += printed.substr(digits);
  }
  return text;
}

}  // namespace kestrom
