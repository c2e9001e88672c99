// The Brazilian regional settings the system formats with, fixed in code.
#pragma once

#include <string>

#include "platform/datetime.h"

namespace kestrom {

inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '.';
inline constexpr char kDateSeparator = '/';
inline constexpr char kTimeSeparator = ':';

// Full month name in Portuguese, lower case, UTF-8 ("janeiro" ... "dezembro"); month 1 to 12.
const std::string& LongMonthName(int month);

// Formats `value` with a format of the platform's date-time pattern letters:
// yyyy yy mmmm mm m dd d hh h nn n ss s zzz; other characters are copied. "mm" right after
// "h"/"hh" means minutes. Separators "/" and ":" are the regional ones.
std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace kestrom
