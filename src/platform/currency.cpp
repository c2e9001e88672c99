#include "platform/currency.h"

#include <cmath>

namespace kestrom {

Currency Currency::FromDouble(double value) {
  // nearbyint uses the default rounding mode: to nearest, ties to even.
  return Currency(static_cast<int64_t>(std::nearbyint(value * kScale)));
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
