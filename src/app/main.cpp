// Program SvcKestromSiTef: the Kestrom TEF Server service.
//   SvcKestromSiTef             serves as the service KestromSiTefService. Windows: under the
//                               service control manager (stop, pause, continue); started by
//                               hand, in the console until Ctrl+C, Ctrl+Break or its closing.
//                               POSIX: in the foreground until SIGTERM or SIGINT (SIGUSR1
//                               pauses, SIGUSR2 continues);
//   SvcKestromSiTef /INSTALL    installs the service (Windows: through the service control
//                               manager, with its description in the registry; POSIX: the
//                               systemd unit KestromSiTefService.service);
//   SvcKestromSiTef /UNINSTALL  removes it; /SILENT with either shows no confirmation.
// The confirmation, and the failure of installing or removing, is a message box on Windows
// (on POSIX a line on standard output or standard error).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/kestrom_service.h"
#include "platform/desktop.h"
#include "platform/file_access.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/service_control.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace {

using kestrom::ServiceCommandLine;

int Install(bool silent) {
  kestrom::TKestromSiTefService service;
  const std::string location = kestrom::InstallService(
      {kestrom::kServiceName, kestrom::kServiceName, kestrom::ExecutablePath()});
  service.ServiceAfterInstall();
  if (!silent) {
    kestrom::ShowMessageBox(std::string(kestrom::kApplicationTitle) + ": serviço " +
                                kestrom::kServiceName + " instalado em " + location + ".",
                            kestrom::MessageKind::kInformation);
  }
  return 0;
}

int Uninstall(bool silent) {
  kestrom::TKestromSiTefService service;
  const std::string location = kestrom::UninstallService(kestrom::kServiceName);
  if (!silent) {
    kestrom::ShowMessageBox(std::string(kestrom::kApplicationTitle) + ": serviço " +
                                kestrom::kServiceName + " removido (" + location + ").",
                            kestrom::MessageKind::kInformation);
  }
  return 0;
}

int Run() {
  // What the service writes (configuration, logs, backups of payments, print files) is for its
  // own user only; made so before the service creates its first file.
  kestrom::RestrictNewFilesToOwner();
  // Control requests are taken before the service exists, so a stop that arrives while it is
  // being created or destroyed is handled (or ignored) instead of killing the process midway.
  kestrom::ServiceControl control;
  kestrom::TKestromSiTefService service;
  return control.Run(service) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that disconnects while a frame is being written must give the writer an error,
  // not end the process.
  kestrom::IgnoreBrokenPipes();
  kestrom::SetApplicationTitle(kestrom::kApplicationTitle);
  kestrom::LookUpOptionalInputFunctions();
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
    const std::string message = std::string(kestrom::kApplicationTitle) + ": " + e.what();
    // Installing by hand shows its failure as it shows its confirmation; a service has nobody
    // at its desktop.
    if (command.action != ServiceCommandLine::Action::kRun && !command.silent) {
      kestrom::ShowMessageBox(message, kestrom::MessageKind::kError);
    } else {
      std::cerr << message << std::endl;
    }
  }
  return 1;
}
