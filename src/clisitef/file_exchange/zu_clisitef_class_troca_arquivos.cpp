// The file-exchange manager: a request file written whole under its final name, a status file
// that acknowledges it within EsperaSTS seconds, and a response file awaited until it arrives or
// the host interrupts. Every wait runs on the caller's thread and gives the host OnAguardaResp
// on every pass.
#include "clisitef/file_exchange/zu_clisitef_class_troca_arquivos.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/file_exchange/zu_clisitef_troca_arquivos.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_backup.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_formata.h"
#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// Request keys written by the protocol besides those of the request record.
constexpr int kIdentAplicacao = 701;    // application name and version
constexpr int kIdentCapacidades = 706;  // what the application can do
constexpr int kIdentRazaoSocial = 716;  // company name
constexpr int kIdentTrailer = 999;      // 999-999 = "0" closes a request

// The time the standard manager program is given to come up after it is started.
constexpr std::chrono::milliseconds kEsperaAtivacaoGP{2000};

// True when `Parte` is a non-empty piece of `Texto` ("CRT" occurs in "CRT|CHQ").
bool Ocorre(std::string_view Parte, std::string_view Texto) {
  // An empty piece never occurs, so an empty header is neither CRT nor CHQ. The test is a
  // substring search: Ocorre("CNF", "CNF|ATV") is true and Ocorre("ADM", "CNF|ATV") is false.
  return !Parte.empty() && Texto.find(Parte) != std::string_view::npos;
}

// Whole seconds from `De` to `Ate`, never negative (-1 is the end-of-wait signal).
int32_t SegundosEntre(TDateTime De, TDateTime Ate) {
  // Truncates toward zero: 2500 ms gives 2, 999 ms gives 0 and -300 ms gives 0, so a countdown
  // shows 0 in its last second instead of going negative.
  const int64_t ms = Ate.Milliseconds() - De.Milliseconds();
  return ms <= 0 ? 0 : static_cast<int32_t>(ms / 1000);
}

// Payment order of a cheque printed in a management report rather than a linked voucher.
constexpr int32_t kOrdemPagamentoGerencial = 999;

// Cancels the fiscal coupon on the way to undoing the payments; a failure here (the coupon may
// be gone with the printer) does not stop the undo.
void CancelarCupom(TZuCliSiTef& Componente) {
  // Only std::exception is swallowed; any other exception still propagates and stops the undo.
  try {
    Componente.ComandarECF(TZuCliSiTefOperacaoECF::opeCancelaCupom);
  } catch (const std::exception&) {
  }
}

// Waits for `Arquivo` to appear. Every EsperaSleep milliseconds calls OnAguardaResp(Arquivo,
// Segundos(), Interromper) and stops when the file exists, when Esgotado() or when the host
// set Interromper. `Aguardando` (the manager's waiting mark) is set meanwhile; on the way out,
// also on failure, it is cleared and OnAguardaResp(Arquivo, -1, Interromper) signals the end.
// Returns whether the file exists.
bool AguardarArquivo(TZuCliSiTef& Componente, const std::string& Arquivo, bool& Aguardando,
                     bool& Interromper, const std::function<int32_t()>& Segundos,
                     const std::function<bool()>& Esgotado) {
  // The same ending runs on the normal and the failing way out, so the waiting mark is never left
  // set and the host gets -1 on both paths.
  const auto encerrar = [&] {
    Aguardando = false;
    if (Componente.OnAguardaResp) Componente.OnAguardaResp(Arquivo, -1, Interromper);
  };
  Aguardando = true;
  try {
    for (;;) {
      // The sleep comes before the first check, so even a file that already exists is seen only
      // after one EsperaSleep, and OnAguardaResp, when set, is called at least once.
      std::this_thread::sleep_for(std::chrono::milliseconds(Componente.EsperaSleep()));
      if (Componente.OnAguardaResp) Componente.OnAguardaResp(Arquivo, Segundos(), Interromper);
      // An exception from OnAguardaResp, Segundos or Esgotado ends the wait through the catch
      // below.
      if (FileExists(Arquivo) || Esgotado() || Interromper) break;
    }
  } catch (...) {
    encerrar();
    throw;
  }
  encerrar();
  // Checked again after the loop: a file that arrived while the wait was ending by time-out or
  // interruption still counts as received.
  return FileExists(Arquivo);
}

