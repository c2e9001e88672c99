// The response of a file-exchange standard manager.
#pragma once

#include "clisitef/zu_clisitef_resp.h"

namespace kestrom {

// Used by one thread at a time.
class TZuCliSiTefRespTXT : public TZuCliSiTefResp {
 public:
  // True when the trimmed StatusTransacao reads as the integer 0 or, in upper case, is "P1".
  bool TransacaoAprovada() const override;
  // Decodes the file-exchange field codes; values are used as stored.
  void ConteudoToProperty() override;
  // True when the response carries its trailer (field 999).
  bool TrailerOk() const { return !fpTrailer.empty(); }
};

}  // namespace kestrom
