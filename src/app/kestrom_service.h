// The service object: configuration file, service log, TEF session controller, WebSocket
// listener thread and print queue, created, started, paused and stopped in the service's order.
#pragma once

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/connection_channel.h"
#include "app/service_log.h"
#include "controller/dm_sitef.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/service_control.h"
#include "platform/steady_clock.h"
#include "printing/print_queue.h"
#include "service/server_thread.h"

namespace kestrom {

inline constexpr char kApplicationTitle[] = "Kestrom TEF Server";
// What the installed service tells about itself (its registry value "Description"; on POSIX
// the unit's Description=).
inline constexpr char kServiceDescription[] =
    "Kestrom TEF Server - Mantenha este serviço iniciado.";
inline constexpr char kConfigSection[] = "sitef";
// The origins whose browsers may connect, separated by ","; absent: any origin (with a warning).
inline constexpr char kAllowedOriginsKey[] = "allowed_origins";

// Threads: created and destroyed on the program's main thread (ServiceCreate, ServiceDestroy,
// ServiceAfterInstall); ServiceStart, ServiceStop, ServicePause, ServiceContinue and
// ServiceExecute run on the service thread (the one that runs ServiceControl::Run); GravaLog is
// called from every thread (connection threads through the listener and the controller, the
// print queue's thread through PrintQueueLog). No lock of its own: the events never overlap, and
// the log writer serialises itself.
class TKestromSiTefService : public ServiceEvents {
 public:
  // ServiceCreate. `base_dir` (with a trailing "/") holds the program's files: "Log/",
  // "Certificado/", "SumatraPDF.exe". The configuration file is the program's path with the
  // extension ".ini". The retries of a listener that could not be opened are timed on `clock`,
  // which must outlive the service.
  explicit TKestromSiTefService(std::string base_dir = ExecutableDir(),
                                std::string config_path = ChangeFileExt(ExecutablePath(), ".ini"),
                                const SteadyClock& clock = SystemSteadyClock());
  // ServiceDestroy.
  ~TKestromSiTefService() override;
  TKestromSiTefService(const TKestromSiTefService&) = delete;
  TKestromSiTefService& operator=(const TKestromSiTefService&) = delete;

  // After the INSTALL switch registered the service: sets the installed service's description.
  // Nothing is written, and nothing reported, when the service is not registered.
  void ServiceAfterInstall();

  void ServiceStart(bool& Started) override;
  void ServiceStop(bool& Stopped) override;
  void ServicePause(bool& Paused) override;
  void ServiceContinue(bool& Continued) override;
  void ServiceExecute(ServiceControl& Sender) override;

  // Creates and starts the listener on sitef/server_port (443 when 0 or less), with the bounds and
  // allowed origins read from the INI now, and waits for its activation. Failures (port taken,
  // certificate missing or unreadable) are logged and written to standard error, never raised;
  // KeepListening tries again.
  void StartServer();
  // Called by ServiceExecute between control requests: while the service is started and not
  // paused, a listener that is not listening is started again, once every kListenRetry.
  void KeepListening();
  // Ends the retrying of KeepListening; closes the listener and every connection, waits for the
  // listener thread and releases it. Failures are logged, never raised.
  void StopServer();
  // The print queue's log callback: "[Impressora] " + AMessage to the service log.
  void PrintQueueLog(const std::string& AMessage);
  // One line to the service log (see TServiceLog::GravaLog).
  int GravaLog(const std::string& pStr) const { return FLog.GravaLog(pStr); }

  IniFile& Config() { return *iniConfig; }
  TDmSitef& DmSitef() { return *FDmSitef; }
  // The listener thread; null while paused or stopped.
  TServerThread* ServerThread() const { return FServerThread.get(); }
  // The print queue; null before the start and after the stop. It lives on through pause and
  // continue.
  TPrintQueue* PrintQueue() const { return FPrintQueue.get(); }

 private:
  void ServiceCreate();
  void ServiceDestroy();
  // At every start: restricts the configuration file and the folders "Log" and "TEF" (the
  // backups) to the service's user when its group or others had access to them, and warns when
  // the token key is the built-in one. Each is logged; nothing is raised.
  void CheckConfigurationAccess();
  // Takes the print queue from the controller, then ends it (its worker finishes the running job).
  void ReleasePrintQueue();
  // The integer `key` of section sitef, from 1 to `max_value`; `default_value` when the key is
  // missing, and, with a log line naming the key and its value, when it is not such an integer.
  int ReadBound(const char* key, int default_value, int max_value = INT_MAX) const;
  // sitef/allowed_origins as the listener takes it (see ParseAllowedOrigins); nothing when the
  // key is absent. Logs a warning when it is absent or names no valid origin, and each item that
  // is not an origin.
  std::optional<std::vector<std::string>> ReadAllowedOrigins() const;

  // Constant after construction. Declared first: destroyed last, after everything that logs.
  const std::string FBaseDir;
  const std::string FConfigPath;
  const TServiceLog FLog;
  const SteadyClock& FSteadyClock;

  // Touched by the service events only.
  std::unique_ptr<IniFile> iniConfig;
  // Started and not paused: the listener should be listening.
  bool FListenWanted = false;
  // When KeepListening may start the listener again.
  SteadyClock::TimePoint FNextListenAttempt;
  std::unique_ptr<TDmSitef> FDmSitef;
  // The listener's handler: the connections as the controller's channels.
  std::unique_ptr<ControllerConnections> FConnections;
  std::unique_ptr<TServerThread> FServerThread;
  std::unique_ptr<TPrintQueue> FPrintQueue;
};

}  // namespace kestrom
