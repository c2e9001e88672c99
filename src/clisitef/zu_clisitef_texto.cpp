/*
 * Plain ASCII text helpers. Maiusculas changes only a to z, so code page 1252 accented letters are
 * left as they are. DivideLinhas cuts at CR, LF or CR LF.
 */
#include "clisitef/zu_clisitef_texto.h"

#include "platform/text.h"

namespace kestrom {

std::string Maiusculas(std::string_view texto) {
  std::string resultado(texto);
  for (char& c : resultado) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return resultado;
}

std::string SoDigitos(std::string_view texto) {
  std::string digitos;
  for (char c : texto) {
    if (IsDigit(c)) digitos += c;
  }
  return digitos;
}

std::vector<std::string> DivideLinhas(std::string_view texto) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  while (inicio < texto.size()) {
    size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string_view::npos) fim = texto.size();
    linhas.emplace_back(texto.substr(inicio, fim - inicio));
    // Each line end takes at most one CR and then one LF, so "A\n\rB" gives "A", "", "B". A final
    // terminator adds no empty line, and an empty text gives no lines.
    if (fim < texto.size() && texto[fim] == '\r') ++fim;
    if (fim < texto.size() && texto[fim] == '\n') ++fim;
    inicio = fim;
  }
  return linhas;
}

}  // namespace kestrom
