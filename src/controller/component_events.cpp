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
}

}  // namespace kestrom
