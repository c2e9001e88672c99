// Amounts as tests write them.
#pragma once

#include "platform/currency.h"

namespace kestrom::test {

// `valor` reais: Reais(12.5) is R$ 12,50. To the nearest ten-thousandth, ties to even.
inline Currency Reais(double valor) { return Currency::FromDouble(valor); }

}  // namespace kestrom::test