// The steps every operation with a response shares after its request fields are set: the
// identification, the request, the response, its processing and completion (the response file
// is removed also when processing fails). Returns whether the transaction was approved.
bool ConcluirRequisicaoComResposta(TZuCliSiTefClassTrocaArquivos& Gerenciador) {
  Gerenciador.AdicionarIdentificacao();
  Gerenciador.FinalizarRequisicao();
  Gerenciador.LerRespostaRequisicao();
  // Read before processing, because FinalizarResposta clears the response the approval is read
  // from.
  const bool aprovada = Gerenciador.Resp().TransacaoAprovada();
  try {
    Gerenciador.ProcessarResposta();
  } catch (...) {
    Gerenciador.FinalizarResposta(true);
    throw;
  }
  Gerenciador.FinalizarResposta(true);
  return aprovada;
}

}  // namespace

void DefinirArquivosTrocaArquivos(TZuCliSiTefClassTrocaArquivos& Gerenciador,
                                  const std::string& PastaReq, const std::string& PastaResp) {
  // The temporary and request files share the request folder, so the rename in FinalizarRequisicao
  // stays inside one folder. The status and response files come from the response folder.
  const std::string req = IncludeTrailingPathDelimiter(PastaReq);
  const std::string resp = IncludeTrailingPathDelimiter(PastaResp);
  Gerenciador.SetArqTmp(req + kArqTmpTrocaArquivos);
  Gerenciador.SetArqReq(req + kArqReqTrocaArquivos);
  Gerenciador.SetArqSTS(resp + kArqSTSTrocaArquivos);
  Gerenciador.SetArqResp(resp + kArqRespTrocaArquivos);
}

void DefinirArquivosTrocaArquivos(TZuCliSiTefClassTrocaArquivos& Gerenciador,
                                  const std::string& PastaBase) {
  // With base "/tef" the request folder is "/tef/" + kPastaReqTrocaArquivos and the response
  // folder is "/tef/" + kPastaRespTrocaArquivos.
  const std::string base = IncludeTrailingPathDelimiter(PastaBase);
  DefinirArquivosTrocaArquivos(Gerenciador, base + kPastaReqTrocaArquivos,
                               base + kPastaRespTrocaArquivos);
}

TZuCliSiTefClassTrocaArquivos::TZuCliSiTefClassTrocaArquivos(TZuCliSiTefComponente* AOwner)
    : TZuCliSiTefClass(AOwner) {}

// Every path and the program name are trimmed, so surrounding blanks never reach the file calls.
void TZuCliSiTefClassTrocaArquivos::SetArqReq(const std::string& Value) { fArqReq = Trim(Value); }
void TZuCliSiTefClassTrocaArquivos::SetArqTmp(const std::string& Value) { fArqTmp = Trim(Value); }
void TZuCliSiTefClassTrocaArquivos::SetArqResp(const std::string& Value) { fArqResp = Trim(Value); }
void TZuCliSiTefClassTrocaArquivos::SetArqSTS(const std::string& Value) { fArqSTS = Trim(Value); }
void TZuCliSiTefClassTrocaArquivos::SetGPExeName(const std::string& Value) {
  fGPExeName = Trim(Value);
}

void TZuCliSiTefClassTrocaArquivos::SetInicializado(bool Value) {
  if (Value) {
    Inicializar();
  } else {
    DesInicializar();
  }
}

void TZuCliSiTefClassTrocaArquivos::VerificaInicializado() const {
  if (!fpInicializado) {
    throw EZuCliSiTefGPNaoInicializado("Gerenciador Padrão: " + Name() + " não foi inicializado");
  }
}

void TZuCliSiTefClassTrocaArquivos::VerificarIniciouRequisicao() {
  // An empty header means IniciarRequisicao has not run since the request was last cleared.
  if (fpReq->Header().empty()) throw EZuCliSiTefErro("Nenhuma Requisição Iniciada");
}

