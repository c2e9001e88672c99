/*
 * Converts a value's stored text to and from integers, cent amounts and dates or times, and rounds
 * Currency to whole cents. Date and time readers keep only the digits, check the length, take
 * fixed positions with Par and build the result with Monta. Writers go through Formata, so a zero
 * date or time stores an empty text, which the request setters treat as removing the key.
 */
#include "clisitef/zu_clisitef_informacao.h"

#include "clisitef/zu_clisitef_texto.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// The number of `len` digits at `pos` of an all-digit text long enough to hold them.
int Par(const std::string& digitos, size_t pos, size_t len = 2) {
  return DigitsAt(digitos, pos, len).value_or(0);
}

TDateTime Monta(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  TDateTime result;
  TDateTime::TryFromParts({year, month, day, hour, minute, second, 0}, result);
  return result;
}

// `value` in the date-time pattern `formato`; a zero value gives an empty text.
AnsiString Formata(TDateTime value, const char* formato) {
  return value.IsZero() ? AnsiString() : FormatDateTime(formato, value);
}

}  // namespace

int64_t CentavosDe(Currency Valor) {
  // Divided before it is rounded, so that no amount of the whole range overflows.
  const int64_t centavos = Valor.Raw() / 100;
  // C++ division truncates toward zero and the remainder keeps the sign of the dividend. So 12.345
  // (raw 123450) gives 1234 with remainder 50, rounding to 1235, and -0.126 (raw -1260) gives -12
  // with remainder -60, rounding to -13.
  const int64_t resto = Valor.Raw() % 100;
  return centavos + (resto >= 50 ? 1 : resto <= -50 ? -1 : 0);
}

int32_t TZuCliSiTefInformacao::AsInteger() const {
  const std::optional<int64_t> valor = ParseInteger(Trim(fInformacao));
  // A number that parses but does not fit, such as 2147483648, reads as 0, just as non-numeric
  // text does.
  return valor && *valor >= INT32_MIN && *valor <= INT32_MAX ? static_cast<int32_t>(*valor) : 0;
}

void TZuCliSiTefInformacao::SetAsInteger(int32_t Value) {
  fInformacao = Value == 0 ? AnsiString() : std::to_string(Value);
}

double TZuCliSiTefInformacao::AsFloat() const {
  std::string texto;
  // Both separators are dropped whatever their role: "1.234,56" becomes "123456" and reads
  // 1234.56, and "-12,5" becomes "-125" and reads -1.25.
  for (char c : Trim(fInformacao)) {
    if (c != ',' && c != '.') texto += c;
  }
  const std::optional<int64_t> centavos = ParseInteger(texto);
  return centavos ? static_cast<double>(*centavos) / 100.0 : 0.0;
}

void TZuCliSiTefInformacao::SetAsFloat(double Value) {
  // The value is rounded through Currency, so 0.05 gives 5 cents and stores "005", and -1.5 gives
  // -150 and stores "-150".
  const int64_t centavos = CentavosDe(Currency::FromDouble(Value));
  if (centavos == 0) {
    fInformacao.clear();
    return;
  }
  // The digits are padded without the sign and the sign is added in front afterwards, so -5 cents
  // writes "-005", not "00-5".
  const uint64_t magnitude = centavos < 0 ? -static_cast<uint64_t>(centavos) : centavos;
  fInformacao = ZeroPad(std::to_string(magnitude), 3);
  if (centavos < 0) fInformacao.insert(0, 1, '-');
}

TDateTime TZuCliSiTefInformacao::AsDate() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 8) return {};
  // Positions in DDMMYYYY are day 0-1, month 2-3 and year 4-7; separators were already dropped,
  // and digits past the eighth are ignored.
  return Monta(Par(d, 4, 4), Par(d, 2), Par(d, 0));
}

void TZuCliSiTefInformacao::SetAsDate(TDateTime Value) { fInformacao = Formata(Value, "ddmmyyyy"); }

TDateTime TZuCliSiTefInformacao::AsTime() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 6) return {};
  return Monta(1899, 12, 30, Par(d, 0), Par(d, 2), Par(d, 4));
}

void TZuCliSiTefInformacao::SetAsTime(TDateTime Value) { fInformacao = Formata(Value, "hhnnss"); }

TDateTime TZuCliSiTefInformacao::AsTimeStamp() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 10) return {};
  // Positions in DDMMHHNNSS are day 0-1, month 2-3, hour 4-5, minute 6-7 and second 8-9.
  return Monta(Now().Decode().year, Par(d, 2), Par(d, 0), Par(d, 4), Par(d, 6), Par(d, 8));
}

void TZuCliSiTefInformacao::SetAsTimeStamp(TDateTime Value) {
  fInformacao = Formata(Value, "ddmmhhnnss");
}

TDateTime TZuCliSiTefInformacao::AsTimeStampSQL() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 14) return {};
  // Positions in YYYYMMDDHHNNSS are year 0-3, then two digits each for month, day, hour, minute
  // and second.
  return Monta(Par(d, 0, 4), Par(d, 4), Par(d, 6), Par(d, 8), Par(d, 10), Par(d, 12));
}

void TZuCliSiTefInformacao::SetAsTimeStampSQL(TDateTime Value) {
  fInformacao = Formata(Value, "yyyymmddhhnnss");
}

}  // namespace kestrom
