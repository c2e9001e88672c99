#include "clisitef/zu_clisitef_formata.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/regional.h"

namespace kestrom {

std::string FormataValor(Currency Valor) {
  const int64_t raw = Valor.Raw();
  const int64_t magnitude = raw < 0 ? -raw : raw;
  const int64_t centavos = (magnitude + 50) / 100;
  char texto[40];
  std::snprintf(texto, sizeof texto, "%s%lld%c%02lld", raw < 0 && centavos > 0 ? "-" : "",
                static_cast<long long>(centavos / 100), kDecimalSeparator,
                static_cast<long long>(centavos % 100));
  return texto;
}

std::string FormataValor(double Valor) { return FormataValor(Currency::FromDouble(Valor)); }

}  // namespace kestrom