bool TZuCliSiTefClassTrocaArquivos::VerificarRespostaValida() {
  // Only text responses are checked; any other response type is accepted as it is. A text response
  // is valid when its header and ID match the request's and its trailer is correct.
  const auto* txt = dynamic_cast<const TZuCliSiTefRespTXT*>(fpResp.get());
  if (txt == nullptr) return true;
  return txt->Header() == fpReq->Header() && txt->ID() == fpReq->ID() && txt->TrailerOk();
}

void TZuCliSiTefClassTrocaArquivos::Inicializar() {
  if (fpInicializado) return;
  ApagarArquivo(fArqTmp);
  ApagarArquivo(fArqReq);
  ApagarArquivo(fArqSTS);
  // Set before the ATV below, because IniciarRequisicao refuses to run while the manager is not
  // initialised.
  fpInicializado = true;
  GravaLog(Name() + " Inicializado");
  if (!fArqResp.empty() && FileExists(fArqResp)) {
    fpResp->LeArquivo(fArqResp);
    // A leftover response is kept only when field 009-000 reads "FF" in any letter case; any other
    // leftover is deleted. Either way the in-memory copy is cleared.
    if (Maiusculas(fpResp->LeInformacao(9, 0).AsString()) != "FF") ApagarArquivo(fArqResp);
    fpResp->Clear();
  }
  CancelarTransacoesPendentesClass();
  VerificaAtivo();
}

void TZuCliSiTefClassTrocaArquivos::VerificaAtivo() {
  try {
    ATV();
  } catch (const EZuCliSiTefGPNaoResponde&) {
    // With auto-activation off, a manager that does not answer is not an error here. Other
    // failures propagate, and so does a second ATV failure after AtivarGP.
    if (!fAutoAtivarGP) return;
    Componente().DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK,
                            "O Gerenciador Padrão não está ativo e será ativado automaticamente!");
    AtivarGP();
    ATV();
  }
}

void TZuCliSiTefClassTrocaArquivos::IniciarRequisicao(const std::string& AHeader, int32_t AID) {
  // fpAguardandoResposta is true only while AguardarArquivo waits, so a new request started from
  // the host's OnAguardaResp is refused.
  if (fpAguardandoResposta) throw Exception("Requisição anterior não concluida");
  TZuCliSiTef& componente = Coordenador(*this);
  GravaLog(Utf8ToAnsi(Name() + " IniciarRequisicao: " + AHeader));
  VerificaInicializado();
  // A CRT or CHQ with multiple cards first confirms the earlier pending CRT and CHQ responses, so
  // every request they cause runs before this one's files are cleared.
  if (Ocorre(AHeader, "CRT|CHQ") && componente.MultiplosCartoes()) {
    ConfirmarTransacoesAnteriores();
  }
  // ATV itself skips this check: VerificaAtivo calls ATV, which would come back here.
  if (AHeader != "ATV") VerificaAtivo();

  componente.SetEstadoReq(TZuCliSiTefReqEstado::reqIniciando);
  // The old request and response objects and all four files go first, so no status or response of
  // an earlier request can be taken for this one's.
  fpReq->Clear();
  fpResp->Clear();
  ApagarArquivo(fArqTmp);
  ApagarArquivo(fArqReq);
  ApagarArquivo(fArqResp);
  ApagarArquivo(fArqSTS);

  // A positive AID is used and becomes the sequence; otherwise the sequence steps. With fpIDSeq 7,
  // AID 0 gives 8; AID 42 gives 42, after which AID 0 gives 43.
  fpIDSeq = AID <= 0 ? fpIDSeq + 1 : AID;
  fpReq->SetHeader(AHeader);
  fpReq->SetID(fpIDSeq);
  // Only the temporary file is written here; the request file exists only after the rename in
  // FinalizarRequisicao.
  fpReq->Conteudo().GravarArquivo(fArqTmp, false);
}

