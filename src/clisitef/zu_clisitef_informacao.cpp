#include "clisitef/zu_clisitef_informacao.h"

#include <cstdio>
#include <string_view>

#include "clisitef/zu_clisitef_texto.h"

namespace kestrom {
namespace {

// The number of `len` digits at `pos` of an all-digit text.
int Par(const std::string& digitos, size_t pos, size_t len = 2) {
  int value = 0;
  for (size_t i = pos; i < pos + len; ++i) value = value * 10 + (digitos[i] - '0');
  return value;
}

TDateTime Monta(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  TDateTime result;
  TDateTime::TryFromParts({year, month, day, hour, minute, second, 0}, result);
  return result;
}

// `value` printed with `formato`, which takes the year, month, day, hour, minute and second in
// the order `campos` lists them ("ymdhns"); a zero value gives an empty text.
AnsiString Formata(TDateTime value, const char* formato, std::string_view campos) {
  if (value.IsZero()) return {};
  const TDateTime::Parts p = value.Decode();
  int valores[6] = {};
  for (size_t i = 0; i < campos.size(); ++i) {
    switch (campos[i]) {
      case 'y':
        valores[i] = p.year;
        break;
      case 'm':
        valores[i] = p.month;
        break;
      case 'd':
        valores[i] = p.day;
        break;
      case 'h':
        valores[i] = p.hour;
        break;
      case 'n':
        valores[i] = p.minute;
        break;
      default:
        valores[i] = p.second;
        break;
    }
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, formato, valores[0], valores[1], valores[2], valores[3],
                valores[4], valores[5]);
  return buffer;
}

}  // namespace

int64_t CentavosDe(Currency Valor) {
  const int64_t raw = Valor.Raw();
  return raw >= 0 ? (raw + 50) / 100 : -((-raw + 50) / 100);
}

int32_t TZuCliSiTefInformacao::AsInteger() const {
  const std::optional<int64_t> valor = LeInteiro(Apara(fInformacao));
  return valor && *valor >= INT32_MIN && *valor <= INT32_MAX ? static_cast<int32_t>(*valor) : 0;
}

void TZuCliSiTefInformacao::SetAsInteger(int32_t Value) {
  fInformacao = Value == 0 ? AnsiString() : std::to_string(Value);
}

double TZuCliSiTefInformacao::AsFloat() const {
  std::string texto;
  for (char c : Apara(fInformacao)) {
    if (c != ',' && c != '.') texto += c;
  }
  const std::optional<int64_t> centavos = LeInteiro(texto);
  return centavos ? static_cast<double>(*centavos) / 100.0 : 0.0;
}

void TZuCliSiTefInformacao::SetAsFloat(double Value) {
  const int64_t centavos = CentavosDe(Currency::FromDouble(Value));
  if (centavos == 0) {
    fInformacao.clear();
    return;
  }
  const uint64_t magnitude = centavos < 0 ? -static_cast<uint64_t>(centavos) : centavos;
  std::string digitos = std::to_string(magnitude);
  if (digitos.size() < 3) digitos.insert(0, 3 - digitos.size(), '0');
  fInformacao = (centavos < 0 ? "-" : "") + digitos;
}

TDateTime TZuCliSiTefInformacao::AsDate() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 8) return {};
  return Monta(Par(d, 4, 4), Par(d, 2), Par(d, 0));
}

void TZuCliSiTefInformacao::SetAsDate(TDateTime Value) {
  fInformacao = Formata(Value, "%02d%02d%04d", "dmy");
}

TDateTime TZuCliSiTefInformacao::AsTime() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 6) return {};
  return Monta(1899, 12, 30, Par(d, 0), Par(d, 2), Par(d, 4));
}

void TZuCliSiTefInformacao::SetAsTime(TDateTime Value) {
  fInformacao = Formata(Value, "%02d%02d%02d", "hns");
}

TDateTime TZuCliSiTefInformacao::AsTimeStamp() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 10) return {};
  return Monta(Now().Decode().year, Par(d, 2), Par(d, 0), Par(d, 4), Par(d, 6), Par(d, 8));
}

void TZuCliSiTefInformacao::SetAsTimeStamp(TDateTime Value) {
  fInformacao = Formata(Value, "%02d%02d%02d%02d%02d", "dmhns");
}

TDateTime TZuCliSiTefInformacao::AsTimeStampSQL() const {
  const std::string d = SoDigitos(fInformacao);
  if (d.size() < 14) return {};
  return Monta(Par(d, 0, 4), Par(d, 4), Par(d, 6), Par(d, 8), Par(d, 10), Par(d, 12));
}

void TZuCliSiTefInformacao::SetAsTimeStampSQL(TDateTime Value) {
  fInformacao = Formata(Value, "%04d%02d%02d%02d%02d%02d", "ymdhns");
}

}  // namespace kestrom
