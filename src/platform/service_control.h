// The service control manager: how the program serves as a service and takes its control
// requests (stop, pause, continue), and how it is installed.
// Windows: the program registers with the service control manager; started outside it, it
// serves in the console, where Ctrl+C, Ctrl+Break and closing the console stop it. Installing
// creates the service through the manager.
// POSIX stand-in: the program runs in the foreground (under systemd or in a terminal) and takes
// its control requests as signals: SIGTERM and SIGINT stop, SIGUSR1 pauses, SIGUSR2 continues.
// Installing writes a systemd unit file.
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

// Receives the control requests and raises the events. The signal handlers (Windows: the
// service's control handler and the console's) only queue the request; every event runs on the
// service thread: the one that called Run, or on Windows under the service control manager the
// thread the manager starts for the service (Run waits for it). One instance per process at a
// time.
class ServiceControl {
 public:
  // Installs the signal handlers (Windows: the console's control handler). Throws Exception
  // (with the system's error text) when it cannot, or when another instance exists.
  ServiceControl();
  // Restores the signal dispositions found at construction (Windows: removes the handler).
  ~ServiceControl();
  ServiceControl(const ServiceControl&) = delete;
  ServiceControl& operator=(const ServiceControl&) = delete;

  // Raises ServiceStart; when it reports success, raises ServiceExecute and returns after it.
  // Returns whether the service started. Windows: connects to the service control manager and
  // reports each state to it (start pending, running, pause and continue pending, paused, stop
  // pending, stopped; a failed start as a service-specific error); when the program was not
  // started by the manager, serves in the console instead. Throws Exception when the
  // connection fails otherwise.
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
  // The platform's entry for a service thread started by the service control manager.
  friend class ServiceThread;

  enum class Request { kStop, kPause, kContinue };
  // In this order: the Windows implementation maps each value through a table.
  enum class Status {
    kStartPending,
    kRunning,
    kStopPending,
    kStopped,
    kStartFailed,
    kPausePending,
    kPaused,
    kContinuePending,
  };

  // Raises ServiceStart and then ServiceExecute, reporting the states up to running; the caller
  // reports the end. Returns whether the service started.
  bool Serve(ServiceEvents& events);
  // Takes the oldest pending request without blocking; false when none is pending.
  static bool TakeRequest(Request& request);
  // Tells the service control manager the service's state (nothing on POSIX and in the console).
  static void ReportStatus(Status status);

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

// What installing tells the service control manager (systemd) about the service.
struct ServiceRegistration {
  std::string name;  // POSIX: the unit is name + ".service"
  // The name the manager shows; POSIX: the unit's Description= until SetServiceDescription
  // sets one.
  std::string display_name;
  std::string executable;  // full path of the program, started without arguments
};

// POSIX only. The folder of unit files: $KESTROM_UNIT_DIR when set and not empty, else
// /etc/systemd/system.
std::string ServiceUnitDir();
// ServiceUnitDir() + name + ".service".
std::string ServiceUnitPath(const std::string& name);

// Windows: creates the service (its own process, started automatically, as LocalSystem, normal
// error severity, no dependencies) with the program's full path quoted as its command line, and
// returns that path. Throws Exception with the system's error text when the manager cannot be
// opened or the service not created (one of that name exists already, included).
// POSIX: writes the unit file (replacing one already there) for a simple service started at boot
// and restarted after a failure, run in the program's folder with the mask 0077, at most 4096 open
// files, no new privileges, the file system read-only but for the program's folder, and a /tmp
// of its own. Returns its path. Throws Exception with the system's error text when it cannot be
// written, and when the program's path holds a control character.
std::string InstallService(const ServiceRegistration& registration);
// Windows: deletes the service (the manager removes it once it has stopped) and returns its
// name. POSIX: removes the unit file and returns its path. Throws Exception with the system's
// error text when there is none or it cannot be removed.
std::string UninstallService(const std::string& name);
// Sets the description of an installed service. Windows: the string value "Description" of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> (the 64-bit registry view), the
// key not created. POSIX: the Description= of its unit. Returns false, writing nothing, when the
// key (the unit file) does not exist or cannot be written.
bool SetServiceDescription(const std::string& name, const std::string& description);

}  // namespace kestrom
