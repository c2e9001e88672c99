#include "clisitef/zu_clisitef_linha.h"

#include <string_view>

#include "platform/text.h"

namespace kestrom {
namespace {

// A 16-bit integer; 0 when the text is not one.
int16_t LeInteiro16(std::string_view texto) {
  const std::optional<int64_t> valor = ParseInteger(texto);
  return valor && *valor >= INT16_MIN && *valor <= INT16_MAX ? static_cast<int16_t>(*valor) : 0;
}

}  // namespace

AnsiString FormataChave(int Identificacao, int Sequencia) {
  return ZeroPad(std::to_string(Identificacao), 3) + "-" +
         ZeroPad(std::to_string(Sequencia), 3).substr(0, 3);
}

void TZuCliSiTefLinha::SetLinha(const AnsiString& Value) {
  fLinha = Value;
  const size_t p = (Value + " ").find(kSeparadorLinha);
  if (p == AnsiString::npos) {
    fIdentificacao = 0;
    fSequencia = 0;
    fZuCliSiTefLinhaInformacao.SetAsString({});
    return;
  }
  const std::string_view chave = std::string_view(Value).substr(0, p);
  fZuCliSiTefLinhaInformacao.SetAsString(p + 3 < Value.size() ? Value.substr(p + 3) : "");
  // Index of the "-" that ends the identification; an earlier "-" is taken as the fourth
  // character.
  size_t d = chave.find('-');
  if (d == std::string_view::npos || d < 3) d = 3;
  fIdentificacao = LeInteiro16(chave.substr(0, d));
  fSequencia = d + 1 < chave.size() ? LeInteiro16(chave.substr(d + 1, 3)) : 0;
}

AnsiString TZuCliSiTefLinha::Chave() const {
  const size_t p = (fLinha + " ").find(kSeparadorLinha);
  return p == AnsiString::npos ? AnsiString() : fLinha.substr(0, p);
}

}  // namespace kestrom
