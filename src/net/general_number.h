// The general number format: how fractional numbers are shown as text and written into JSON.
#pragma once

#include <string>

namespace kestrom {

// `value` with up to 15 significant digits and no trailing zeros: in plain decimal notation when
// its decimal exponent lies between -4 and 14 (0.0001, 12.5, 3, 123456789012345), else in
// scientific notation with an "E", a minus sign only for negative exponents and no leading
// zeros (1E15, 1.5E-10). Negative zero is "0"; infinities and NaN are "INF", "-INF", "NAN".
// `decimal_separator` replaces the ".".
std::string FormatGeneralNumber(double value, char decimal_separator);

}  // namespace kestrom
