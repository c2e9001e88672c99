// Amounts as the component writes them into messages and log lines.
#pragma once

#include <string>

#include "platform/currency.h"

namespace kestrom {

// `Valor` with the pattern "0.00" and the regional decimal separator: at least one integer
// digit, exactly two decimals, halves rounded away from zero (12.5 gives "12,50", -0.126 gives
// "-0,13"); any amount.
std::string FormataValor(Currency Valor);

}  // namespace kestrom
