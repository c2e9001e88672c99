// Ending a CliSiTef transaction: confirming or undoing it with the library.
#include <string>

#include "clisitef/clisitef_codigos.h"
#include "clisitef/modal_message.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/cp1252.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// The value of key 899-`Sequencia` of `Resp`'s content, or `Padrao` when it is absent or blank.
AnsiString InformacaoOu(TZuCliSiTefResp& Resp, int Sequencia, const AnsiString& Padrao) {
  // Trimming first means a value made only of spaces also falls back to `Padrao`.
  const AnsiString valor =
      Trim(Resp.Conteudo().LeInformacao(kIdentificacaoAutomacao, Sequencia).AsString());
  return valor.empty() ? Padrao : valor;
}

}  // namespace

// The log line is written before the entry point is checked, so even an attempt that throws
// `kErroIniciarTEF` is logged. `Confirma` reaches the library as 1 or 0, and the three strings are
// passed as they are.
void TZuCliSiTefCliSiTef::ChamarFinalizaTransacao(bool Confirma,
                                                  const AnsiString& DocumentoVinculado,
                                                  const AnsiString& Data, const AnsiString& Hora) {
  GravaLog(Utf8ToAnsi(Confirma ? "*** FinalizaTransacaoSiTefInterativo -> Confirmação: SIM "
                                 "Documento: "
                               : "*** FinalizaTransacaoSiTefInterativo -> Cancelamento: SIM "
                                 "Documento: ") +
           DocumentoVinculado + " Data: " + Data + " Hora: " + Hora);
  if (EntryPoints().FinalizaTransacaoSiTefInterativo == nullptr) {
    throw Exception(kErroIniciarTEF);
  }
  EntryPoints().FinalizaTransacaoSiTefInterativo(Confirma ? 1 : 0, DocumentoVinculado.c_str(),
                                                 Data.c_str(), Hora.c_str());
}

// Uses the fiscal date and time stored in the response, and the current time only for a missing or
// blank one. `Now()` is read once, so both fallbacks come from the same instant. The method always
// returns true; a missing entry point throws instead.
bool TZuCliSiTefCliSiTef::ConfirmarBackupRecuperado() {
  const TDateTime agora = Now();
  ChamarFinalizaTransacao(true, Utf8ToAnsi(fpResp->DocumentoVinculado()),
                          InformacaoOu(*fpResp, kSeqDataFiscal, FormatDateTime("yyyymmdd", agora)),
                          InformacaoOu(*fpResp, kSeqHoraFiscal, FormatDateTime("hhnnss", agora)));
  return true;
}

void TZuCliSiTefCliSiTef::FinalizarTransacao(bool Confirma, const AnsiString& DocumentoVinculado) {
  // These are reset before the early return, so a skipped finalisation still leaves no preset
  // answers or open-request flag behind.
  fRespostas.clear();
  fIniciouRequisicao = false;
  // `find` matches any substring of `fDocumentosProcessados`. A reprint, or a document already
  // present there, ends here without calling the library or showing the failure message.
  if (fReimpressao || (!DocumentoVinculado.empty() &&
                       fDocumentosProcessados.find(DocumentoVinculado) != AnsiString::npos)) {
    return;
  }
  // The library is called only when the response carries a receipt message and the owner has not
  // yet confirmed the transaction.
  if (fpResp->MsgImpressao() && !fOwner.TransacaoConfirmada()) {
    fOwner.BloquearMouseTeclado(false);
    // The host prints the receipt of a transaction being confirmed, and a failed print turns
    // the confirmation into an undo. An undo is never turned into a confirmation: the receipt
    // of an undone transaction is not printed.
    if (Confirma && fOwner.OnComandaImpressao) {
      // Starting at -1 means a callback that leaves the value unset keeps the confirmation. Only a
      // return of 0 turns it into an undo.
      int32_t retorno_impressao = -1;
      fOwner.OnComandaImpressao(retorno_impressao, fOwner.Resp(), fDevolucao);
      Confirma = retorno_impressao != 0;
    }
    const AnsiString data = FormatDateTime("yyyymmdd", Now());
    const AnsiString hora = FormatDateTime("hhnnss", Now());
    ChamarFinalizaTransacao(Confirma, DocumentoVinculado, data, hora);
    if (fDevolucao) {
      const std::string aviso = "Transação efetuada com sucesso.\r\nFavor reter o Cupom";
      if (fModoServico) {
        fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, aviso);
      } else {
        ShowModalMessage(aviso);
      }
    }
  }
  // This also runs when the condition above skipped the library call, so an undo is reported and
  // logged either way.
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