void TZuCliSiTefClassTrocaArquivos::AdicionarIdentificacao() {
  const TZuCliSiTef& componente = Coordenador(*this);
  const TZuCliSiTefIdentificacao& identificacao = componente.Identificacao();
  bool identificou = false;
  // Application (701) and company name (716) are written only when not empty. Capabilities (706)
  // are written only when at least one of them was: "3" when a subtotal callback is set and
  // payments are not made automatically, "1" otherwise.
  if (!(identificacao.NomeAplicacao() + identificacao.VersaoAplicacao()).empty()) {
    fpReq->GravaInformacao(
        kIdentAplicacao, 0,
        Utf8ToAnsi(Trim(identificacao.NomeAplicacao() + " " + identificacao.VersaoAplicacao())));
    identificou = true;
  }
  if (!identificacao.RazaoSocial().empty()) {
    fpReq->GravaInformacao(kIdentRazaoSocial, 0, Utf8ToAnsi(identificacao.RazaoSocial()));
    identificou = true;
  }
  const bool subtotaliza = componente.OnComandaECFSubtotaliza && !componente.AutoEfetuarPagamento();
  if (identificou) fpReq->GravaInformacao(kIdentCapacidades, 0, subtotaliza ? "3" : "1");
}

void TZuCliSiTefClassTrocaArquivos::FinalizarRequisicao() {
  VerificarIniciouRequisicao();
  TZuCliSiTef& componente = Coordenador(*this);
  componente.SetEstadoReq(TZuCliSiTefReqEstado::reqCriandoArquivo);
  // The host may add or change request fields here, before the trailer closes the request.
  if (componente.OnAntesFinalizarRequisicao) componente.OnAntesFinalizarRequisicao(*fpReq);

  const std::string prefixo = Name() + " FinalizarRequisicao: " + fpReq->Header();
  GravaLog(Utf8ToAnsi(prefixo + ", Fechando arquivo: " + fArqTmp));
  fpReq->GravaInformacao(kIdentTrailer, 999, "0");
  fpReq->Conteudo().GravarArquivo(fArqTmp, true);

  GravaLog(Utf8ToAnsi(prefixo + ", Renomeando: " + fArqTmp + " para: " + fArqReq));
  // A failed rename leaves the temporary file in place and throws before any status wait.
  if (const FileResult renomeado = RenameFile(fArqTmp, fArqReq); !renomeado.ok()) {
    GravaLog(Utf8ToAnsi(prefixo + ", " + renomeado.error));
    throw EZuCliSiTefArquivo("Erro ao Renomear:\r\n" + fArqTmp + "para:" + "\r\n" + fArqReq);
  }

  // A request that is not acknowledged, or acknowledged wrongly, is reported as failed: it is
  // taken back so that a standard manager coming up later does not carry it out.
  const auto retirar_requisicao = [this, &prefixo] {
    const FileResult retirado = RemoveFile(fArqReq);
    if (!retirado.ok() && retirado.status != FileResult::Status::kNotFound) {
      GravaLog(Utf8ToAnsi(prefixo + ", " + fArqReq + ": " + retirado.error));
    }
  };

  componente.SetEstadoReq(TZuCliSiTefReqEstado::reqAguardandoResposta);
  // With EsperaSTS 7 and 2.5 s gone, OnAguardaResp gets 4 (4.5 s left, truncated). The wait ends
  // once Now passes the limit.
  const TDateTime limite = Now().AddSeconds(fEsperaSTS);
  bool interromper = false;
  GravaLog(Utf8ToAnsi(prefixo + ", Aguardando: " + fArqSTS));
  const bool recebido = AguardarArquivo(
      componente, fArqSTS, fpAguardandoResposta, interromper,
      [&] { return SegundosEntre(Now(), limite); }, [&] { return Now() > limite; });
  GravaLog(Utf8ToAnsi(prefixo + ", Fim da Espera de: " + fArqSTS + " " +
                      (recebido ? "Recebido" : "Não recebido")));
  // With no status the call throws EZuCliSiTefGPNaoResponde, which VerificaAtivo catches to start
  // the manager when fAutoAtivarGP is set.
  if (!recebido) {
    retirar_requisicao();
    throw EZuCliSiTefGPNaoResponde("O gerenciador padrão " + Name() + " não está ativo !");
  }

  componente.SetEstadoReq(TZuCliSiTefReqEstado::reqConferindoResposta);
  GravaLog(Utf8ToAnsi(prefixo + ", Verificando conteudo de: " + fArqSTS));
  // The status file is read into the response object, then it and the temporary file are deleted
  // before the check, so neither lingers for the next request.
  fpResp->LeArquivo(fArqSTS);
  ApagarArquivo(fArqTmp);
  ApagarArquivo(fArqSTS);
  // A wrong status removes the request and any response file and clears both objects, so the next
  // request starts from nothing.
  if (!VerificarRespostaValida()) {
    retirar_requisicao();
    ApagarArquivo(fArqResp);
    fpReq->Clear();
    fpResp->Clear();
    throw EZuCliSiTefSTSInvalido("Falha na comunicação com o Gereciador Padrão: " + Name());
  }
  componente.SetEstadoReq(TZuCliSiTefReqEstado::reqFinalizada);
}

