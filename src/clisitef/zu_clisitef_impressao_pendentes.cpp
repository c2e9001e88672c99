// The receipts of the component's pending responses, printed before they are confirmed.
#include <exception>
#include <string>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_impressao.h"

namespace kestrom {
namespace {

// Payment orders above this one are printed in a management report.
constexpr int32_t kMaiorOrdemVinculado = 998;

}  // namespace

// Prints every pending receipt. If printing ends well the responses are confirmed; if not, the
// open coupon is cancelled and the responses are undone. Either way the list is empty at the end
// unless a non-ECF exception leaves the method.
void TZuCliSiTef::ImprimirTransacoesPendentes() {
  if (fpRespostasPendentes.Count() == 0) return;
  GravaLog("ImprimirTransacoesPendentes");
  LiberarECF(true);
  std::string autenticacao;
  const TZuCliSiTefArrayGrupoRespostasPendentes grupos = AgruparRespostasPendentes();
  BloquearMouseTeclado(true);

  bool gerencial = false;
  bool impresso = false;
  // The first pass prints tied receipts. A pass is repeated only after an ECF failure and a yes
  // from the operator, and every repeat reprints all responses as management reports.
  for (;;) {
    try {
      if (gerencial) {
        ImprimirRelatoriosGerenciais(autenticacao);
      } else {
        ImprimirComprovantesVinculados(grupos, autenticacao);
      }
      impresso = true;
    } catch (const EZuCliSiTefECF&) {
      impresso = false;
    }
    if (impresso ||
        DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmYesNo, kPerguntaImprimirNovamente) != mrYes) {
      break;
    }
    gerencial = true;
  }

  if (impresso) {
    ConfirmarTransacoesPendentes();
  } else {
    try {
      ComandarECF(TZuCliSiTefOperacaoECF::opeCancelaCupom);
    } catch (const std::exception&) {
      // The coupon may be gone with the printer; the transactions are undone all the same.
    }
    CancelarTransacoesPendentes();
  }
  BloquearMouseTeclado(false);
  // By this point ImprimirPendente has shown and cleared the authentication of every earlier
  // response, so only the last response's authentication can remain.
  if (!autenticacao.empty()) DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, autenticacao);
  fpRespostasPendentes.Clear();
}

// Prints one management report for all pending responses. The first response with copies opens it,
// and it is closed once after the loop; if no response has copies, no report is opened.
void TZuCliSiTef::ImprimirRelatoriosGerenciais(std::string& Autenticacao) {
  LiberarECF(false);
  bool aberto = false;
  for (int i = 0; i < fpRespostasPendentes.Count(); ++i) {
    ImprimirPendente(
        i, true,
        [&](const TZuCliSiTefResp&, int32_t Vias) {
          if (aberto || Vias <= 0) return;
          ComandarECF(TZuCliSiTefOperacaoECF::opeAbreGerencial);
          aberto = true;
        },
        Autenticacao);
  }
  if (aberto) ComandarECF(TZuCliSiTefOperacaoECF::opeFechaGerencial);
}

void TZuCliSiTef::ImprimirComprovantesVinculados(
    const TZuCliSiTefArrayGrupoRespostasPendentes& Grupos, std::string& Autenticacao) {
  bool gerencial = false;
  bool gerencial_aberto = false;
  int32_t ordem_anterior = -1;
  for (const TZuCliSiTefGrupoRespostasPendentes& grupo : Grupos) {
    // The groups are sorted by payment order and the flag never goes back to false. With orders 1,
    // 2 and 999, orders 1 and 2 print as tied coupons and 999 as a management report, as does any
    // group after it.
    if (grupo.OrdemPagamento > kMaiorOrdemVinculado) gerencial = true;
    for (int i = 0; i < fpRespostasPendentes.Count(); ++i) {
      if (fpRespostasPendentes[i].OrdemPagamento() != grupo.OrdemPagamento) continue;
      ImprimirPendente(
          i, gerencial,
          [&](const TZuCliSiTefResp& Resp, int32_t Vias) {
            // Only the first response of a payment order that has copies opens the document, with
            // the group's index and total. Later responses of that order print into the same
            // document.
            if (Vias <= 0 || Resp.OrdemPagamento() == ordem_anterior) return;
            ordem_anterior = Resp.OrdemPagamento();
            if (gerencial) {
              ComandarECF(TZuCliSiTefOperacaoECF::opeAbreGerencial);
              gerencial_aberto = true;
            } else {
              ECFAbreVinculado(Resp.DocumentoVinculado(), grupo.IndiceFPG_ECF, grupo.Total);
            }
          },
          Autenticacao);
    }
    // ordem_anterior stays -1 until some response opens a document; until then there is nothing to
    // close.
    if (ordem_anterior == -1) continue;
    if (gerencial_aberto) {
      ComandarECF(TZuCliSiTefOperacaoECF::opeFechaGerencial);
      gerencial_aberto = false;
    } else {
      ComandarECF(TZuCliSiTefOperacaoECF::opeFechaVinculado);
    }
  }
}

// Prints one pending response. It selects the response's manager, shows its special texts, lets
// Abrir open the document, prints each copy, then waits and removes the texts. Any authentication
// text goes into Autenticacao.
void TZuCliSiTef::ImprimirPendente(
    int Indice, bool Gerencial, const std::function<void(const TZuCliSiTefResp&, int32_t)>& Abrir,
    std::string& Autenticacao) {
  TZuCliSiTefResp& resp = fpRespostasPendentes[Indice];
  SetGPAtual(resp.TipoGP());
  const int32_t vias = NumeroViasImpressao(resp, TefAtual().NumVias());
  // For example, with 3 pending responses only index 2 counts as the last.
  const bool ultima_resposta = Indice == fpRespostasPendentes.Count() - 1;
  // The object is created before the copies, so printing time counts toward the wait. If
  // ECFImprimeVia throws, its destructor removes the texts.
  TextosEspeciais textos(*this);
  textos.Exibir(resp, vias);
  Abrir(resp, vias);
  // With vias 0 nothing prints; via 1 uses the first image and every later via uses the second.
  for (int32_t via = 1; via <= vias; ++via) {
    ECFImprimeVia(
        Gerencial ? TZuCliSiTefTipoRelatorio::trGerencial : TZuCliSiTefTipoRelatorio::trVinculado,
        via, via == 1 ? resp.ImagemComprovante1aVia() : resp.ImagemComprovante2aVia());
    // Every copy except the final one of the last response gets a line feed and a tear-off
    // message. With two responses of 2 copies each, that makes three messages.
    if (Gerencial && !(ultima_resposta && via == vias)) {
      ComandarECF(TZuCliSiTefOperacaoECF::opePulaLinhas);
      DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmDestaqueVia, DestaqueVia(via));
    }
  }
  textos.AguardarERemover(fEsperaSTS);
  if (fExibirMsgAutenticacao && !resp.Autenticacao().empty()) {
    Autenticacao = "Favor anotar no verso do Cheque:\r\n" + resp.Autenticacao();
  }
  // An earlier response's authentication is shown now, before a later response can overwrite it;
  // the last response's text is left for the caller.
  if (!ultima_resposta && !Autenticacao.empty()) {
    DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, Autenticacao);
    Autenticacao.clear();
  }
}

}  // namespace kestrom
