// What a manager needs from the payment component that owns it.
#pragma once

#include <string>

#include "clisitef/zu_clisitef_types.h"

namespace kestrom {

// Implemented by the payment component TZuCliSiTef, the only owner of managers. A manager
// calls it on the component's thread, inside the component's own calls; the component must
// be able to take these calls from the moment it constructs its managers.
class TZuCliSiTefComponente {
 public:
  virtual ~TZuCliSiTefComponente() = default;

  // Request and response state setters: store the state and tell the host on a change.
  virtual void SetEstadoReq(TZuCliSiTefReqEstado Value) = 0;
  virtual void SetEstadoResp(TZuCliSiTefRespEstado Value) = 0;
  // Shows `Mensagem` (UTF-8) through the host's OnExibeMsg; returns the modal result.
  virtual int DoExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem) = 0;
};

}  // namespace kestrom