void TZuCliSiTefClassTrocaArquivos::LerRespostaRequisicao() {
  VerificarIniciouRequisicao();
  TZuCliSiTef& componente = Coordenador(*this);
  fpResp->Clear();
  // Except for CNF and ATV, a blocked keyboard and mouse are unblocked before the wait.
  if (!Ocorre(fpReq->Header(), "CNF|ATV") && componente.TecladoBloqueado()) {
    componente.BloquearMouseTeclado(false);
  }
  componente.SetEstadoResp(TZuCliSiTefRespEstado::respAguardandoResposta);

  // Runs on both ways out: the response gets this manager's type, the response state returns to
  // none and the request file is deleted.
  const auto encerrar = [&] {
    fpResp->SetTipoGP(fpTipo);
    componente.SetEstadoResp(TZuCliSiTefRespEstado::respNenhum);
    ApagarArquivo(fArqReq);
  };
  const std::string prefixo = Name() + " LerRespostaRequisicao: " + fpReq->Header();
  bool interromper = false;
  try {
    bool valida = false;
    // There is no time limit, since Esgotado is always false. Only a valid response or the host's
    // interruption ends the loop, and each pass counts its seconds from its own start.
    while (!valida && !interromper) {
      const TDateTime inicio = Now();
      GravaLog(Utf8ToAnsi(prefixo + ", Aguardando: " + fArqResp));
      const bool recebido = AguardarArquivo(
          componente, fArqResp, fpAguardandoResposta, interromper,
          [&] { return SegundosEntre(inicio, Now()); }, [] { return false; });
      GravaLog(Utf8ToAnsi(prefixo + ", Fim da Espera de: " + fArqResp + " " +
                          (recebido ? "Recebido" : "Não recebido")));
      GravaLog(Utf8ToAnsi(prefixo + ", Verificando conteudo de: " + fArqResp));
      fpResp->LeArquivo(fArqResp);
      valida = VerificarRespostaValida();
      // An invalid file is logged with its whole content, discarded and deleted, and the wait
      // starts over.
      if (!valida) {
        GravaLog(Utf8ToAnsi(prefixo + ", Arquivo inválido desprezado: \"" + fArqResp + "\"\r\n") +
                 fpResp->Conteudo().Texto());
        fpResp->Clear();
        ApagarArquivo(fArqResp);
      }
    }
  } catch (...) {
    encerrar();
    throw;
  }
  encerrar();
}

// Sets the response state to concluded and clears request and response; the response file is
// deleted only when asked.
void TZuCliSiTefClassTrocaArquivos::FinalizarResposta(bool ApagarArquivo) {
  Componente().SetEstadoResp(TZuCliSiTefRespEstado::respConcluida);
  GravaLog(Utf8ToAnsi(Name() + " FinalizarResposta: " + fpReq->Header()));
  // Qualified because the parameter ApagarArquivo hides the function of the same name.
  if (ApagarArquivo) kestrom::ApagarArquivo(fArqResp);
  fpReq->Clear();
  fpResp->Clear();
}

