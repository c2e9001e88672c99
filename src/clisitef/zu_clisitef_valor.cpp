/*
 * Normalises money text typed by the operator. The text is parsed into integer and decimal digit
 * strings, rounded to whole cents on the third decimal, stripped of leading zeros and written with
 * a comma before the last two digits. Incrementa carries the rounding through the digit string, so
 * there is no limit on the number's size.
 */
#include "clisitef/zu_clisitef_valor.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace kestrom {
namespace {

constexpr char kSeparadorDecimal = ',';
constexpr char kValorZero[] = "0,00";

// Adds one to the decimal number held in `digitos`.
void Incrementa(std::string& digitos) {
  // Walks from the last digit leftwards, turning each 9 into 0 until a digit can be raised; e.g.
  // "199" becomes "200".
  for (size_t i = digitos.size(); i-- > 0;) {
    if (digitos[i] != '9') {
      ++digitos[i];
      return;
    }
    digitos[i] = '0';
  }
  // Every digit was 9, so the carry adds a new leading digit; e.g. "99" becomes "100".
  digitos.insert(digitos.begin(), '1');
}

}  // namespace

AnsiString NormalizarValorDigitado(std::string_view Texto) {
  const std::string texto = Trim(Texto);
  size_t i = 0;
  // A sign is recognised only as the first character after trimming. A second sign, or a letter or
  // a space inside the text, gives "0,00".
  const bool negativo = i < texto.size() && texto[i] == '-';
  if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) ++i;
  std::string inteiros;
  std::string decimais;
  bool separador = false;
  for (; i < texto.size(); ++i) {
    const char c = texto[i];
    if (IsDigit(c)) {
      (separador ? decimais : inteiros) += c;
    } else if ((c == '.' || c == ',') && !separador) {
      separador = true;
    } else {
      return kValorZero;
    }
  }
  if (inteiros.empty() && decimais.empty()) return kValorZero;

  // Whole cents as a digit string, rounded on the third decimal.
  const bool arredonda_para_cima = decimais.size() > 2 && decimais[2] >= '5';
  decimais.resize(2, '0');
  std::string centavos = inteiros + decimais;
  if (arredonda_para_cima) Incrementa(centavos);
  const size_t primeiro = centavos.find_first_not_of('0');
  if (primeiro == std::string::npos) return kValorZero;
  // Keeps at least three digits so that a sub-unit amount keeps its leading "0"; e.g. "005" stays,
  // and "0007,5" gives "000750", which becomes "750" and then "7,50".
  centavos.erase(0, std::min(primeiro, centavos.size() - 3));
  centavos.insert(centavos.size() - 2, 1, kSeparadorDecimal);
  // A sign is added only after the zero check, so "-0,00" gives "0,00" without a sign.
  if (negativo) centavos.insert(0, 1, '-');
  return centavos;
}

}  // namespace kestrom
