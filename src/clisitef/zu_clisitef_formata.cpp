/*
 * Formats a `Currency` as signed whole units, the regional decimal separator and two-digit cents.
 */
#include "clisitef/zu_clisitef_formata.h"

#include <cstdint>
#include <cstdio>

#include "clisitef/zu_clisitef_informacao.h"
#include "platform/regional.h"

namespace kestrom {

std::string FormataValor(Currency Valor) {
  const int64_t centavos = CentavosDe(Valor);
  // The sign is printed separately, so -5 cents gives "-0", the separator, then "05".
  const int64_t magnitude = centavos < 0 ? -centavos : centavos;
  char texto[40];
  std::snprintf(texto, sizeof texto, "%s%lld%c%02lld", centavos < 0 ? "-" : "",
                static_cast<long long>(magnitude / 100), kDecimalSeparator,
                static_cast<long long>(magnitude % 100));
  return texto;
}

}  // namespace kestrom