void TZuCliSiTefClassTrocaArquivos::ProcessarResposta() {
  VerificarIniciouRequisicao();
  TZuCliSiTef& componente = Coordenador(*this);
  GravaLog(Utf8ToAnsi(Name() + " ProcessarResposta: " + fpReq->Header()));
  componente.SetEstadoResp(TZuCliSiTefRespEstado::respProcessando);
  // A response with voucher lines goes, as a copy the callee owns, to ImprimirEConfirmarResposta.
  // One without voucher lines shows its special operator text, if any.
  if (fpResp->QtdLinhasComprovante() > 0) {
    auto copia = std::make_unique<TZuCliSiTefRespTXT>();
    copia->Assign(*fpResp);
    ImprimirEConfirmarResposta(std::move(copia));
  } else if (!fpResp->TextoEspecialOperador().empty()) {
    componente.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, fpResp->TextoEspecialOperador());
  }
}

bool TZuCliSiTefClassTrocaArquivos::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                                               Currency Valor) {
  TZuCliSiTef& componente = Coordenador(*this);
  TZuCliSiTefRespostasPendentes& pendentes = componente.RespostasPendentes();
  LerRespostaRequisicao();
  GravaLog(Utf8ToAnsi(Name() + " ProcessarRespostaPagamento: " + fpResp->Header() + " - " +
                      std::to_string(fpResp->ID()) + " Indice: " + IndiceFPG_ECF +
                      " Valor:" + FormataValor(Valor)));
  const bool aprovada = fpResp->TransacaoAprovada();
  // The remaining balance as it stood before this payment.
  const Currency saldo_restante = pendentes.SaldoRestante();

  if (!aprovada) {
    ProcessarResposta();
    FinalizarResposta(true);
    // A declined payment that covered the remaining balance, with payments pending, asks whether
    // to go on with other forms of payment. Any answer but yes cancels the coupon and every
    // pending payment. With balance 100.00, Valor 100.00 and one pending, the question is asked;
    // Valor 40.00 skips it.
    if (Valor >= saldo_restante && pendentes.Count() > 0 &&
        componente.DoExibeMsg(
            TZuCliSiTefOperacaoMensagem::opmYesNo,
            "Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?") != mrYes) {
      CancelarCupom(componente);
      componente.CancelarTransacoesPendentes();
    }
    return false;
  }

  // The approved response keeps its payment index and the path of its response file, then joins
  // the pending list. `pendente` stays usable because the list takes over the same heap object.
  fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
  CopiarResposta();
  auto copia = std::make_unique<TZuCliSiTefRespTXT>();
  copia->Assign(*fpResp);
  copia->SetArqRespPendente(fArqResp);
  TZuCliSiTefResp& pendente = *copia;
  pendentes.Add(std::move(copia));

  if (componente.AutoEfetuarPagamento()) {
    // An approved payment that does not reach the fiscal printer is undone, whatever stopped
    // it: left pending, its backup would be confirmed at the next start.
    bool registrado = false;
    try {
      while (!registrado) {
        try {
          componente.ECFPagamento(IndiceFPG_ECF, Valor);
          // Rounded to cents: 100.00 - 33.33 leaves 66.67 to pay.
          pendentes.SetSaldoAPagar(ArredondaCentavos(pendentes.SaldoAPagar() - Valor));
          // A CHQ with cheques in management reports gets order 999; any other payment gets the
          // pending count plus one.
          pendente.SetOrdemPagamento(fpResp->Header() == "CHQ" && componente.CHQEmGerencial()
                                         ? kOrdemPagamentoGerencial
                                         : pendentes.Count() + 1);
          registrado = true;
        } catch (const EZuCliSiTefECF&) {
          // Yes retries the printer; any other answer cancels the coupon and leaves the loop with
          // the payment unregistered.
          if (componente.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmYesNo,
                                    "Impressora não responde\r\nDeseja imprimir novamente ?") !=
              mrYes) {
            CancelarCupom(componente);
            break;
          }
        }
      }
    } catch (...) {
      // Any other failure, including one from the message, cancels every pending payment before it
      // propagates.
      componente.CancelarTransacoesPendentes();
      throw;
    }
    if (!registrado) {
      componente.CancelarTransacoesPendentes();
      return false;
    }
  }

  // The response file is kept: the pending response points to it, and
  // ConfirmarTransacoesAnteriores deletes it after the CNF.
  FinalizarResposta(false);
  // With nothing left to pay, the coupon is closed and then the pending transactions are printed.
  if (componente.AutoFinalizarCupom() && pendentes.SaldoRestante() <= Currency()) {
    componente.FinalizarCupom(false);
    componente.ImprimirTransacoesPendentes();
  }
  return true;
}

