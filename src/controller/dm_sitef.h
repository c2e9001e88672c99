// The TEF session controller: one instance, created with the service and shared by every client
// channel.
//
// One thread, the component thread, touches the payment component, and a payment's state lives
// in its PaymentRun, which that thread owns from the run's start to its end.
//
// Threads: each client channel's connection thread hands the controller the messages it reads
// (RouteTargeting) and tells it when the channel ends (OnDisconnect). Whatever does not need the
// payment component is answered right there: the envelope and session checks, "/version",
// "/print", "/session/finish", "/transaction/cancel", and the replies to requests that are
// refused or dropped as busy. Whatever needs it (session start, "/initialize",
// "/pinpad/status", "/transaction", the undo after a disconnect) goes to the component thread
// as a task, in arrival order, and the connection thread returns at once.
//
// While such a task runs, its channel's messages go to the channel's inbox, where the task's
// prompts read them; those it leaves unread are routed, in order, when it ends. Every reply goes
// through the channel's send queue, so the component thread never waits for a client.
//
// "Busy" is decided at once by FBusy: a payment holds it from its acceptance until its result is
// reported or it gives the component up early (no answer in time, a cancellation handed to
// CliSiTef, no connection to SiTef, a pending transaction undone); a PIN-pad query holds it until
// its answer; a session start and "/initialize" hold it until their reply. A request of these
// that finds it held is answered at once with the error reply "Operação TEF em andamento.";
// anything else accepted meanwhile waits its turn on the component thread.
//
// Shutdown: the destructor lets the component thread run every task already queued (the undo of
// pending transactions after each disconnect among them) and then ends it. Close every channel
// first: a request still waiting for an answer on an open channel waits for its time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "controller/backend_callback.h"
#include "controller/backend_outbox.h"
#include "controller/client_channel.h"
#include "controller/component_thread.h"
#include "controller/payment_run.h"
#include "controller/session_registry.h"
#include "journal/payment_journal.h"
#include "net/json_value.h"
#include "platform/ini_file.h"
#include "platform/steady_clock.h"
#include "platform/thread_annotations.h"

namespace kestrom {

class TPrintQueue;

// Writes one line to the service log; returns 1 when written, 0 when not.
using ServiceLogFunction = std::function<int(const std::string&)>;

// Threads: created and destroyed on the program's main thread; see the design comment above for
// who calls what. The session registry and the busy gate guard themselves; FRunLock guards the
// run the component runs now; FPrintQueueLock guards the print queue pointer. Everything under
// "component thread only" is touched by the component thread alone.
class TDmSitef {
 public:
  // `base_dir`: the program folder, with a trailing "/": it holds "Log/", "SumatraPDF.exe",
  // "libmupdf.dll", the CliSiTef library folder "dll/" and the backup folder "TEF", and receives
  // the documents to print. `config` is the service's configuration file and must outlive the
  // controller; `log` writes the service log. `program_file` is the program whose version
  // "/version" reports; empty means the running executable's file in `base_dir`. Prompt
  // time-outs and the waits between messages are measured on `clock`, which must outlive the
  // controller. Fixes the TEF component log path from today's date, configures the payment
  // component (not initialised: CliSiTef is first touched by a request) and starts the
  // component thread.
  TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log,
           std::string program_file = {}, const SteadyClock& clock = SystemSteadyClock());
  // Runs what the component thread has queued, then ends it.
  ~TDmSitef();
  TDmSitef(const TDmSitef&) = delete;
  TDmSitef& operator=(const TDmSitef&) = delete;

  // One message read on `channel`, on its connection thread; messages of one channel come one
  // at a time, in order. While a request on the component thread reads the channel the message
  // goes to it; otherwise it is routed by its "route" to its handler, after the session check
  // where the route requires one. Text that is not JSON is ignored; JSON that is not an object
  // throws (the caller ends the connection); any other failure is answered with the error reply.
  void RouteTargeting(const std::shared_ptr<ClientChannel>& channel, std::string text);
  // `channel` ended (it is closed): once what the component thread has queued has run, every
  // transaction the component holds pending is undone (CancelarTransacoesPendentes). Returns at
  // once.
  void OnDisconnect(const std::shared_ptr<ClientChannel>& channel);

  // The print queue the documents go to; null while there is none. The host sets it after
  // starting the queue and clears it before destroying the queue: the call waits for an
  // enqueue in progress, so the queue is never used after it was cleared.
  void SetPrintQueue(TPrintQueue* queue);

