// The response of a file-exchange standard manager.
#pragma once

#include <memory>

#include "clisitef/zu_clisitef_resp.h"

namespace kestrom {

// Used by one thread at a time.
class TZuCliSiTefRespTXT : public TZuCliSiTefResp {
 public:
  // True when the trimmed StatusTransacao reads as the integer 0 or, in upper case, is "P1".
  bool TransacaoAprovada() const override;
  // Decodes the file-exchange field codes; values are used as stored.
  void ConteudoToProperty() override;
  std::unique_ptr<TZuCliSiTefResp> NovaResposta() const override;
  // True: a file-exchange transaction is told apart by network, NSU, finalisation and value.
  bool IdentificadaPelaRede() const override { return true; }
  // True when the response carries its trailer (field 999).
  bool TrailerOk() const { return !fpTrailer.empty(); }
};

}  // namespace kestrom
