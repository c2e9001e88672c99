// The TEF session controller: one instance, created with the service and shared by every client
// connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "controller/session_registry.h"
#include "net/json_value.h"
#include "platform/currency.h"
#include "platform/ini_file.h"
#include "service/connection_handler.h"

namespace kestrom {

class TPrintQueue;

// Writes one line to the service log; returns 1 when written, 0 when not.
using ServiceLogFunction = std::function<int(const std::string&)>;

// Threads: created and destroyed on the program's main thread; its handlers run on the client
// connection threads, several at once. Each handler replies on the connection it was given. The
// session registry guards itself; FPrintQueueLock guards the print queue pointer;
// FComponentLock serialises every call into the payment component ZuCliSiTef and guards the
// component, the connection its callbacks reply on, the session values a session start leaves
// for later requests and the transaction request. The flags of the running request are atomic:
// fProcessando is read without the lock, so that a status request never waits for a running
// payment, and "/transaction/cancel" from any connection reaches the running request through
// fPodeCancelar and fCancelado without waiting for it.
class TDmSitef : public IConnectionHandler {
 public:
  // `base_dir`: the program folder, with a trailing "/": it holds "Log/", "SumatraPDF.exe",
  // "libmupdf.dll", the CliSiTef library folder "dll/" and the backup folder "TEF", and receives
  // the documents to print. `config` is the service's configuration file and must outlive the
  // controller; `log` writes the service log. `program_file` is the program whose version
  // "/version" reports; empty means the running executable's file in `base_dir`. Fixes the TEF
  // component log path from today's date and configures the payment component (not initialised:
  // CliSiTef is first touched by a request).
  TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log,
           std::string program_file = {});

  // Routes one message received on `connection` by its "route" to its handler, checking the
  // session the message names first where the route requires it. Text that is not JSON is
  // ignored; JSON that is not an object throws (ending the connection); any other failure is
  // answered on `connection` with the error reply.
  void RouteTargeting(ClientConnection& connection, const std::string& text) override;

  // The session named by the message's "session_uuid", when it is live. Otherwise nothing, after
  // sending the error reply on `connection`: the missing-field message, "Sessão inválida.", or
  // "Sessão expirada." (the expired session is removed from the registry).
  std::optional<TSession> ValidateSession(ClientConnection& connection,
                                          const std::string& pContent);
  // "/session/finish": answers "finished" on `connection` and removes `pSession`.
  void FinishSession(ClientConnection& connection, const std::string& pContent,
                     const TSession& pSession);
  // "/print": checks the message and hands its document to PrintData. Only failures are
  // answered, on `connection`.
  void Print(ClientConnection& connection, const std::string& pContent);
  // Writes the Base64 document `Data` to a new temporary file in the program folder and queues it
  // for printing with the settings "noscale". Failures are answered on `connection`; a queue
  // that is not set throws Exception.
  void PrintData(ClientConnection& connection, const std::string& FileType,
                 const std::string& Data);

  // The print queue the documents go to; null while there is none. The host sets it after
  // starting the queue and clears it before destroying the queue: the call waits for an
  // enqueue in progress, so the queue is never used after it was cleared.
  void SetPrintQueue(TPrintQueue* queue);

  // The live sessions. Thread-safe.
  TSessionList& SessionList() { return FSessionList; }

  // The TEF component log path fixed at creation: Log/mm-yyyy/TEF-dd-mm-yyyy.log.
  const std::string& ComponentLogPath() const { return FComponentLogPath; }

  // The connection ended: undoes every transaction the component holds pending
  // (CancelarTransacoesPendentes), after any request running in the component has finished.
  // The component's callbacks during the undo address `connection`, which is closed by then, so
  // nothing reaches another client.
  void OnDisconnect(ClientConnection& connection) override;
  // After every read cycle of a connection: no background poll is in progress any more.
  void AfterMessage(ClientConnection& connection) override;

