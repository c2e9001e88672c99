#include "app/kestrom_service.h"

#include <chrono>
#include <exception>

namespace kestrom {
namespace {

constexpr int kDefaultPort = 443;
constexpr auto kControlInterval = std::chrono::milliseconds(100);

// A positive INI integer, or `default_value` when the key is missing, zero or negative.
int ReadPositive(const IniFile& ini, const char* key, int default_value) {
  const int value = ini.ReadInteger(kConfigSection, key, 0);
  return value > 0 ? value : default_value;
}

}  // namespace

TKestromSiTefService::TKestromSiTefService(std::string base_dir, std::string config_path)
    : FBaseDir(std::move(base_dir)), FConfigPath(std::move(config_path)), FLog(FBaseDir) {
  ServiceCreate();
}

TKestromSiTefService::~TKestromSiTefService() { ServiceDestroy(); }

void TKestromSiTefService::ServiceCreate() {
  iniConfig = std::make_unique<IniFile>(FConfigPath);
  FDmSitef = std::make_unique<TDmSitef>(FBaseDir, *iniConfig,
                                        [this](const std::string& text) { return GravaLog(text); });
  FConnections = std::make_unique<ControllerConnections>(*FDmSitef);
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

void TKestromSiTefService::ServiceStart(bool& Started) {
  try {
    StartServer();
    FPrintQueue = std::make_unique<TPrintQueue>(FBaseDir + "SumatraPDF.exe");
    FPrintQueue->SetLogCallback([this](const std::string& message) { PrintQueueLog(message); });
    FPrintQueue->Start();
    FDmSitef->SetPrintQueue(FPrintQueue.get());
    GravaLog("O serviço foi inciado.");
  } catch (const std::exception& e) {
    Started = false;
    GravaLog(std::string("Erro ao iniciar serviço: ") + e.what());
  }
}

int TKestromSiTefService::ReadBound(const char* key, int default_value) const {
  const int value = ReadPositive(*iniConfig, key, 0);
  if (value > 0) return value;
  if (iniConfig->KeyExists(kConfigSection, key)) {
    GravaLog(std::string("Valor inválido em ") + kConfigSection + "/" + key + ": \"" +
             iniConfig->ReadString(kConfigSection, key, "") + "\"; usado o padrão " +
             std::to_string(default_value) + ".");
  }
  return default_value;
}

void TKestromSiTefService::StartServer() {
  GravaLog("Iniciando servidor socket.");
  try {
    ServerThreadOptions options;
    options.port = ReadPositive(*iniConfig, "server_port", kDefaultPort);
    options.certificate_dir = FBaseDir + "Certificado/";
    options.log = [this](const std::string& text) { return GravaLog(text); };
    options.handler = FConnections.get();
    options.max_message_bytes = static_cast<uint64_t>(
        ReadBound("max_message_bytes", static_cast<int>(options.max_message_bytes)));
    options.handshake_timeout_seconds =
        ReadBound("handshake_timeout_seconds", options.handshake_timeout_seconds);
    options.send_timeout_seconds = ReadBound("send_timeout_seconds", options.send_timeout_seconds);
    FServerThread = std::make_unique<TServerThread>(std::move(options));
    FServerThread->Start();
  } catch (const std::exception& e) {
    GravaLog(e.what());
  }
}

void TKestromSiTefService::ReleasePrintQueue() {
  if (FDmSitef) FDmSitef->SetPrintQueue(nullptr);
  FPrintQueue.reset();
}

void TKestromSiTefService::StopServer() {
  if (!FServerThread) return;
  try {
    FServerThread->Deactivate();
    FServerThread->WaitFor();
  } catch (const std::exception& e) {
    GravaLog(std::string("StopServer erro: ") + e.what());
  }
  FServerThread.reset();
}

void TKestromSiTefService::ServiceStop(bool& Stopped) {
  try {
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
    if (!Sender.Terminated()) Sender.WaitForRequest(kControlInterval);
  }
}

void TKestromSiTefService::PrintQueueLog(const std::string& AMessage) {
  GravaLog("[Impressora] " + AMessage);
}

}  // namespace kestrom
