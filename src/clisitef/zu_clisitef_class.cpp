/*
 * The manager base class's constructor and its small shared steps. The constructor requires an
 * owner and creates the request and response records. It also resets the owner's request and
 * response states. The parameterless NCN and CNF forward the fields of fpResp to the virtual
 * overloads that the concrete manager provides.
 */
#include "clisitef/zu_clisitef_class.h"

#include "clisitef/tef_log.h"
#include "clisitef/zu_clisitef_exceptions.h"

namespace kestrom {

TZuCliSiTefClass::TZuCliSiTefClass(TZuCliSiTefComponente* AOwner) : fComponente(AOwner) {
  if (AOwner == nullptr) {
    throw EZuCliSiTefErro("TZuCliSiTefClass deve ser criado por TZuCliSiTef");
  }
  const TDateTime::Parts agora = Now().Decode();
  // fpIDSeq counts the seconds since midnight, so it lies between 0 and 86399. For example,
  // 10:30:15 gives 10*3600 + 30*60 + 15 = 37815.
  fpIDSeq = agora.hour * 3600 + agora.minute * 60 + agora.second;
  fpResp = std::make_unique<TZuCliSiTefResp>();
  fpReq = std::make_unique<TZuCliSiTefReq>();
  fComponente->SetEstadoReq(TZuCliSiTefReqEstado::reqNenhum);
  fComponente->SetEstadoResp(TZuCliSiTefRespEstado::respNenhum);
}

TZuCliSiTefClass::~TZuCliSiTefClass() = default;

void TZuCliSiTefClass::SetNumVias(int32_t Value) { fpNumVias = Value; }

void TZuCliSiTefClass::DesInicializar() {
  fpInicializado = false;
  GravaLog(fName + " DesInicializado");
}

std::string TZuCliSiTefClass::RespostaDeixada() const { return {}; }

// The fields come from fpResp, the manager's own record, not from the component's response. In the
// recovery and undo loops, that record has just been filled from a backup file.
void TZuCliSiTefClass::NCN() {
  NCN(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->ValorTotal(),
      fpResp->DocumentoVinculado());
}

void TZuCliSiTefClass::CNF() {
  CNF(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->DocumentoVinculado());
}

void TZuCliSiTefClass::GravaLog(const AnsiString& AString) const { GravaLogTEF(fArqLOG, AString); }

}  // namespace kestrom
