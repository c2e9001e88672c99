// Program SvcKestromSiTef: the Kestrom TEF Server service.
//   SvcKestromSiTef             runs the service in the foreground until SIGTERM or SIGINT
//                               (SIGUSR1 pauses, SIGUSR2 continues);
//   SvcKestromSiTef /INSTALL    writes the systemd unit KestromSiTefService.service;
//   SvcKestromSiTef /UNINSTALL  removes it; /SILENT with either prints no confirmation.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/kestrom_service.h"
#include "platform/file_access.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/service_control.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace {

using kestrom::ServiceCommandLine;

int Install(bool silent) {
  kestrom::TKestromSiTefService service;
  const std::string unit = kestrom::InstallService(
      {kestrom::kServiceName, kestrom::kServiceName, kestrom::ExecutablePath()});
  service.ServiceAfterInstall();
  if (!silent) {
    std::cout << kestrom::kApplicationTitle << ": serviço " << kestrom::kServiceName
              << " instalado em " << unit << "." << std::endl;
  }
  return 0;
}

int Uninstall(bool silent) {
  kestrom::TKestromSiTefService service;
  const std::string unit = kestrom::UninstallService(kestrom::kServiceName);
  if (!silent) {
    std::cout << kestrom::kApplicationTitle << ": serviço " << kestrom::kServiceName
              << " removido (" << unit << ")." << std::endl;
  }
  return 0;
}

int Run() {
  // What the service writes (configuration, logs, backups of payments, print files) is for its
  // own user only; made so before the service creates its first file.
  kestrom::RestrictNewFilesToOwner();
  // Control signals are taken before the service exists, so a stop that arrives while it is
  // being created or destroyed is handled (or ignored) instead of killing the process midway.
  kestrom::ServiceControl control;
  kestrom::TKestromSiTefService service;
  return control.Run(service) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that disconnects while a frame is being written must give the writer an error,
  // not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const ServiceCommandLine command =
      kestrom::ParseServiceCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  try {
    switch (command.action) {
      case ServiceCommandLine::Action::kInstall:
        return Install(command.silent);
      case ServiceCommandLine::Action::kUninstall:
        return Uninstall(command.silent);
      case ServiceCommandLine::Action::kRun:
        return Run();
    }
  } catch (const std::exception& e) {
    std::cerr << kestrom::kApplicationTitle << ": " << e.what() << std::endl;
  }
  return 1;
}