void TZuCliSiTefClassTrocaArquivos::AtivarGP() {
  if (fGPExeName.empty()) {
    throw EZuCliSiTefErro("Nome do executável do Gerenciador Padrão não definido");
  }
  VerificaInicializado();
  // Started on its own, without arguments; it outlives this object and is reaped when it ends.
  Process::Start({fGPExeName});
  // A fixed 2 s pause lets the manager come up; the ATV that follows in VerificaAtivo tests
  // whether it did.
  std::this_thread::sleep_for(kEsperaAtivacaoGP);
  Coordenador(*this).RestaurarFocoAplicacao();
}

void TZuCliSiTefClassTrocaArquivos::ConfirmarTransacoesAnteriores() {
  TZuCliSiTef& componente = Coordenador(*this);
  GravaLog("ConfirmarTransacoesAnteriores");
  TZuCliSiTefRespostasPendentes& pendentes = componente.RespostasPendentes();
  for (int i = 0; i < pendentes.Count(); ++i) {
    TZuCliSiTefResp& resposta = pendentes[i];
    // Skipped: responses already confirmed, those of another manager type, and any that is not CRT
    // or CHQ.
    if (resposta.CNFEnviado() || resposta.TipoGP() != componente.GPAtual() ||
        !Ocorre(resposta.Header(), "CRT|CHQ")) {
      continue;
    }
    CNF(resposta.Rede(), resposta.NSU(), resposta.Finalizacao(), resposta.DocumentoVinculado());
    // Marked only after the CNF returns, so a failing CNF leaves the response unconfirmed and
    // stops the loop with the exception.
    resposta.SetCNFEnviado(true);
    // The backup is rewritten only if it exists; then the pending response file is deleted.
    if (!resposta.ArqBackup().empty() && FileExists(resposta.ArqBackup())) {
      resposta.Conteudo().GravarArquivo(resposta.ArqBackup(), true);
    }
    ApagarArquivo(resposta.ArqRespPendente());
  }
}

void TZuCliSiTefClassTrocaArquivos::ATV() {
  // No response file is read: a valid status is the whole answer, and a failure is an exception.
  IniciarRequisicao("ATV", 0);
  FinalizarRequisicao();
}

bool TZuCliSiTefClassTrocaArquivos::ADM() {
  IniciarRequisicao("ADM", 0);
  return ConcluirRequisicaoComResposta(*this);
}

