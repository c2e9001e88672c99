#include "clisitef/zu_clisitef_class.h"

#include "clisitef/tef_log.h"
#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef_texto.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrom {

TZuCliSiTefClass::TZuCliSiTefClass(TZuCliSiTefComponente* AOwner) : fComponente(AOwner) {
  if (AOwner == nullptr) {
    throw EZuCliSiTefErro("TZuCliSiTefClass deve ser criado por TZuCliSiTef");
  }
  const TDateTime::Parts agora = Now().Decode();
  fpIDSeq = agora.hour * 3600 + agora.minute * 60 + agora.second;
  fpResp = std::make_unique<TZuCliSiTefResp>();
  fpReq = std::make_unique<TZuCliSiTefReq>();
  fComponente->SetEstadoReq(TZuCliSiTefReqEstado::reqNenhum);
  fComponente->SetEstadoResp(TZuCliSiTefRespEstado::respNenhum);
}

TZuCliSiTefClass::~TZuCliSiTefClass() = default;

void TZuCliSiTefClass::SetNumVias(int32_t Value) { fpNumVias = Value; }

bool TZuCliSiTefClass::VerificarRespostaValida() {
  const auto* txt = dynamic_cast<const TZuCliSiTefRespTXT*>(fpResp.get());
  if (txt == nullptr) return true;
  return txt->Header() == fpReq->Header() && txt->ID() == fpReq->ID() && txt->TrailerOk();
}

void TZuCliSiTefClass::VerificarIniciouRequisicao() {
  if (fpReq->Header().empty()) throw EZuCliSiTefErro("Nenhuma Requisição Iniciada");
}

void TZuCliSiTefClass::Inicializar() {
  if (fpInicializado) return;
  ApagarArquivo(fArqTmp);
  ApagarArquivo(fArqReq);
  ApagarArquivo(fArqSTS);
  fpInicializado = true;
  GravaLog(fName + " Inicializado");
  if (!fArqResp.empty() && FileExists(fArqResp)) {
    fpResp->LeArquivo(fArqResp);
    if (Maiusculas(fpResp->LeInformacao(9, 0).AsString()) != "FF") ApagarArquivo(fArqResp);
    fpResp->Clear();
  }
  CancelarTransacoesPendentesClass();
  VerificaAtivo();
}

void TZuCliSiTefClass::DesInicializar() {
  fpInicializado = false;
  GravaLog(fName + " DesInicializado");
}

void TZuCliSiTefClass::VerificaAtivo() {
  try {
    ATV();
  } catch (const EZuCliSiTefGPNaoResponde&) {
    if (!fAutoAtivarGP) return;
    fComponente->DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK,
                            "O Gerenciador Padrão não está ativo e será ativado automaticamente!");
    AtivarGP();
    ATV();
  }
}

void TZuCliSiTefClass::NCN() {
  NCN(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->ValorTotal(),
      fpResp->DocumentoVinculado());
}

void TZuCliSiTefClass::CNF() {
  CNF(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->DocumentoVinculado());
}

void TZuCliSiTefClass::GravaLog(const AnsiString& AString) const { GravaLogTEF(fArqLOG, AString); }

void TZuCliSiTefClass::VerificaInicializado() const {
  if (!fpInicializado) {
    throw EZuCliSiTefGPNaoInicializado("Gerenciador Padrão: " + fName + " não foi inicializado");
  }
}

void TZuCliSiTefClass::SetArqReq(const std::string& Value) { fArqReq = Trim(Value); }
void TZuCliSiTefClass::SetArqTmp(const std::string& Value) { fArqTmp = Trim(Value); }
void TZuCliSiTefClass::SetArqResp(const std::string& Value) { fArqResp = Trim(Value); }
void TZuCliSiTefClass::SetArqSTS(const std::string& Value) { fArqSTS = Trim(Value); }
void TZuCliSiTefClass::SetGPExeName(const std::string& Value) { fGPExeName = Trim(Value); }

void TZuCliSiTefClass::SetInicializado(bool Value) {
  if (Value) {
    Inicializar();
  } else {
    DesInicializar();
  }
}

}  // namespace kestrom
