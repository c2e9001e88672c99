#include "platform/currency.h"

#include <cmath>
#include <limits>

namespace kestrom {

Currency Currency::FromDouble(double value) {
  if (std::isnan(value)) return Currency();
  // nearbyint uses the default rounding mode: to nearest, ties to even.
  const double scaled = std::nearbyint(value * kScale);
  // 2^63 is exact in a double; converting a double outside [-2^63, 2^63) is undefined, so the
  // bounds are taken instead.
  constexpr double kLimit = 9223372036854775808.0;
  if (scaled >= kLimit) return Currency(std::numeric_limits<int64_t>::max());
  if (scaled < -kLimit) return Currency(std::numeric_limits<int64_t>::min());
  return Currency(static_cast<int64_t>(scaled));
}

int64_t Currency::ToCentsRounded() const {
  int64_t q = raw_ / 100;
  int64_t r = raw_ % 100;
  if (r < 0) {
    r += 100;
    --q;
  }
  if (r > 50 || (r == 50 && (q & 1) != 0)) ++q;
  return q;
}

}  // namespace kestrom