bool TZuCliSiTefClassTrocaArquivos::CRT(Currency Valor, const std::string& IndiceFPG_ECF,
                                        const std::string& /*NumeroCartao*/,
                                        const std::string& /*DataVencimento*/,
                                        const std::string& /*CVV*/,
                                        const std::string& /*QtdParcela*/,
                                        const std::string& DocumentoVinculado, int32_t Moeda) {
  // The card fields are not sent in this exchange, and the value is checked before any file is
  // touched.
  VerificarValorPagamento(Valor);
  IniciarRequisicao("CRT", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetValorTotal(Valor);
  fpReq->SetMoeda(Moeda);
  AdicionarIdentificacao();
  FinalizarRequisicao();
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TZuCliSiTefClassTrocaArquivos::CHQ(
    Currency Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
    const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
    TDateTime DataCheque, const std::string& Banco, const std::string& Agencia,
    const std::string& AgenciaDC, const std::string& Conta, const std::string& ContaDC,
    const std::string& Cheque, const std::string& ChequeDC, const std::string& /*Compensacao*/) {
  VerificarValorPagamento(Valor);
  IniciarRequisicao("CHQ", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetValorTotal(Valor);
  fpReq->SetCMC7(CMC7);
  if (TipoPessoa != ' ') fpReq->SetTipoPessoa(TipoPessoa);
  fpReq->SetDocumentoPessoa(DocumentoPessoa);
  fpReq->SetDataCheque(DataCheque);
  fpReq->SetBanco(Banco);
  fpReq->SetAgencia(Agencia);
  fpReq->SetAgenciaDC(AgenciaDC);
  fpReq->SetConta(Conta);
  fpReq->SetContaDC(ContaDC);
  fpReq->SetCheque(Cheque);
  fpReq->SetChequeDC(ChequeDC);
  fpReq->SetMoeda(0);
  AdicionarIdentificacao();
  FinalizarRequisicao();
  LerRespostaRequisicao();
  // A CHQ response with no voucher lines and a status other than "0" is processed here, so its
  // operator text, if any, is shown before the payment step.
  if (fpResp->QtdLinhasComprovante() <= 0 && fpResp->StatusTransacao() != "0") {
    ProcessarResposta();
  }
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

void TZuCliSiTefClassTrocaArquivos::NCN(const std::string& Rede, const std::string& NSU,
                                        const std::string& Finalizacao, Currency Valor,
                                        const std::string& DocumentoVinculado) {
  IniciarRequisicao("NCN", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetFinalizacao(Finalizacao);
  FinalizarRequisicao();
  if (fpTipo == TZuCliSiTefTipo::gpTefAuttar) return;

  // The message lists only what is known. With Rede empty, NSU "123" and Valor zero, it reads
  // "Última Transação TEF foi cancelada", a blank line and "NSU: 123".
  std::string detalhes;
  if (!Rede.empty()) detalhes += "Rede: " + Rede + "\r\n";
  if (!NSU.empty()) detalhes += "NSU: " + NSU + "\r\n";
  if (Valor != Currency()) detalhes += "Valor: " + FormataValor(Valor);
  std::string texto = "Última Transação TEF foi cancelada";
  if (!detalhes.empty()) texto += "\r\n\r\n" + detalhes;
  Componente().DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK, texto);
}

void TZuCliSiTefClassTrocaArquivos::CNF(const std::string& Rede, const std::string& NSU,
                                        const std::string& Finalizacao,
                                        const std::string& DocumentoVinculado) {
  IniciarRequisicao("CNF", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetFinalizacao(Finalizacao);
  FinalizarRequisicao();
}

bool TZuCliSiTefClassTrocaArquivos::CNC() {
  // The current response is copied first because IniciarRequisicao clears it, so this overload
  // must run while the response to cancel is still held.
  TZuCliSiTefRespTXT copia;
  copia.Assign(*fpResp);
  IniciarRequisicao("CNC", 0);
  fpReq->SetDocumentoVinculado(copia.DocumentoVinculado());
  fpReq->SetValorTotal(copia.ValorTotal());
  fpReq->SetCMC7(copia.CMC7());
  if (copia.TipoPessoa() != ' ') fpReq->SetTipoPessoa(copia.TipoPessoa());
  fpReq->SetDocumentoPessoa(copia.DocumentoPessoa());
  fpReq->SetDataCheque(copia.DataCheque());
  fpReq->SetRede(copia.Rede());
  fpReq->SetNSU(copia.NSU());
  fpReq->SetDataHoraTransacaoComprovante(copia.DataHoraTransacaoComprovante());
  fpReq->SetBanco(copia.Banco());
  fpReq->SetAgencia(copia.Agencia());
  fpReq->SetAgenciaDC(copia.AgenciaDC());
  fpReq->SetConta(copia.Conta());
  fpReq->SetContaDC(copia.ContaDC());
  fpReq->SetCheque(copia.Cheque());
  fpReq->SetChequeDC(copia.ChequeDC());
  fpReq->SetMoeda(copia.Moeda());
  return ConcluirRequisicaoComResposta(*this);
}

bool TZuCliSiTefClassTrocaArquivos::CNC(const std::string& Rede, const std::string& NSU,
                                        TDateTime DataHoraTransacao, Currency Valor) {
  // Cancels by the network, NSU, date-time and value the caller gives, without using the held
  // response.
  IniciarRequisicao("CNC", 0);
  fpReq->SetValorTotal(Valor);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetDataHoraTransacaoComprovante(DataHoraTransacao);
  return ConcluirRequisicaoComResposta(*this);
}

}  // namespace kestrom
