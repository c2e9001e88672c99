// TDmSitef: the payment component's callbacks this host answers.
#include "controller/dm_sitef.h"

namespace kestrom {

void TDmSitef::WireComponentEvents() {
  ZuCliSiTef.OnExibeMsg = std::bind_front(&TDmSitef::ZuCliSiTefExibeMsg, this);
  // Receipts are not printed on a fiscal printer here: every printer command succeeds.
  ZuCliSiTef.OnComandaECF = [](TZuCliSiTefOperacaoECF, TZuCliSiTefResp&, int32_t& RetornoECF) {
    RetornoECF = 1;
  };
  ZuCliSiTef.OnComandaImpressao = [](int32_t& RetornoImpressao, TZuCliSiTefResp&, bool) {
    RetornoImpressao = 1;
  };
  ZuCliSiTef.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, Currency,
                                            int32_t& RetornoECF) { RetornoECF = 1; };
  ZuCliSiTef.OnComandaECFPagamento = [](const std::string&, Currency, int32_t& RetornoECF) {
    RetornoECF = 1;
  };
  ZuCliSiTef.OnComandaECFImprimeVia =
      std::bind_front(&TDmSitef::ZuCliSiTefComandaECFImprimeVia, this);
  ZuCliSiTef.OnInfoECF = std::bind_front(&TDmSitef::ZuCliSiTefInfoECF, this);

  // The TEF requests: prompts, cancellation and result.
  ZuCliSiTef.OnExibeMenu = std::bind_front(&TDmSitef::ZuCliSiTefExibeMenu, this);
  ZuCliSiTef.OnObtemCampo = std::bind_front(&TDmSitef::ZuCliSiTefObtemCampo, this);
  ZuCliSiTef.OnExibeQRCode = std::bind_front(&TDmSitef::ZuCliSiTefExibeQRCode, this);
  // No cheques, passwords or windows here: the component goes on without asking the client.
  ZuCliSiTef.OnObtemCheque = [](const std::string&, int32_t, TZuCliSiTefCliSiTefOperacaoCampo,
                                AnsiString&, bool& Digitado, bool&) { Digitado = true; };
  ZuCliSiTef.OnObterSenha = [](const std::string&, bool& VoltarMenu) { VoltarMenu = false; };
  ZuCliSiTef.OnRestauraFocoAplicacao = [](bool& Tratado) { Tratado = false; };
  ZuCliSiTef.OnAguardaResp = std::bind_front(&TDmSitef::ZuCliSiTefAguardaResp, this);
  ZuCliSiTef.OnMudaEstadoResp = std::bind_front(&TDmSitef::ZuCliSiTefMudaEstadoResp, this);
  ZuCliSiTef.OnMudaEstadoReq = std::bind_front(&TDmSitef::ZuCliSiTefMudaEstadoReq, this);
  ZuCliSiTef.OnAntesCancelarTransacao =
      std::bind_front(&TDmSitef::ZuCliSiTefAntesCancelarTransacao, this);
  ZuCliSiTef.OnDepoisConfirmarTransacoes =
      std::bind_front(&TDmSitef::ZuCliSiTefDepoisConfirmarTransacoes, this);
  ZuCliSiTef.OnDepoisCancelarTransacoes = [](TZuCliSiTefRespostasPendentes&) {};
}

}  // namespace kestrom