  // The live sessions. Thread-safe.
  TSessionList& SessionList() { return FSessionList; }

  // The TEF component log path fixed at creation: Log/mm-yyyy/TEF-dd-mm-yyyy.log.
  const std::string& ComponentLogPath() const { return FComponentLogPath; }

 private:
  // One incoming message on its way to its handler.
  struct RequestContext {
    const std::shared_ptr<ClientChannel>& channel;  // the channel it came on; replies go there
    const JsonValue& message;                       // the text parsed: a JSON object
    const std::optional<TSession>& session;         // the checked session; none without a check
  };
  using Handler = void (TDmSitef::*)(const RequestContext&);
  enum class SessionCheck { kNone, kRequired, kUnlessConfirmation };
  struct RouteEntry {
    std::string_view route;
    SessionCheck check;
    Handler handler;
  };
  // The routes and their handlers; a route not listed gets the session check and no handler.
  static const RouteEntry kRoutes[];

  // What the component's callbacks address while a task runs on the component thread.
  struct ComponentScope {
    ClientChannel& channel;  // prompts and results go there, answers come from there
    TSession& session;       // the claims and payer a reported result carries
    PaymentRun* run;         // the payment run, or null outside one
    uint64_t busy = 0;       // the busy ticket the callbacks may give back early; 0: none
  };
  // Makes `scope` the one the callbacks address for its lifetime. Component thread.
  class ScopeBinding {
   public:
    ScopeBinding(TDmSitef& dm, ComponentScope& scope);
    ~ScopeBinding();
    ScopeBinding(const ScopeBinding&) = delete;
    ScopeBinding& operator=(const ScopeBinding&) = delete;

   private:
    TDmSitef& dm_;
    ComponentScope* previous_;
  };

  // The router: RouteTargeting for a message no request reads. Also called on the component
  // thread for the messages a task left unread. The text is parsed in place, and spent.
  void Route(const std::shared_ptr<ClientChannel>& channel, std::string&& text);
  // Runs `task` on the component thread for a request that came on `channel`: from now until the
  // task has run, the channel's messages go to its inbox; then those left unread are routed.
  // A failure that escapes the task (a reply that cannot be sent) closes the channel.
  void PostTask(const std::shared_ptr<ClientChannel>& channel, std::function<void()> task);
  // Takes the busy gate for a request that came on `channel` and gives its ticket; when another
  // request holds it, sends the error reply kTefBusyMessage on `channel` and gives 0. Any thread.
  uint64_t HoldComponent(ClientChannel& channel);
  // A request that needs the component and answers with one message: holds the component
  // (HoldComponent; nothing more when it is busy), then on the component thread sends the text
  // `answer` gives (called with the busy ticket), after giving the component back, so that the
  // client's next request finds it free.
  void AnswerHoldingComponent(const std::shared_ptr<ClientChannel>& channel,
                              std::function<std::string(uint64_t busy)> answer);
  // Routes, in order, what the owner `ticket` left in `channel`'s inbox. Component thread.
  void RouteLeftovers(const std::shared_ptr<ClientChannel>& channel, uint64_t ticket);

  // Configures ZuCliSiTef as this host runs it: identification, EsperaSTS, log and backup
  // paths, and the callbacks.
  void ConfigureComponent();
  // Assigns the component callbacks this host answers.
  void WireComponentEvents();
  // Initialises the CliSiTef manager unless it is initialised. Component thread.
  void InicializarSeNecessario();
  // Sends the progress message {"type":"message","message":pMsg,"options":[],"can_cancel":false}
  // on `channel`; an empty `pMsg` clears the client's progress text.
  static void SendSampleMsg(ClientChannel& channel, const std::string& pMsg);

  // ---- Handlers. Each replies on context.channel.

