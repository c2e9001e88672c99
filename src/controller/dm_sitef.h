// The TEF session controller: one instance, created with the service and shared by every client
// connection.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "controller/session_registry.h"
#include "platform/ini_file.h"
#include "service/connection_handler.h"

namespace kestrom {

class TPrintQueue;

// Writes one line to the service log; returns 1 when written, 0 when not.
using ServiceLogFunction = std::function<int(const std::string&)>;

// Threads: created and destroyed on the program's main thread; its handlers run on the client
// connection threads, several at once. Each handler replies on the connection it was given. The
// session registry guards itself; FPrintQueueLock guards the print queue pointer.
class TDmSitef : public IConnectionHandler {
 public:
  // `base_dir`: the program folder, with a trailing "/": it holds "Log/", "SumatraPDF.exe" and
  // "libmupdf.dll", and receives the documents to print. `config` is the service's configuration
  // file and must outlive the controller; `log` writes the service log. Fixes the TEF component
  // log path from today's date.
  TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log);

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

 private:
  // The handlers below are not wired yet: each takes its message and sends nothing.
  // "/session/start"; `connection` is where the session is opened.
  void CreateSession(ClientConnection& connection, const std::string& pContent);
  // "/initialize".
  void InitializeSiTef(ClientConnection& connection, const std::string& pContent,
                       const TSession& pSession);
  // "/pinpad/status".
  void CheckPinpad(ClientConnection& connection, const std::string& pContent,
                   const TSession& pSession);
  // "/version" (no session check).
  void CheckFileVersion(ClientConnection& connection, const std::string& pContent);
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

  // Guards itself.
  TSessionList FSessionList;

  // A TEF request is running.
  std::atomic<bool> fProcessando{false};

  std::mutex FPrintQueueLock;
  TPrintQueue* FPrintQueue = nullptr;  // guarded by FPrintQueueLock; not owned
};

}  // namespace kestrom
