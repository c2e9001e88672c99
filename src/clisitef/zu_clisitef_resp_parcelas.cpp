/*
 * Adds instalments to the owning list. Add returns the index of the new item; Insert throws
 * std::out_of_range for a position outside 0 to Count().
 */
#include "clisitef/zu_clisitef_resp_parcelas.h"

#include <stdexcept>

namespace kestrom {

int TZuCliSiTefRespParcelas::Add(std::unique_ptr<TZuCliSiTefRespParcela> Parcela) {
  fItens.push_back(std::move(Parcela));
  return Count() - 1;
}

void TZuCliSiTefRespParcelas::Insert(int Index, std::unique_ptr<TZuCliSiTefRespParcela> Parcela) {
  if (Index < 0 || Index > Count()) throw std::out_of_range("TZuCliSiTefRespParcelas::Insert");
  fItens.insert(fItens.begin() + Index, std::move(Parcela));
}

}  // namespace kestrom
