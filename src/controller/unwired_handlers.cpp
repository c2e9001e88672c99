// Handlers and component callbacks whose work is not wired in yet: each handler accepts its
// message and sends no reply; each callback answers what lets the component go on.
#include "controller/dm_sitef.h"

namespace kestrom {

void TDmSitef::StartTransaction(ClientConnection& /*connection*/, const std::string& /*pContent*/,
                                const std::optional<TSession>& /*pSession*/) {}

void TDmSitef::CancelTransactionInProgress(ClientConnection& /*connection*/,
                                           const std::string& /*pContent*/) {}

// Shows nothing; the answer stays "none".
void TDmSitef::ZuCliSiTefExibeMsg(TZuCliSiTefOperacaoMensagem /*Operacao*/,
                                  const std::string& /*Mensagem*/, TModalResult& /*AModalResult*/) {
}

// The copy is not relayed to the client yet; reported printed.
void TDmSitef::ZuCliSiTefComandaECFImprimeVia(TZuCliSiTefTipoRelatorio /*TipoRelatorio*/,
                                              int32_t /*Via*/,
                                              const std::vector<std::string>& /*ImagemComprovante*/,
                                              int32_t& RetornoECF) {
  RetornoECF = 1;
}

// The printer state only: "R" while the CliSiTef manager is current and not initialised, else
// "L". The amounts are not answered yet.
void TDmSitef::ZuCliSiTefInfoECF(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF) {
  if (Operacao != TZuCliSiTefInfoECF::ineEstadoECF) return;
  const TZuCliSiTefClass* atual = ZuCliSiTef.TEF();
  const TZuCliSiTefTipo tipo = ZuCliSiTef.GPAtual();
  const bool naoInicializado = atual == nullptr || !atual->Inicializado();
  RetornoECF = naoInicializado &&
                       (tipo == TZuCliSiTefTipo::gpCliSiTef || tipo == TZuCliSiTefTipo::gpVeSPague)
                   ? "R"
                   : "L";
}

}  // namespace kestrom
