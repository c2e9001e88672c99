// Settling the component's pending responses: confirming or undoing them, and grouping them by
// payment for the receipts.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_backup.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/cp1252.h"

namespace kestrom {
namespace {

// Calls `Callback` with `Lista` when it is assigned; the list is emptied afterwards, also when
// the callback throws.
void InformarEEsvaziar(const TZuCliSiTefProcessarTransacoesPendentes& Callback,
                       TZuCliSiTefRespostasPendentes& Lista) {
  try {
    if (Callback) Callback(Lista);
  } catch (...) {
    Lista.Clear();
    throw;
  }
  Lista.Clear();
}

}  // namespace

bool TZuCliSiTef::ConfirmarTransacao(bool Confirma, const std::string& DocumentoVinculado) {
  try {
    fTefCliSiTef->FinalizarTransacao(Confirma, Utf8ToAnsi(DocumentoVinculado));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TZuCliSiTef::ConfirmarTransacoesPendentes() {
  GravaLog("ConfirmarTransacoesPendentes");
  for (int i = 0; i < fpRespostasPendentes.Count();) {
    TZuCliSiTefResp& resp = fpRespostasPendentes[i];
    const std::optional<std::string> erro = ComTentativas([&] {
      SetGPAtual(resp.TipoGP());
      if (!resp.CNFEnviado()) {
        CNF(resp.Rede(), resp.NSU(), resp.Finalizacao(), resp.DocumentoVinculado());
        resp.SetCNFEnviado(true);
      }
      ApagarArquivo(resp.ArqRespPendente());
      ApagarArquivo(resp.ArqBackup());
    });
    if (erro) {
      // Its backup stays for the next cancellation or start-up recovery. A response the library
      // was not told to confirm is not reported as confirmed.
      GravaLog(NomeGPAtual() + " ConfirmarTransacoesPendentes: desistência após " +
               std::to_string(kTentativasPorResposta) + " tentativas, documento " +
               resp.DocumentoVinculado() + ", arquivo de backup mantido: " + resp.ArqBackup() +
               " (" + *erro + ")");
      if (!resp.CNFEnviado()) {
        fpRespostasPendentes.Delete(i);
        continue;
      }
    }
    ++i;
  }
  InformarEEsvaziar(OnDepoisConfirmarTransacoes, fpRespostasPendentes);
}

void TZuCliSiTef::CancelarTransacoesPendentes() {
  for (const auto& manager : fTEFList) {
    if (manager->Habilitado()) manager->CancelarTransacoesPendentesClass();
  }
  InformarEEsvaziar(OnDepoisCancelarTransacoes, fpRespostasPendentes);
}

TZuCliSiTefArrayGrupoRespostasPendentes TZuCliSiTef::AgruparRespostasPendentes() const {
  TZuCliSiTefArrayGrupoRespostasPendentes grupos;
  for (int i = 0; i < fpRespostasPendentes.Count(); ++i) {
    const TZuCliSiTefResp& resp = fpRespostasPendentes[i];
    auto grupo = std::find_if(grupos.begin(), grupos.end(), [&](const auto& g) {
      return g.IndiceFPG_ECF == resp.IndiceFPG_ECF() && g.OrdemPagamento == resp.OrdemPagamento();
    });
    if (grupo == grupos.end()) {
      grupos.push_back({resp.IndiceFPG_ECF(), resp.OrdemPagamento(), Currency()});
      grupo = grupos.end() - 1;
    }
    grupo->Total += resp.ValorTotal();
  }
  std::stable_sort(grupos.begin(), grupos.end(), [](const auto& a, const auto& b) {
    return a.OrdemPagamento < b.OrdemPagamento;
  });
  return grupos;
}

}  // namespace kestrom