  // "/session/start": checks the message and verifies the token with TokenKey(iniConfig) here;
  // its configuration runs on the component thread (ConfigureSession), holding the component
  // busy (HoldComponent). Its expected failures are answered with their texts, a token that
  // cannot be decoded with "Dados de sessão inválidos.".
  void CreateSession(const RequestContext& context);
  // "/session/finish": answers "finished" and removes the session.
  void FinishSession(const RequestContext& context);
  // "/initialize": holding the component busy (HoldComponent), on the component thread,
  // initialises CliSiTef unless it is, and answers "Inicializado com sucesso.".
  void InitializeSiTef(const RequestContext& context);
  // "/pinpad/status": holding the component busy (HoldComponent), answers the PIN pad's state
  // from the component thread.
  void CheckPinpad(const RequestContext& context);
  // "/version" (no session check): answers the installed version of FProgramFile or of the
  // CliSiTef library and, when both `version` and `download_url` are given, records in the
  // configuration whether the announced version is newer.
  void CheckFileVersion(const RequestContext& context);
  // "/transaction": a payment ("transaction"), the cancellation of an earlier payment
  // ("cancellation") or a receipt reprint ("reprint"), checked here and run as a PaymentRun on
  // the component thread (RunPayment). A "confirmation" (no session: it skips the session
  // check) is ignored. A request that finds the component busy is answered by HoldComponent.
  void StartTransaction(const RequestContext& context);
  // "/transaction/cancel".
  void CancelTransaction(const RequestContext& context);
  // "/transaction/status" (`type` "status"): the last known outcome of the operation of the
  // session's company named by `idempotency_key` or, without it, of the latest one of `sale_id`:
  // the "result" message exactly as it was sent, {"type":"transaction_status","status":
  // "running"} while it runs, or {"type":"transaction_status","status":"unknown"}.
  void TransactionStatus(const RequestContext& context);
  // "/transaction/history" (`type` "history"): the operations of the session's company recorded
  // on the local day `date` (yyyy-mm-dd; today without it), oldest first, as
  // {"type":"transaction_history","date":..,"operations":[{"time","sale_id","operation",
  // "function","value","nsu","state","backend","backend_attempts"}]}.
  void TransactionHistory(const RequestContext& context);
  // "/print": checks the message and hands its document to PrintData. Only failures are
  // answered.
  void Print(const RequestContext& context);

  // The session named by `message`'s "session_uuid", when it is live. Otherwise nothing, after
  // sending the error reply on `channel`: the missing-field message, "Sessão inválida.", or
  // "Sessão expirada." (the expired session is removed from the registry).
  std::optional<TSession> ValidateSession(ClientChannel& channel, const JsonValue& message);
  // "/transaction/cancel", from any channel and any thread, and a cancellation read by a prompt
  // on the run's channel: marks the run the component runs now cancelled by the client when
  // cancelling is offered now, else only logs "Não pode cancelar". A cancellation that names a
  // session other than the one that started the run is refused (RefuseForeignCancellation);
  // that is the only reply, on `channel`. Throws the missing-field error without `type`.
  void CancelTransactionInProgress(ClientChannel& channel, const std::string& pContent);
  // The same for the message already parsed: a JSON object.
  void CancelTransactionInProgress(ClientChannel& channel, const JsonValue& message);
  // Writes the Base64 document `Data` to a new temporary file in the program folder and queues it
  // for printing with the settings "noscale". Failures are answered on `channel`; a queue that
  // is not set throws Exception.
  void PrintData(ClientChannel& channel, const std::string& FileType, std::string_view Data);

  // ---- Component thread: the tasks.

  // The configuration part of a session start with the verified token's `claims`: applies them
  // to the component, writes or removes dll/CONFITLS.INI, (re)initialises CliSiTef when its
  // server, store, terminal or TLS registration changed (with the progress messages
  // "Inicializando TEF..." and ""), removes the expired sessions, registers a session with the
  // claims and gives the reply
  // "created", or the error reply of its failure, for the caller to send.
  std::string ConfigureSession(ClientChannel& channel, const JsonValue& claims);
  // The sale, company and callback address of a session start's `claims` for a payment that
  // CliSiTef's initialisation recovers: each from the claims when usable (`sale_id` 1 or more,
  // `company_id` an integer, `callback_url` not blank), else from the last session created.
  TSession TakeSaleClaims(const JsonValue& claims) const;
  // Runs `run` with the component's CRT: its prompts and answers use its channel. A run that
  // reports no result ends with the pending transactions undone and the result "canceled" when
  // the client cancelled it, "unauthorized" otherwise; a failure is answered with the error
  // reply.
  void RunPayment(const std::shared_ptr<PaymentRun>& payment);

