// POSIX stand-in for the service control manager. The program runs in the foreground (under
// systemd or in a terminal) and takes its control requests as signals: SIGTERM and SIGINT stop,
// SIGUSR1 pauses, SIGUSR2 continues. Installing writes a systemd unit file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kestrom {

class ServiceControl;

// The events the service framework raises on the service, all on the thread that called
// ServiceControl::Run. Each bool arrives true; an event sets it false to report failure.
class ServiceEvents {
 public:
  virtual ~ServiceEvents() = default;
  virtual void ServiceStart(bool& Started) = 0;
  virtual void ServiceStop(bool& Stopped) = 0;
  virtual void ServicePause(bool& Paused) = 0;
  virtual void ServiceContinue(bool& Continued) = 0;
  // The run loop, entered after a successful start. It must handle requests through
  // Sender.ProcessRequests() and return once Sender.Terminated().
  virtual void ServiceExecute(ServiceControl& Sender) = 0;
};

// Receives the control requests and raises the events. The signal handlers only write the
// request to a pipe; every event runs on the thread that called Run. One instance per process
// at a time.
class ServiceControl {
 public:
  // Installs the signal handlers. Throws Exception (with the errno text) when it cannot, or when
  // another instance exists.
  ServiceControl();
  // Restores the signal dispositions found at construction.
  ~ServiceControl();
  ServiceControl(const ServiceControl&) = delete;
  ServiceControl& operator=(const ServiceControl&) = delete;

  // Raises ServiceStart; when it reports success, raises ServiceExecute and returns after it.
  // Returns whether the service started.
  bool Run(ServiceEvents& events);

  // Handles every pending request, in arrival order, without blocking: stop raises ServiceStop
  // and terminates when it succeeds; pause raises ServicePause while running; continue raises
  // ServiceContinue while paused. Requests that do not fit the current state are ignored.
  // Call only from inside ServiceExecute.
  void ProcessRequests();
  // Waits until a request is pending or `timeout` has passed.
  void WaitForRequest(std::chrono::milliseconds timeout) const;
  bool Terminated() const { return terminated_; }
  bool Paused() const { return paused_; }

 private:
  ServiceEvents* events_ = nullptr;
  bool terminated_ = false;
  bool paused_ = false;
};

// What the command line asks for. A switch is an argument that starts with "/" or "-"; the rest
// is compared without regard to case. INSTALL wins over UNINSTALL; SILENT suppresses the
// confirmation line of either.
struct ServiceCommandLine {
  enum class Action { kRun, kInstall, kUninstall };
  Action action = Action::kRun;
  bool silent = false;
};
// `args`: the arguments after the program name.
ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& args);

// What installing tells systemd about the service.
struct ServiceRegistration {
  std::string name;          // the unit is name + ".service"
  std::string display_name;  // the unit's Description= until SetServiceDescription sets one
  std::string executable;    // full path of the program, started without arguments
};

// The folder of unit files: $KESTROM_UNIT_DIR when set and not empty, else /etc/systemd/system.
std::string ServiceUnitDir();
// ServiceUnitDir() + name + ".service".
std::string ServiceUnitPath(const std::string& name);

// Writes the unit file (replacing one already there) for a simple service started at boot and
// restarted after a failure, run in the program's folder with the mask 0077, at most 4096 open
// files, no new privileges, the file system read-only but for the program's folder, and a /tmp
// of its own. Returns its path. Throws Exception with the system's error text when it cannot be
// written, and when the program's path holds a control character.
std::string InstallService(const ServiceRegistration& registration);
// Removes the unit file and returns its path. Throws Exception when there is none or it cannot
// be removed.
std::string UninstallService(const std::string& name);
// Sets the Description= of an installed unit. Returns false, writing nothing, when the unit
// file does not exist or cannot be rewritten.
bool SetServiceDescription(const std::string& name, const std::string& description);

}  // namespace kestrom
