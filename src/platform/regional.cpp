/*
 * Formats a date-time by walking the pattern in runs of one repeated letter, ignoring case. Each
 * run becomes a zero-padded field, the Portuguese month name or a regional separator. Other
 * characters are copied one at a time. The after_hour flag carries across the loop whether the
 * last field was an hour, so that "m" after it (with only ":" or spaces between) prints minutes
 * instead of the month.
 */
#include "platform/regional.h"

#include <array>
#include <cstdio>

namespace kestrom {
namespace {

// "%0*d" pads to at least `width` digits and never cuts: Pad(7, 2) gives "07", Pad(2024, 2) gives
// "2024".
std::string Pad(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// Compares with bit 0x20 set so that upper and lower case match: "yyYy-" from 0 gives 4.
size_t CountRun(const std::string& s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && (s[i + n] | 0x20) == (s[i] | 0x20)) ++n;
  return n;
}

}  // namespace

const std::string& LongMonthName(int month) {
  static const std::array<std::string, 12> kNames = {
      "janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
      "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
  // at() throws std::out_of_range for a month outside 1 to 12 (month 0 becomes the largest
  // size_t).
  return kNames.at(static_cast<size_t>(month - 1));
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  const TDateTime::Parts p = value.Decode();
  std::string out;
  bool after_hour = false;
  for (size_t i = 0; i < format.size();) {
    const char c = static_cast<char>(format[i] | 0x20);
    // Only letters form runs, so "::" yields two separators.
    const size_t n = (c >= 'a' && c <= 'z') ? CountRun(format, i) : 1;
    switch (c) {
      case 'y':
        // Three or more "y" give four digits; "yy" gives year % 100, so 2024 gives "24".
        out += n >= 3 ? Pad(p.year, 4) : Pad(p.year % 100, 2);
        break;
      case 'm':
        if (after_hour && n <= 2) {
          // The width follows the run, so "h:m" prints minute 5 as "5" and "hh:mm" as "05".
          out += Pad(p.minute, static_cast<int>(n));
        } else if (n >= 4) {
          out += LongMonthName(p.month);
        } else {
          out += Pad(p.month, n >= 2 ? 2 : 1);
        }
        break;
      case 'd':
        out += Pad(p.day, n >= 2 ? 2 : 1);
        break;
      case 'h':
        out += Pad(p.hour, n >= 2 ? 2 : 1);
        break;
      case 'n':
        out += Pad(p.minute, n >= 2 ? 2 : 1);
        break;
      case 's':
        out += Pad(p.second, n >= 2 ? 2 : 1);
        break;
      case 'z':
        // "z" and "zz" print milliseconds unpadded (5 gives "5"); "zzz" gives "005".
        out += n >= 3 ? Pad(p.millisecond, 3) : std::to_string(p.millisecond);
        break;
      case '/':
        out += kDateSeparator;
        break;
      case ':':
        out += kTimeSeparator;
        break;
      default:
        // An unknown letter run such as "tt" is copied whole.
        out.append(format, i, n);
    }
    // "m" right after an hour (separators between allowed) means minutes.
    if (c == 'h') {
      after_hour = true;
    } else if (c != ':' && c != ' ') {
      after_hour = false;
    }
    i += n;
  }
  return out;
}

}  // namespace kestrom
