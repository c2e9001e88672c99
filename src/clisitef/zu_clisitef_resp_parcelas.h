// Instalments of a response.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace kestrom {

// One instalment: due date, amount and NSU; all zero or empty after creation.
class TZuCliSiTefRespParcela {
 public:
  TDateTime Vencimento() const { return fsVencimentoParcela; }
  void SetVencimento(TDateTime Value) { fsVencimentoParcela = Value; }
  Currency Valor() const { return fsValorParcela; }
  void SetValor(Currency Value) { fsValorParcela = Value; }
  const std::string& NSUParcela() const { return fsNSUParcela; }
  void SetNSUParcela(const std::string& Value) { fsNSUParcela = Value; }

 private:
  TDateTime fsVencimentoParcela;
  Currency fsValorParcela;
  std::string fsNSUParcela;
};

// Owning ordered list of instalments.
class TZuCliSiTefRespParcelas {
 public:
  int Count() const { return static_cast<int>(fItens.size()); }
  // Appends `Parcela` and returns its index.
  int Add(std::unique_ptr<TZuCliSiTefRespParcela> Parcela);
  // Inserts `Parcela` before position `Index` (0 <= Index <= Count()).
  void Insert(int Index, std::unique_ptr<TZuCliSiTefRespParcela> Parcela);
  // The item at `Index`; std::out_of_range outside 0..Count()-1.
  TZuCliSiTefRespParcela& operator[](int Index) { return *fItens.at(Index); }
  const TZuCliSiTefRespParcela& operator[](int Index) const { return *fItens.at(Index); }
  void Clear() { fItens.clear(); }

 private:
  std::vector<std::unique_ptr<TZuCliSiTefRespParcela>> fItens;
};

}  // namespace kestrom
