// Money typed by the operator, as the CliSiTef dialogue sends it back.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace kestrom {

// A money answer typed by the operator, normalised for CliSiTef: the text is trimmed, "." and
// "," both count as decimal separator, and the number it then holds (an optional sign, digits,
// at most one separator) is rounded to two decimals, halves away from zero, and written as
// FormataValor writes it. A text that holds no such number gives "0,00" ("12.5" and "12,50"
// give "12,50"; "1.234,5" gives "0,00"; "7" gives "7,00").
AnsiString NormalizarValorDigitado(std::string_view Texto);

}  // namespace kestrom
