// The approved responses not yet confirmed or undone, with the money totals of the sale they pay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_resp.h"
#include "platform/currency.h"

namespace kestrom {

// Payments of the pending list that go onto one fiscal-printer payment line: responses with the
// same payment-form index and the same payment order.
struct TZuCliSiTefGrupoRespostasPendentes {
  std::string IndiceFPG_ECF;
  int32_t OrdemPagamento = 0;
  Currency Total;
};
using TZuCliSiTefArrayGrupoRespostasPendentes = std::vector<TZuCliSiTefGrupoRespostasPendentes>;

// A new response of `Origem`'s own kind (TZuCliSiTefResp::NovaResposta), assigned from it: the
// same content and decoded properties, ArqBackup and TipoGP.
std::unique_ptr<TZuCliSiTefResp> CopiaDaResposta(const TZuCliSiTefResp& Origem);

// An owning list of responses, in the order they were added, with the amounts of the sale being
// paid. Used by the component's one calling thread; no lock.
class TZuCliSiTefRespostasPendentes {
 public:
  int Count() const { return static_cast<int>(fItens.size()); }
  // The response at `Index`, 0 <= Index < Count() (std::out_of_range otherwise).
  TZuCliSiTefResp& Objects(int Index) const { return *fItens.at(Index); }
  TZuCliSiTefResp& operator[](int Index) const { return Objects(Index); }
  // Takes `Resp` over and appends it, or inserts it before position `Index` (0 <= Index <=
  // Count()).
  void Add(std::unique_ptr<TZuCliSiTefResp> Resp);
  void Insert(int Index, std::unique_ptr<TZuCliSiTefResp> Resp);
  // Frees the response at `Index`, 0 <= Index < Count().
  void Delete(int Index);
  // Frees every response; the amounts below stay.
  void Clear() { fItens.clear(); }

  // The amount of the payment operation now in progress (set by the payment value check).
  Currency SaldoAPagar() const { return fSaldoAPagar; }
  void SetSaldoAPagar(Currency Value) { fSaldoAPagar = Value; }
  // Kept for the host; the component never sets it.
  Currency Acumulado() const { return fAcumulado; }
  void SetAcumulado(Currency Value) { fAcumulado = Value; }
  // Total of the sale and the part of it paid otherwise; the host sets both before a payment.
  Currency ValorTotalAPagar() const { return fValorTotalAPagar; }
  void SetValorTotalAPagar(Currency Value) { fValorTotalAPagar = Value; }
  Currency ValorDinheiro() const { return fValorDinheiro; }
  void SetValorDinheiro(Currency Value) { fValorDinheiro = Value; }

  // Sum over all responses of ValorTotal - Saque, to the nearest cent.
  Currency TotalPago() const;
  // Minus the sum over all responses of Desconto, to the nearest cent.
  Currency TotalDesconto() const;
  // ValorTotalAPagar - (ValorDinheiro + S), to the nearest cent, where S is the sum over the
  // responses not yet registered on the fiscal printer (OrdemPagamento 0) of ValorTotal -
  // Saque + Desconto, to the nearest cent.
  Currency SaldoRestante() const;

 private:
  std::vector<std::unique_ptr<TZuCliSiTefResp>> fItens;
  Currency fSaldoAPagar;
  Currency fAcumulado;
  Currency fValorTotalAPagar;
  Currency fValorDinheiro;
};

// `Valor` to the nearest cent, halves to the even cent.
inline Currency ArredondaCentavos(Currency Valor) {
  return Currency::FromCents(Valor.ToCentsRounded());
}

}  // namespace kestrom