  // ---- Component callbacks (signatures in clisitef/zu_clisitef_callbacks.h). They run on the
  // component thread, inside a task, and talk to Scope().channel.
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
  // Cancellation: the wait callback offers cancelling at CliSiTef's command 23, reads what the
  // client sent meanwhile (waiting up to 100 ms) and interrupts once the run is marked
  // cancelled.
  void ZuCliSiTefAguardaResp(const std::string& Arquivo, int32_t SegundosTimeOut,
                             bool& Interromper);
  void ZuCliSiTefMudaEstadoResp(TZuCliSiTefRespEstado EstadoResp);
  void ZuCliSiTefMudaEstadoReq(TZuCliSiTefReqEstado EstadoReq);
  void ZuCliSiTefAntesCancelarTransacao(TZuCliSiTefResp& RespostaPendente);
  // Result: the confirmed responses become the "result" message, registered with the backend of
  // the scope's session first; the component is no longer busy from then on. Each printed
  // receipt copy becomes a "receipt" message. Responses CliSiTef has confirmed are reported
  // approved even when the run was marked cancelled meanwhile: the cancellation came too late to
  // stop them.
  void ZuCliSiTefDepoisConfirmarTransacoes(TZuCliSiTefRespostasPendentes& RespostasPendentes);
  // A copy that cannot reach the client because its channel is closed is reported not printed
  // (RetornoECF 0), so the component undoes the transaction instead of confirming it.
  void ZuCliSiTefComandaECFImprimeVia(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                                      const std::vector<std::string>& ImagemComprovante,
                                      int32_t& RetornoECF);
  void ZuCliSiTefInfoECF(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF);

  // ---- The prompt relay. Component thread, inside a task.

  ComponentScope& Scope() const { return *FScope; }
  // Sends `message` on the scope's channel.
  void SendToClient(const JsonValue& message);
  // Waits for one message on the scope's channel (or takes the one the run kept) and gives its
  // text when its route is "/transaction"; a "/transaction/cancel" goes to
  // CancelTransactionInProgress; anything else is consumed. Empty when no answer came: after
  // prompt_timeout_seconds (INI, section sitef, default 120) on the steady clock the run is
  // marked cancelled by the client and the component no longer busy, and the timeout is logged.
  // Throws Exception when the channel is closed.
  std::string GetClientResponse();
  // prompt_timeout_seconds (INI, section sitef) when it is a positive number, else 120; a value
  // written there that is not usable is logged once, with the default used.
  int PromptTimeoutSeconds();
  // The answer to a question or confirmation into `code`: mrNone for "confirmation", mrYes,
  // mrNo or mrOk for "Sim", "Não" or "Reimprimir"; unchanged otherwise.
  void WaitQuestionResponse(TModalResult& code);
  void WaitMenuResponse(const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                        bool& VoltarMenu);
  void WaitCollectResponse(AnsiString& Resposta, bool& VoltarMenu);
  // Asks "Deseja realmente cancelar esta operação?"; "Não" or "Reimprimir" withdraw the
  // cancellation. True when the run stays cancelled.
  bool ConfirmCancellation();
  // Shows `pMessage` by kind and waits for the answer where the kind needs one.
  void ControlDisplayMessage(const std::string& pMessage, TZuCliSiTefOperacaoMensagem pOperation,
                             TModalResult& pModalResult);
  // The highlighted-copy countdown: "text 2" ... "text 0" every 500 ms for 3 s on the steady
  // clock, then the text alone (also when the countdown fails).
  void HighlightCopyCountdown(const std::string& pMessage);

  // ---- Cancellation. Component thread; outside a payment run they do nothing.

  // Applies `event` to the scope's run.
  void ApplyToRun(PaymentRunEvent event);
  // The scope's run is marked cancelled.
  bool Cancelled() const;
  // Cancelling is offered for the scope's run.
  bool CanCancel() const;
  // Records whether cancelling is offered and tells the client with a "can_cancel" message.
  void SendCanCancel(bool value);
  // The component is no longer busy with the scope's request (the gate is given back early).
  void ReleaseBusy();
  // Handles `text`, a message the client sent while CliSiTef waits: a cancellation is accepted
  // when cancelling is offered (and refused by RefuseForeignCancellation); any other message is
  // kept for the next prompt.
  void PollClientMessage(const std::string& text);
  // Any thread. Only the session that started `run` may cancel it: when the cancellation
  // `message` names (session_uuid) another session, sends the error reply
  // kCancelOtherSessionMessage on `channel`, logs kCancelOtherSessionLog and gives true; the run
  // goes on. A message that names no session came on the run's own channel (the router checks
  // the session of every other) and is not refused.
  bool RefuseForeignCancellation(ClientChannel& channel, const JsonValue& message,
                                 const PaymentRun& run);
  // The run the component runs now, or null.
  std::shared_ptr<PaymentRun> ActiveRun();
  void SetActiveRun(std::shared_ptr<PaymentRun> run);

