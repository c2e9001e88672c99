// The component's fiscal-printer (ECF) commands, each one a call of the host's callback.
#include <string>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_formata.h"

namespace kestrom {

std::string TZuCliSiTef::NomeGPAtual() const {
  // Gives an empty name when no manager is active.
  return fTefClass != nullptr ? fTefClass->Name() : std::string();
}

// Logs and always throws, so callers never continue past a failure.
void TZuCliSiTef::FalhaECF(const std::string& Texto) const {
  GravaLog(Texto);
  throw EZuCliSiTefECF(Texto);
}

int32_t TZuCliSiTef::ComandarECF(TZuCliSiTefOperacaoECF Operacao) {
  const std::string operacao(Name(Operacao));
  GravaLog(NomeGPAtual() + " ComandarECF: Oper: " + operacao);
  // Starting at -1, an absent callback or one that leaves a negative value counts as not handled.
  // 0 counts as a print error, and only a positive value is returned.
  int32_t retorno = -1;
  if (OnComandaECF) OnComandaECF(Operacao, Resp(), retorno);
  if (retorno < 0) FalhaECF("Operação [" + operacao + "] não tratada em \"OnComandaECF\"");
  if (retorno == 0) FalhaECF("Erro ao imprimir comprovante \"TEF\"");
  return retorno;
}

int32_t TZuCliSiTef::ECFSubtotaliza(Currency DescAcres) {
  GravaLog(NomeGPAtual() + " ECFSubtotaliza: DescAcres: " + FormataValor(DescAcres));
  // Without a subtotal callback, the generic command is used and its result returned. With one, a
  // successful subtotal is followed by `opeImprimePagamentos`, and the subtotal callback's value
  // is returned.
  if (!OnComandaECFSubtotaliza) {
    return ComandarECF(TZuCliSiTefOperacaoECF::opeSubTotalizaCupom);
  }
  int32_t retorno = -1;
  OnComandaECFSubtotaliza(DescAcres, retorno);
  if (retorno < 0) FalhaECF("\"OnComandaECFSubtotaliza\" não tratada");
  if (retorno == 0) FalhaECF("Erro ao executar \"OnComandaECFSubtotaliza\"");
  ComandarECF(TZuCliSiTefOperacaoECF::opeImprimePagamentos);
  return retorno;
}

int32_t TZuCliSiTef::ECFPagamento(const std::string& Indice, Currency Valor) {
  GravaLog(NomeGPAtual() + " ECFPagamento: Indice: " + Indice + " Valor: " + FormataValor(Valor));
  int32_t retorno = -1;
  if (OnComandaECFPagamento) OnComandaECFPagamento(Indice, Valor, retorno);
  if (retorno < 0) FalhaECF("\"OnComandaECFPagamento\" não tratada");
  if (retorno == 0) FalhaECF("Erro ao executar \"OnComandaECFPagamento\"");
  return retorno;
}

int32_t TZuCliSiTef::ECFAbreVinculado(const std::string& COO, const std::string& Indice,
                                      Currency Valor) {
  GravaLog(NomeGPAtual() + " ECFAbreVinculado: COO: " + COO + " Indice: " + Indice +
           " Valor: " + FormataValor(Valor));
  int32_t retorno = -1;
  if (OnComandaECFAbreVinculado) {
    OnComandaECFAbreVinculado(COO, Indice, Valor, retorno);
  }
  if (retorno < 0) FalhaECF("\"OnComandaECFAbreVinculado\" não tratado");
  if (retorno == 0) FalhaECF("Erro ao executar \"OnComandaECFAbreVinculado\"");
  return retorno;
}

int32_t TZuCliSiTef::ECFImprimeVia(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                                   const std::vector<std::string>& ImagemComprovante) {
  GravaLog(NomeGPAtual() + " ECFImprimeVia: " + std::string(Name(TipoRelatorio)) +
           " Via: " + std::to_string(Via));
  int32_t retorno = -1;
  if (OnComandaECFImprimeVia)
    OnComandaECFImprimeVia(TipoRelatorio, Via, ImagemComprovante, retorno);
  if (retorno < 0) FalhaECF("\"OnComandaECFImprimeVia\" não tratado");
  if (retorno == 0) FalhaECF("Erro ao executar \"OnComandaECFImprimeVia\"");
  return retorno;
}

void TZuCliSiTef::FinalizarCupom(bool DesbloquearMouseTecladoNoTermino) {
  // Only logs; no printer command is sent.
  GravaLog(DesbloquearMouseTecladoNoTermino ? "FinalizarCupom, DesbloquearMouseTecladoNoTermino"
                                            : "FinalizarCupom");
}

void TZuCliSiTef::LiberarECF(bool FinalizarCupomAberto) {
  // 'L', which the error calls free, returns at once. 'C' closes the linked receipt and 'G'/'R'
  // close the managerial report. 'N'/'P'/'V' finalise only when asked. Any other letter does
  // nothing.
  switch (EstadoECF()) {
    case 'L':
      return;
    case 'C':
      ComandarECF(TZuCliSiTefOperacaoECF::opeFechaVinculado);
      break;
    case 'G':
    case 'R':
      ComandarECF(TZuCliSiTefOperacaoECF::opeFechaGerencial);
      break;
    case 'N':
    case 'P':
    case 'V':
      if (FinalizarCupomAberto) FinalizarCupom(false);
      break;
    default:
      break;
  }
  // The state is read again after the command, so a command that leaves the printer busy still
  // throws.
  if (EstadoECF() != 'L') throw EZuCliSiTefECF("ECF não está LIVRE");
}

}  // namespace kestrom
