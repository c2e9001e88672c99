// Operations of the manager base class that exchange files with a separate standard manager
// program, keep backups of pending responses or print reports. The CliSiTef manager provides
// its own forms of the request operations; until these base forms are provided, each raises
// EZuCliSiTefErro naming itself.
#include "clisitef/zu_clisitef_class.h"

namespace kestrom {

void TZuCliSiTefClass::IniciarRequisicao(const std::string&, int32_t) {
  OperacaoNaoDisponivel("IniciarRequisicao");
}
void TZuCliSiTefClass::AdicionarIdentificacao() { OperacaoNaoDisponivel("AdicionarIdentificacao"); }
void TZuCliSiTefClass::FinalizarRequisicao() { OperacaoNaoDisponivel("FinalizarRequisicao"); }
void TZuCliSiTefClass::LerRespostaRequisicao() { OperacaoNaoDisponivel("LerRespostaRequisicao"); }
void TZuCliSiTefClass::FinalizarResposta(bool) { OperacaoNaoDisponivel("FinalizarResposta"); }
void TZuCliSiTefClass::ProcessarResposta() { OperacaoNaoDisponivel("ProcessarResposta"); }
bool TZuCliSiTefClass::ProcessarRespostaPagamento(const std::string&, Currency) {
  OperacaoNaoDisponivel("ProcessarRespostaPagamento");
}
void TZuCliSiTefClass::AtivarGP() { OperacaoNaoDisponivel("AtivarGP"); }
void TZuCliSiTefClass::ConfirmarTransacoesAnteriores() {
  OperacaoNaoDisponivel("ConfirmarTransacoesAnteriores");
}
void TZuCliSiTefClass::ATV() { OperacaoNaoDisponivel("ATV"); }
bool TZuCliSiTefClass::ADM() { OperacaoNaoDisponivel("ADM"); }
bool TZuCliSiTefClass::CRT(Currency, const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&, int32_t) {
  OperacaoNaoDisponivel("CRT");
}
bool TZuCliSiTefClass::CHQ(Currency, const std::string&, const std::string&, const std::string&,
                           char, const std::string&, TDateTime, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  OperacaoNaoDisponivel("CHQ");
}
void TZuCliSiTefClass::NCN(const std::string&, const std::string&, const std::string&, Currency,
                           const std::string&) {
  OperacaoNaoDisponivel("NCN");
}
void TZuCliSiTefClass::CNF(const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  OperacaoNaoDisponivel("CNF");
}
bool TZuCliSiTefClass::CNC() { OperacaoNaoDisponivel("CNC"); }
bool TZuCliSiTefClass::CNC(const std::string&, const std::string&, TDateTime, Currency) {
  OperacaoNaoDisponivel("CNC");
}

}  // namespace kestrom
