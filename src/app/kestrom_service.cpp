/*
 * Runs the service's lifecycle. ServiceCreate builds the INI, the controller and the connection
 * handler in order of dependency, and ServiceDestroy tears them down in reverse. ServiceStart
 * checks file permissions, opens the TLS listener and starts the print queue. ServiceExecute
 * handles control requests every 100 ms and, through KeepListening, reopens a listener that is not
 * active, at most once every five seconds. Listener limits come from the INI through ReadBound,
 * which logs bad values and uses the defaults.
 */
#include "app/kestrom_service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "controller/token_key.h"
#include "platform/file_access.h"
#include "platform/paths.h"
#include "service/origin_policy.h"

namespace kestrom {
namespace {

constexpr int kDefaultPort = 443;
constexpr int kMaxPort = 65535;
constexpr auto kControlInterval = std::chrono::milliseconds(100);
// How often a listener that could not be opened is tried again.
constexpr auto kListenRetry = std::chrono::seconds(5);

// `text` as one line on standard error, where the operator of a foreground run looks.
void TellOperator(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// A positive INI integer, or `default_value` when the key is missing, zero or negative.
int ReadPositive(const IniFile& ini, const char* key, int default_value) {
  // The fallback 0 maps a missing key, as well as zero or negative values, to `default_value`.
  const int value = ini.ReadInteger(kConfigSection, key, 0);
  return value > 0 ? value : default_value;
}

}  // namespace

TKestromSiTefService::TKestromSiTefService(std::string base_dir, std::string config_path,
                                           const SteadyClock& clock)
    : FBaseDir(std::move(base_dir)),
      FConfigPath(std::move(config_path)),
      FLog(FBaseDir),
      FSteadyClock(clock) {
  ServiceCreate();
}

TKestromSiTefService::~TKestromSiTefService() { ServiceDestroy(); }

void TKestromSiTefService::ServiceCreate() {
  iniConfig = std::make_unique<IniFile>(FConfigPath);
  FDmSitef = std::make_unique<TDmSitef>(FBaseDir, *iniConfig,
                                        [this](const std::string& text) { return GravaLog(text); });
  FConnections = std::make_unique<ControllerConnections>(*FDmSitef);
  // Nothing listens until ServiceStart.
  FServerThread.reset();
}

void TKestromSiTefService::ServiceDestroy() {
  // A queue left by a start that failed after creating it; a stopped service has none.
  ReleasePrintQueue();
  if (FServerThread) StopServer();
  FConnections.reset();
  FDmSitef.reset();
  iniConfig.reset();
}

void TKestromSiTefService::ServiceAfterInstall() {
  SetServiceDescription(kServiceName, kServiceDescription);
}

void TKestromSiTefService::CheckConfigurationAccess() {
  // The configuration holds the token key; the logs and the payment backups (the controller's
  // "TEF" folder) hold what earlier runs wrote before files were made private.
  for (const std::string& path : {FConfigPath, FBaseDir + "Log", FBaseDir + "TEF"}) {
    try {
      // When a previous mode is returned it is logged in octal, for example "0644". A failure on
      // one path is logged and the next path is still checked.
      if (const std::optional<unsigned> mode = RestrictToOwner(path)) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", *mode);
        GravaLog("Permissões de " + path + " restritas ao usuário do serviço (eram " + octal +
                 ").");
      }
    } catch (const std::exception& e) {
      GravaLog(e.what());
    }
  }
  // Only a warning; the start goes on.
  if (!HasOwnTokenKey(*iniConfig)) {
    GravaLog("Aviso: " + std::string(kConfigSection) +
             "/token_key não definida: os tokens de sessão e do backend usam a chave embutida, "
             "que é pública. Defina token_key em " +
             FConfigPath + " com a chave combinada com o backend.");
  }
}

void TKestromSiTefService::ServiceStart(bool& Started) {
  try {
    CheckConfigurationAccess();
    // StartServer logs its own failures instead of throwing, so the print queue still starts and
    // KeepListening tries again later.
    StartServer();
    FPrintQueue = std::make_unique<TPrintQueue>(FBaseDir + "SumatraPDF.exe");
    FPrintQueue->SetLogCallback([this](const std::string& message) { PrintQueueLog(message); });
    FPrintQueue->Start();
    // The controller is given the queue only after it has started.
    FDmSitef->SetPrintQueue(FPrintQueue.get());
    GravaLog("O serviço foi inciado.");
  } catch (const std::exception& e) {
    Started = false;
    GravaLog(std::string("Erro ao iniciar serviço: ") + e.what());
  }
}

int TKestromSiTefService::ReadBound(const char* key, int default_value, int max_value) const {
  // Passing 0 as the default lets a missing or non-positive value fall through as 0.
  const int value = ReadPositive(*iniConfig, key, 0);
  if (value > 0 && value <= max_value) return value;
  // Out-of-range values, such as server_port=70000, are logged only when the key is present; then
  // the default is used.
  if (iniConfig->KeyExists(kConfigSection, key)) {
    GravaLog(std::string("Valor inválido em ") + kConfigSection + "/" + key + ": \"" +
             iniConfig->ReadString(kConfigSection, key, "") + "\"; usado o padrão " +
             std::to_string(default_value) + ".");
  }
  return default_value;
}

// nullopt means origins are not checked, while an empty list refuses every browser connection;
// invalid items are logged and dropped.
std::optional<std::vector<std::string>> TKestromSiTefService::ReadAllowedOrigins() const {
  if (!iniConfig->KeyExists(kConfigSection, kAllowedOriginsKey)) {
    GravaLog(std::string("Aviso: ") + kConfigSection + "/" + kAllowedOriginsKey +
             " ausente; conexões de navegador de qualquer origem são aceitas.");
    return std::nullopt;
  }
  AllowedOrigins allowed =
      ParseAllowedOrigins(iniConfig->ReadString(kConfigSection, kAllowedOriginsKey, ""));
  for (const std::string& item : allowed.invalid) {
    GravaLog(std::string("Valor inválido em ") + kConfigSection + "/" + kAllowedOriginsKey +
             ": \"" + item + "\"; ignorado.");
  }
  if (allowed.origins.empty()) {
    GravaLog(std::string("Aviso: ") + kConfigSection + "/" + kAllowedOriginsKey +
             " sem origem válida; toda conexão de navegador será recusada.");
  }
  return std::move(allowed.origins);
}

void TKestromSiTefService::StartServer() {
  GravaLog("Iniciando servidor socket.");
  // Set before the attempt, so a listener that fails to open is still retried.
  FListenWanted = true;
  FNextListenAttempt = FSteadyClock.Now() + kListenRetry;
  // What the listener says before it listens (why it could not open) goes to standard error too.
  const auto activating = std::make_shared<std::atomic<bool>>(true);
  try {
    ServerThreadOptions options;
    options.port = ReadBound("server_port", kDefaultPort, kMaxPort);
    options.certificate_dir = FBaseDir + "Certificado" + kPathDelimiter;
    options.log = [this, activating](const std::string& text) {
      if (*activating) TellOperator(text);
      return GravaLog(text);
    };
    options.handler = FConnections.get();
    // ReadBound works in int, so these byte limits go through int and back.
    options.max_message_bytes = static_cast<uint64_t>(
        ReadBound("max_message_bytes", static_cast<int>(options.max_message_bytes)));
    options.handshake_timeout_seconds =
        ReadBound("handshake_timeout_seconds", options.handshake_timeout_seconds);
    options.send_timeout_seconds = ReadBound("send_timeout_seconds", options.send_timeout_seconds);
    options.idle_timeout_seconds = ReadBound("idle_timeout_seconds", options.idle_timeout_seconds);
    options.max_connections = ReadBound("max_connections", options.max_connections);
    options.max_inflight_bytes = static_cast<uint64_t>(
        ReadBound("max_inflight_bytes", static_cast<int>(options.max_inflight_bytes)));
    options.allowed_origins = ReadAllowedOrigins();
    FServerThread = std::make_unique<TServerThread>(std::move(options));
    FServerThread->Start();
    // Blocks until the listener is up or has failed; a failure is reported to the operator and to
    // the log.
    FServerThread->WaitForActivation();
  } catch (const std::exception& e) {
    TellOperator(e.what());
    GravaLog(e.what());
  }
  *activating = false;
}

void TKestromSiTefService::KeepListening() {
  // Nothing to do when listening is not wanted (stopped or paused) or the listener is active.
  if (!FListenWanted || (FServerThread && FServerThread->Active())) return;
  if (FSteadyClock.Now() < FNextListenAttempt) return;
  // StopServer clears FListenWanted, and StartServer sets it again.
  StopServer();
  StartServer();
}

void TKestromSiTefService::ReleasePrintQueue() {
  if (FDmSitef) FDmSitef->SetPrintQueue(nullptr);
  FPrintQueue.reset();
}

void TKestromSiTefService::StopServer() {
  // Cleared first, so KeepListening does not reopen a paused or stopped service.
  FListenWanted = false;
  if (!FServerThread) return;
  try {
    FServerThread->Deactivate();
    FServerThread->WaitFor();
  } catch (const std::exception& e) {
    GravaLog(std::string("StopServer erro: ") + e.what());
  }
  // Released even when Deactivate or WaitFor threw.
  FServerThread.reset();
}

void TKestromSiTefService::ServiceStop(bool& Stopped) {
  try {
    // Stopping releases the print queue, while pausing keeps it.
    ReleasePrintQueue();
    StopServer();
    GravaLog("O serviço foi parado.");
  } catch (const std::exception&) {
    Stopped = false;
  }
}

void TKestromSiTefService::ServicePause(bool& /*Paused*/) {
  StopServer();
  GravaLog("O serviço foi pausado.");
}

void TKestromSiTefService::ServiceContinue(bool& /*Continued*/) {
  StartServer();
  GravaLog("O serviço foi retomado.");
}

void TKestromSiTefService::ServiceExecute(ServiceControl& Sender) {
  while (!Sender.Terminated()) {
    Sender.ProcessRequests();
    // Checked again so that no listener is reopened once termination is asked for.
    if (Sender.Terminated()) break;
    KeepListening();
    Sender.WaitForRequest(kControlInterval);
  }
}

void TKestromSiTefService::PrintQueueLog(const std::string& AMessage) {
  GravaLog("[Impressora] " + AMessage);
}

}  // namespace kestrom
