#include "clisitef/modal_message.h"

#include <cstdio>

namespace kestrom {

void ShowModalMessage(const std::string& Mensagem) {
  std::string linha;
  linha.reserve(Mensagem.size() + 1);
  for (size_t i = 0; i < Mensagem.size(); ++i) {
    const char c = Mensagem[i];
    if (c == '\r' && i + 1 < Mensagem.size() && Mensagem[i + 1] == '\n') continue;
    linha += (c == '\r' || c == '\n') ? ' ' : c;
  }
  linha += '\n';
  std::fputs(linha.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace kestrom
