// The receipt of an operation that is not a payment (administrative, activation, cancellation),
// printed as a management report and then confirmed or undone.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_backup.h"
#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_impressao.h"
#include "platform/cp1252.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

// Brings the printer to the free state, cancelling a coupon left open. Throws EZuCliSiTefECF
// "ECF não está LIVRE" when it is still not free.
void LiberarECFParaRelatorio(TZuCliSiTef& Zu) {
  switch (Zu.EstadoECF()) {
    case 'L':
      return;
    case 'C':
      Zu.ComandarECF(TZuCliSiTefOperacaoECF::opeFechaVinculado);
      break;
    case 'G':
    case 'R':
      Zu.ComandarECF(TZuCliSiTefOperacaoECF::opeFechaGerencial);
      break;
    case 'N':
    case 'P':
    case 'V':
      Zu.ComandarECF(TZuCliSiTefOperacaoECF::opeCancelaCupom);
      break;
    default:
      break;
  }
  if (Zu.EstadoECF() != 'L') throw EZuCliSiTefECF("ECF não está LIVRE");
}

// Prints every copy of `Resp` that has lines in one management report.
void ImprimirViasRelatorio(TZuCliSiTef& Zu, const TZuCliSiTefResp& Resp, int32_t NumVias) {
  bool aberto = false;
  for (int32_t via = 1; via <= NumVias; ++via) {
    const std::vector<std::string>& linhas =
        via == 1 ? Resp.ImagemComprovante1aVia() : Resp.ImagemComprovante2aVia();
    if (linhas.empty()) continue;
    if (!aberto) {
      Zu.ComandarECF(TZuCliSiTefOperacaoECF::opeAbreGerencial);
      aberto = true;
    } else {
      if (via != 1) Zu.ComandarECF(TZuCliSiTefOperacaoECF::opePulaLinhas);
      Zu.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmDestaqueVia, DestaqueVia(via));
    }
    Zu.ECFImprimeVia(TZuCliSiTefTipoRelatorio::trGerencial, via, linhas);
  }
  if (aberto) Zu.ComandarECF(TZuCliSiTefOperacaoECF::opeFechaGerencial);
}

}  // namespace

void TZuCliSiTefClass::ImprimirEConfirmarResposta(std::unique_ptr<TZuCliSiTefResp> Copia) {
  TZuCliSiTef& zu = Coordenador(*this);
  TZuCliSiTefRespostasPendentes& pendentes = zu.RespostasPendentes();
  pendentes.Add(std::move(Copia));
  try {
    ImprimirRelatorio();
    if (zu.OnDepoisConfirmarTransacoes) zu.OnDepoisConfirmarTransacoes(pendentes);
  } catch (...) {
    pendentes.Clear();
    throw;
  }
  pendentes.Clear();
}

void TZuCliSiTefClass::ImprimirRelatorio() {
  VerificarIniciouRequisicao();
  TZuCliSiTef& zu = Coordenador(*this);
  TZuCliSiTefResp& resp = zu.Resp();
  if (resp.QtdLinhasComprovante() <= 0) return;
  GravaLog(Utf8ToAnsi(fName + " ImprimirRelatorio: " + fpReq->Header()));
  if (fpSalvarArquivoBackup) CopiarResposta();

  zu.BloquearMouseTeclado(true);
  bool impresso = false;
  for (;;) {
    try {
      LiberarECFParaRelatorio(zu);
      TextosEspeciais textos(zu);
      textos.ExibirDuranteImpressao(resp);
      ImprimirViasRelatorio(zu, resp, fpNumVias);
      impresso = true;
      textos.AguardarERemover(zu.EsperaSleep());
    } catch (const EZuCliSiTefECF&) {
      // Printing failed; the operator decides whether to try again.
    }
    if (impresso ||
        zu.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmYesNo, kPerguntaImprimirNovamente) != mrYes) {
      break;
    }
  }

  // Confirmed after a good print, undone after a failed one. A backup that cannot be deleted is
  // left for the next start-up recovery after a few attempts.
  for (int tentativa = 1; FileExists(resp.ArqBackup()); ++tentativa) {
    if (tentativa > kTentativasPorResposta) {
      GravaLog(Utf8ToAnsi(fName + " ImprimirRelatorio: arquivo de backup não apagado após " +
                          std::to_string(kTentativasPorResposta) +
                          " tentativas: " + resp.ArqBackup()));
      break;
    }
    try {
      if (impresso) {
        CNF();
      } else {
        NCN();
      }
    } catch (const std::exception&) {
      // The backup is deleted all the same: the report's transaction is settled once.
    }
    try {
      ApagarArquivo(resp.ArqBackup());
    } catch (const EZuCliSiTefArquivo&) {
      // Tried again above.
    }
  }

  zu.BloquearMouseTeclado(false);
  if (!impresso) throw EZuCliSiTefECF("Impressão de Relatório Falhou");
}

}  // namespace kestrom