 private:
  // Holds FComponentLock for its lifetime and makes `connection` the one the component's
  // callbacks reply on, restoring the previous one at the end. Every call into ZuCliSiTef runs
  // under one. Nests on one thread: a callback of a running request may take another.
  class ComponentAccess {
   public:
    ComponentAccess(TDmSitef& dm, ClientConnection& connection);
    ~ComponentAccess();
    ComponentAccess(const ComponentAccess&) = delete;
    ComponentAccess& operator=(const ComponentAccess&) = delete;

   private:
    TDmSitef& dm_;
    std::unique_lock<std::recursive_mutex> lock_;
    ClientConnection* previous_;
  };

  // Configures ZuCliSiTef as this host runs it: identification, EsperaSTS, log and backup
  // paths, and the callbacks.
  void ConfigureComponent();
  // Assigns the component callbacks this host answers.
  void WireComponentEvents();
  // Initialises the CliSiTef manager unless it is initialised. Only under a ComponentAccess.
  void InicializarSeNecessario();
  // Sends the progress message {"type":"message","message":pMsg,"options":[],"can_cancel":false}
  // on `connection`; an empty `pMsg` clears the client's progress text.
  void SendSampleMsg(ClientConnection& connection, const std::string& pMsg);
  // The connection the component's callbacks reply on. Only under a ComponentAccess.
  ClientConnection& RequestConnection() const { return *FRequestConnection; }

