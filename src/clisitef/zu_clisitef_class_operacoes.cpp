// Operations of the manager base class that exchange files with a separate standard manager
// program, keep backups of pending responses or print reports. The CliSiTef manager provides
// its own forms of the request operations; until these base forms are provided, each raises
// EZuCliSiTefErro naming itself.
#include "clisitef/zu_clisitef_class.h"

namespace kestrom {

bool TZuCliSiTefClass::ProcessarRespostaPagamento(const std::string&, Currency) {
  OperacaoNaoDisponivel("ProcessarRespostaPagamento");
}

}  // namespace kestrom
