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
// component, the connection its callbacks reply on and the session values a session start
// leaves for later requests. fProcessando is read without the lock, so that a status request
// never waits for a running payment.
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

  // Component callbacks (signatures in clisitef/zu_clisitef_callbacks.h).
  void ZuCliSiTefExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                          TModalResult& AModalResult);
  void ZuCliSiTefComandaECFImprimeVia(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                                      const std::vector<std::string>& ImagemComprovante,
                                      int32_t& RetornoECF);
  void ZuCliSiTefInfoECF(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF);

  // Every handler replies on `connection`.
  //
  // "/session/start": verifies the token with TokenKey(iniConfig), applies its claims to the
  // component and to this controller, writes or removes dll/CONFITLS.INI, (re)initialises
  // CliSiTef when its server, store, terminal or TLS registration changed (with the progress
  // messages "Inicializando TEF..." and ""), registers a session for `connection` and answers
  // "created". Its expected failures are answered here; it throws for a token that cannot be
  // decoded and for a failure while creating the session, which the router answers.
  void CreateSession(ClientConnection& connection, const std::string& pContent);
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
  // Not wired yet: take their message and send nothing.
  // "/transaction"; no session for a "confirmation", which skips the session check.
  void StartTransaction(ClientConnection& connection, const std::string& pContent,
                        const std::optional<TSession>& pSession);
  // "/transaction/cancel".
  void CancelTransactionInProgress(ClientConnection& connection, const std::string& pContent);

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

  // Guards itself.
  TSessionList FSessionList;

  // A TEF request is running.
  std::atomic<bool> fProcessando{false};

  std::mutex FPrintQueueLock;
  TPrintQueue* FPrintQueue = nullptr;  // guarded by FPrintQueueLock; not owned
};

}  // namespace kestrom