  // Component callbacks (signatures in clisitef/zu_clisitef_callbacks.h). They run on the
  // thread of the request holding the component and talk to RequestConnection().
  //
  // Prompts: each sends its message and, where the component needs an answer, waits for it
  // (GetClientResponse). A menu or field whose cancellation the client confirms stops the
  // dialogue: the menu returns no selection and no back step, the field Digitado false.
  void ZuCliSiTefExibeMenu(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                           int32_t& ItemSelecionado, bool& VoltarMenu);
  void ZuCliSiTefObtemCampo(const std::string& Titulo, int32_t TamanhoMinimo, int32_t TamanhoMaximo,
                            int32_t TipoCampo, TZuCliSiTefCliSiTefOperacaoCampo Operacao,
                            AnsiString& Resposta, bool& Digitado, bool& VoltarMenu);
  // ControlDisplayMessage; a failure is answered with the error reply and the component goes on
  // with the answer code as it was.
  void ZuCliSiTefExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                          TModalResult& AModalResult);
  void ZuCliSiTefExibeQRCode(const std::string& QRCode);
  // Cancellation: the wait callback offers cancelling at CliSiTef's command 23, polls the
  // request's connection for a cancellation and interrupts once one was accepted.
  void ZuCliSiTefAguardaResp(const std::string& Arquivo, int32_t SegundosTimeOut,
                             bool& Interromper);
  void ZuCliSiTefMudaEstadoResp(TZuCliSiTefRespEstado EstadoResp);
  void ZuCliSiTefMudaEstadoReq(TZuCliSiTefReqEstado EstadoReq);
  void ZuCliSiTefAntesCancelarTransacao(TZuCliSiTefResp& RespostaPendente);
  // Result: the confirmed responses become the "result" message, registered with the backend
  // first; each printed receipt copy becomes a "receipt" message. Responses CliSiTef has
  // confirmed are reported approved even when the request was marked cancelled meanwhile: the
  // cancellation came too late to stop them.
  void ZuCliSiTefDepoisConfirmarTransacoes(TZuCliSiTefRespostasPendentes& RespostasPendentes);
  // A copy that cannot reach the client because its connection is gone is reported not
  // printed (RetornoECF 0), so the component undoes the transaction instead of confirming it.
  void ZuCliSiTefComandaECFImprimeVia(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                                      const std::vector<std::string>& ImagemComprovante,
                                      int32_t& RetornoECF);
  void ZuCliSiTefInfoECF(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF);

  // ---- The prompt relay. Only under a ComponentAccess, on the request's thread.

  // Sends `message` on RequestConnection().
  void SendToClient(const JsonValue& message);
  // Waits for one client message on RequestConnection() (or takes the one the background poll
  // kept) and gives its text when its route is "/transaction"; a "/transaction/cancel" goes to
  // CancelTransactionInProgress; anything else is consumed. Empty when no answer came: after
  // prompt_timeout_seconds (INI, section sitef, default 120) the request is marked cancelled
  // and not busy, and the timeout is logged. Throws Exception when the connection is closed.
  std::string GetClientResponse();
  // The answer to a question or confirmation into `code`: mrNone for "confirmation", mrYes,
  // mrNo or mrOk for "Sim", "Não" or "Reimprimir"; unchanged otherwise.
  void WaitQuestionResponse(TModalResult& code);
  void WaitMenuResponse(const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                        bool& VoltarMenu);
  void WaitCollectResponse(AnsiString& Resposta, bool& VoltarMenu);
  // Asks "Deseja realmente cancelar esta operação?"; "Não" or "Reimprimir" withdraw the
  // cancellation. True when the request stays cancelled.
  bool ConfirmCancellation();
  // Shows `pMessage` by kind and waits for the answer where the kind needs one.
  void ControlDisplayMessage(const std::string& pMessage, TZuCliSiTefOperacaoMensagem pOperation,
                             TModalResult& pModalResult);
  // The highlighted-copy countdown: "text 2" ... "text 0" every 500 ms for 3 s, then the text
  // alone (also when the countdown fails).
  void HighlightCopyCountdown(const std::string& pMessage);

  // ---- Cancellation.

  // The client cancelled the running request (a cancellation accepted, a prompt abandoned, no
  // answer in time): sets fCancelado and fCanceladoPeloCliente.
  void MarkCancelledByClient();
  // Sets fPodeCancelar and tells the client with a "can_cancel" message.
  void SendCanCancel(bool value);
  // Reads one message the client sent while CliSiTef waits: a cancellation is accepted when
  // cancelling is possible; any other message is kept for the next prompt.
  void PollClientMessage();

  // ---- Result.

  // One item of the result's transaction_data for a confirmed response.
  JsonValue BuildTransactionItem(const TZuCliSiTefResp& Resp) const;
  // Posts `Result` to the backend of the last session start and writes the backend's payment
  // identifier and the company into its first item (backend_callback.h); the error reply of
  // an unreachable backend goes to RequestConnection().
  bool RegisterTransaction(JsonValue& Result);

  // Every handler replies on `connection`.
  //
  // "/session/start": verifies the token with TokenKey(iniConfig), applies its claims to the
  // component and to this controller, writes or removes dll/CONFITLS.INI, (re)initialises
  // CliSiTef when its server, store, terminal or TLS registration changed (with the progress
  // messages "Inicializando TEF..." and ""), registers a session for `connection` and answers
  // "created". Its expected failures are answered here; it throws for a token that cannot be
  // decoded and for a failure while creating the session, which the router answers.
  void CreateSession(ClientConnection& connection, const std::string& pContent);
  // Takes `sale_id` (when 1 or more), `company_id` and a non-blank `callback_url` from the
  // claims into this controller, leaving each field as it was when its claim is missing or not
  // usable. Never throws.
  void TakeSaleClaims(const JsonValue& claims);
  // "/initialize": initialises CliSiTef unless it is, and answers "Inicializado com sucesso.".
  void InitializeSiTef(ClientConnection& connection, const std::string& pContent,
                       const TSession& pSession);
  // "/pinpad/status": answers the PIN pad's state; while a request is running (fProcessando)
  // it answers nothing, without waiting for the component.
  void CheckPinpad(ClientConnection& connection, const std::string& pContent,
                   const TSession& pSession);
  // "/version" (no session check): answers the installed version of FProgramFile or of the
  // CliSiTef library and, when both `version` and `download_url` are given, records in the
  // configuration whether the announced version is newer.
  void CheckFileVersion(ClientConnection& connection, const std::string& pContent);
  // "/transaction": a payment ("transaction"), the cancellation of an earlier payment
  // ("cancellation") or a receipt reprint ("reprint"), run with the component's CRT on this
  // thread, which holds the component until it ends; its prompts and answers use `connection`.
  // A "confirmation" (no session: it skips the session check) is ignored here. A request that
  // arrives while another runs (fProcessando) is dropped without reply. A run that reports no
  // result ends with the pending transactions undone and the result "canceled" when the client
  // cancelled it, "unauthorized" otherwise; a failure is answered with the error reply.
  void StartTransaction(ClientConnection& connection, const std::string& pContent,
                        const std::optional<TSession>& pSession);
  // "/transaction/cancel", from any connection, and a cancellation read during a prompt: marks
  // the running request cancelled when cancelling is possible now (fPodeCancelar), else only
  // logs "Não pode cancelar". Never replies. Throws the missing-field error without `type`.
  void CancelTransactionInProgress(const std::string& pContent);

  // Constant after construction.
  const std::string FBaseDir;
  IniFile& iniConfig;
  const ServiceLogFunction GravaLog;
  const std::string FComponentLogPath;
  const std::string FProgramFile;
  // The CliSiTef library folder "dll/" in the program folder: the component's PathDLL.
  const std::string FDllDir;

  std::recursive_mutex FComponentLock;
  // Guarded by FComponentLock.
  TZuCliSiTef ZuCliSiTef;
  ClientConnection* FRequestConnection = nullptr;  // not owned; set by ComponentAccess
  // What the last session start left for later requests: the session uses the TLS gateway, the
  // sale and company identifiers and the backend's callback address.
  bool FTLSConnection = false;
  int32_t fVenda_Id = 0;
  int32_t fEmpresa_Id = 0;
  std::string fCallbackURL;
  // The transaction request: its function code, the payer of the last payment, the NSU of the
  // payment to cancel, the amount and the instalments. They outlive the request: a later
  // cancellation or reprint reuses them.
  int32_t fOperacao = 0;
  std::string fPayerName;
  std::string fNsuCancelamento;
  Currency fValorTransacao;
  int32_t fQtdParcelas = 0;
  // The text of the last highlighted-copy message.
  std::string fUltimaMsg;
  // A message the background poll read that was not a cancellation, for the next prompt.
  std::string fLastContentReceived;

  // Guards itself.
  TSessionList FSessionList;

  // A TEF request is running.
  std::atomic<bool> fProcessando{false};
  // Flags of the running request, written by its thread; fCancelado is also set by
  // "/transaction/cancel" from any connection. fConcluido: its result was reported;
  // fPodeCancelar: the client may cancel now; fCancelado: it is marked cancelled;
  // FProcessandoMsg: a background poll is in progress; FAguardandoRespCanc: that poll is
  // reading a message.
  std::atomic<bool> fConcluido{false};
  std::atomic<bool> fPodeCancelar{false};
  std::atomic<bool> fCancelado{false};
  // The client cancelled the running request, by its cancellation, by abandoning a prompt or by
  // not answering one in time; unlike fCancelado it survives the interruption, and it alone
  // makes an unreported run's result "canceled" rather than "unauthorized" (a refusal or a
  // failure of CliSiTef, which also marks the request cancelled, is "unauthorized").
  std::atomic<bool> fCanceladoPeloCliente{false};
  std::atomic<bool> FProcessandoMsg{false};
  std::atomic<bool> FAguardandoRespCanc{false};

  std::mutex FPrintQueueLock;
  TPrintQueue* FPrintQueue = nullptr;  // guarded by FPrintQueueLock; not owned
};

}  // namespace kestrom
