#include "platform/currency.h"

#include <cmath>
#include <string>

#include "platform/types.h"

namespace kestrom {

Currency Currency::FromDouble(double value) {
  // nearbyint uses the default rounding mode: to nearest, ties to even.
  const double scaled = std::nearbyint(value * kScale);
  // -2^63 and 2^63 are exact doubles; NaN fails both comparisons.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(scaled >= -kLimit && scaled < kLimit)) {
    throw Exception("Valor fora da faixa monetária: " + std::to_string(value));
  }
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
