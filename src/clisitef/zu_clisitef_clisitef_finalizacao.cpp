// Ending a CliSiTef transaction: confirming or undoing it with the library.
#include <string>

#include "clisitef/clisitef_codigos.h"
#include "clisitef/modal_message.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/cp1252.h"
#include "platform/regional.h"

namespace kestrom {
namespace {}  // namespace

void TZuCliSiTefCliSiTef::FinalizarTransacao(bool Confirma, const AnsiString& DocumentoVinculado) {
  fRespostas.clear();
  fIniciouRequisicao = false;
  if (fReimpressao || (!DocumentoVinculado.empty() &&
                       fDocumentosProcessados.find(DocumentoVinculado) != AnsiString::npos)) {
    return;
  }
  if (fpResp->MsgImpressao() && !fOwner.TransacaoConfirmada()) {
    fOwner.BloquearMouseTeclado(false);
    // The host prints the receipt of a transaction being confirmed, and a failed print turns
    // the confirmation into an undo. An undo is never turned into a confirmation: the receipt
    // of an undone transaction is not printed.
    if (Confirma && fOwner.OnComandaImpressao) {
      int32_t retorno_impressao = -1;
      fOwner.OnComandaImpressao(retorno_impressao, fOwner.Resp(), fDevolucao);
      Confirma = retorno_impressao != 0;
    }
    const AnsiString data = FormatDateTime("yyyymmdd", Now());
    const AnsiString hora = FormatDateTime("hhnnss", Now());
    GravaLog(Utf8ToAnsi(Confirma ? "*** FinalizaTransacaoSiTefInterativo -> Confirmação: SIM "
                                   "Documento: "
                                 : "*** FinalizaTransacaoSiTefInterativo -> Cancelamento: SIM "
                                   "Documento: ") +
             DocumentoVinculado + " Data: " + data + " Hora: " + hora);
    if (EntryPoints().FinalizaTransacaoSiTefInterativo == nullptr) {
      throw Exception(kErroIniciarTEF);
    }
    EntryPoints().FinalizaTransacaoSiTefInterativo(Confirma ? 1 : 0, DocumentoVinculado.c_str(),
                                                   data.c_str(), hora.c_str());
    if (fDevolucao) {
      const std::string aviso = "Transação efetuada com sucesso.\r\nFavor reter o Cupom";
      if (fModoServico) {
        fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, aviso);
      } else {
        ShowModalMessage(aviso);
      }
    }
  }
  if (!Confirma) {
    fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, "Transação \"TEF\" não efetuada.");
    GravaLog(DocumentoVinculado);
  }
}

int32_t TZuCliSiTefCliSiTef::ObtemQuantidadeTransacoesPendentes(TDateTime Data,
                                                                const AnsiString& CupomFiscal) {
  if (EntryPoints().ObtemQuantidadeTransacoesPendentes == nullptr) {
    throw Exception(kErroIniciarTEF);
  }
  const AnsiString data = FormatDateTime("yyyymmdd", Data);
  return EntryPoints().ObtemQuantidadeTransacoesPendentes(data.c_str(), CupomFiscal.c_str());
}

}  // namespace kestrom
