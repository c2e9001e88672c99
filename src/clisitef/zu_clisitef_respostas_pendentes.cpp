/*
 * CopiaDaResposta builds the copy through NovaResposta, so Assign decodes with the source's own
 * decoder. The list operations check their bounds and throw std::out_of_range. Each total adds up
 * the responses, then rounds to the cent.
 */
#include "clisitef/zu_clisitef_respostas_pendentes.h"

#include <stdexcept>
#include <utility>

namespace kestrom {

std::unique_ptr<TZuCliSiTefResp> CopiaDaResposta(const TZuCliSiTefResp& Origem) {
  std::unique_ptr<TZuCliSiTefResp> copia = Origem.NovaResposta();
  copia->Assign(Origem);
  return copia;
}

void TZuCliSiTefRespostasPendentes::Add(std::unique_ptr<TZuCliSiTefResp> Resp) {
  fItens.push_back(std::move(Resp));
}

void TZuCliSiTefRespostasPendentes::Insert(int Index, std::unique_ptr<TZuCliSiTefResp> Resp) {
  if (Index < 0 || Index > Count()) throw std::out_of_range("TZuCliSiTefRespostasPendentes");
  fItens.insert(fItens.begin() + Index, std::move(Resp));
}

void TZuCliSiTefRespostasPendentes::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TZuCliSiTefRespostasPendentes");
  fItens.erase(fItens.begin() + Index);
}

Currency TZuCliSiTefRespostasPendentes::TotalPago() const {
  Currency total;
  // Withdrawal is money handed out, not paid. With ValorTotal 115 (100 + 20 - 5) and Saque 20,
  // this adds 95.
  for (const auto& resp : fItens) total += resp->ValorTotal() - resp->Saque();
  return ArredondaCentavos(total);
}

Currency TZuCliSiTefRespostasPendentes::TotalDesconto() const {
  Currency total;
  for (const auto& resp : fItens) total -= resp->Desconto();
  return ArredondaCentavos(total);
}

Currency TZuCliSiTefRespostasPendentes::SaldoRestante() const {
  Currency nao_registrado;
  for (const auto& resp : fItens) {
    if (resp->OrdemPagamento() == 0) {
      // Adding the discount back gives the requested amount: 115 - 20 + 5 = 100.
      nao_registrado += resp->ValorTotal() - resp->Saque() + resp->Desconto();
    }
  }
  // With ValorTotalAPagar 150, ValorDinheiro 30 and S 100, the balance is 20.
  return ArredondaCentavos(fValorTotalAPagar -
                           (fValorDinheiro + ArredondaCentavos(nao_registrado)));
}

}  // namespace kestrom