  // ---- Payment journal. The writes run on the component thread, inside a task; the look-ups
  // on any thread.

  // The journal's log lines, to the service log.
  PaymentJournal::LogFunction JournalLog();
  // Answers on `channel` a "/transaction" `request` (with `session`'s values for its run) whose
  // idempotency_key `earlier` holds, without running anything: the error reply
  // kIdempotencyKeyReusedMessage when `earlier` is another sale, company, operation or value;
  // kTefBusyMessage while it runs; its result message exactly as it was sent; or the error
  // reply kIdempotencyKeyFailedMessage or kIdempotencyKeyUnknownMessage without one.
  void AnswerRepeatedRequest(ClientChannel& channel, const JournalEntry& earlier,
                             const PaymentRequest& request, const TSession& session);
  // Records `run`'s operation as started and gives the run its journal id. False, after
  // answering it as a repeated request, when its idempotency key was taken meanwhile; true
  // otherwise, also when the journal could not record it.
  bool RecordRunStart(PaymentRun& run);
  // The operation a result being reported belongs to: the scope's run's, else (a payment
  // CliSiTef's initialisation recovered) the one an earlier run left without an outcome, else a
  // new one for the scope's session. Records `first`'s fiscal document and NSU in it when given.
  // 0 when the journal has none.
  int64_t ReportedOperation(TZuCliSiTefResp* first);
  // The scope's run was approved by CliSiTef (its first receipt copy is printed).
  void RecordApproval();
  // A pending transaction is being undone: the scope's run's operation, or the one left without
  // an outcome, is marked undone.
  void RecordUndo();
  // The scope's run ended with an error reply and no result.
  void RecordFailure();
  // Records `result` as the outcome of `operation` (none when 0), then sends it on the scope's
  // channel.
  void SendResult(int64_t operation, const JsonValue& result);

  // ---- Result.

  // One item of the result's transaction_data for a confirmed response.
  JsonValue BuildTransactionItem(const TZuCliSiTefResp& Resp) const;
  // The settings of a backend post to `callback_url`, read from the configuration now: token
  // key, certificate trust (CallbackTrust), the service log; no error reply.
  BackendCallbackContext CallbackContext(std::string& callback_url);
  // Posts `Result` to the backend of the scope's session and writes the backend's payment
  // identifier and the company into its first item (backend_callback.h); the error reply of an
  // unreachable backend goes to the scope's channel. With an `operation` (not 0) the post is
  // owed in the journal before it is made, carries the operation's Idempotency-Key, and is left
  // to the outbox when the backend did not take it.
  void RegisterTransaction(JsonValue& Result, int64_t operation);

  // Constant after construction.
  const std::string FBaseDir;
  IniFile& iniConfig;
  const ServiceLogFunction GravaLog;
  const std::string FComponentLogPath;
  const std::string FProgramFile;
  // The CliSiTef library folder "dll/" in the program folder: the component's PathDLL.
  const std::string FDllDir;
  const SteadyClock& FSteadyClock;

  // Guard themselves.
  TSessionList FSessionList;
  BusyGate FBusy;

  Mutex FRunLock;
  std::shared_ptr<PaymentRun> FActiveRun KESTROM_GUARDED_BY(FRunLock);

  Mutex FPrintQueueLock;
  TPrintQueue* FPrintQueue KESTROM_GUARDED_BY(FPrintQueueLock) = nullptr;  // not owned

  // Component thread only (and the constructor, before the thread has any task).
  TZuCliSiTef ZuCliSiTef;
  ComponentScope* FScope = nullptr;
  // The last session start chose the TLS gateway.
  bool FTLSConnection = false;
  // The claims of the last session created, for a recovered payment whose session start's own
  // claims are not usable.
  TSession FLastSessionClaims;
  // The text of the last highlighted-copy message.
  std::string fUltimaMsg;
  // The unusable prompt_timeout_seconds last logged, so that it is logged once.
  std::string fPromptTimeoutRefused;

  // The payment journal (TEF/journal.db) and the outbox that posts again from it; they guard
  // themselves. Declared after what they use and before the component thread, which uses them.
  PaymentJournal FJournal;
  BackendOutbox FOutbox;

  // Declared last: started once everything above exists, stopped by the destructor first.
  ComponentThread FComponentThread;
};

}  // namespace kestrom
