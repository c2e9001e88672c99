/*
 * Runs the service's life on the service thread. Serve raises the start and hands control to
 * ServiceExecute, which drains queued stop, pause and continue requests through ProcessRequests.
 * The events_, terminated_ and paused_ members carry state between those calls. Each change is
 * reported first as pending and then as the state the event left. The command-line parser reads
 * the install, uninstall and silent switches.
 */
#include "platform/service_control.h"

#include <cctype>

namespace kestrom {
namespace {

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Only the whole rest of the argument counts: "-install" matches INSTALL, "--install" does not.
bool FindCmdLineSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& arg : args) {
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-') && EqualsIgnoreCase(arg.substr(1), name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ServiceControl::Serve(ServiceEvents& events) {
  ReportStatus(Status::kStartPending);
  // Starting true means an event that leaves the flag alone reports success.
  bool started = true;
  events.ServiceStart(started);
  // On failure running is never reported and ServiceExecute is never raised.
  if (!started) return false;
  ReportStatus(Status::kRunning);
  // Set only while ServiceExecute runs, so ProcessRequests called at any other time takes nothing.
  events_ = &events;
  events.ServiceExecute(*this);
  events_ = nullptr;
  return true;
}

void ServiceControl::ProcessRequests() {
  Request request;
  // After a successful stop the loop ends and later requests stay queued.
  while (events_ != nullptr && !terminated_ && TakeRequest(request)) {
    if (request == Request::kStop) {
      ReportStatus(Status::kStopPending);
      bool stopped = true;
      events_->ServiceStop(stopped);
      terminated_ = stopped;
      // A stop that failed leaves the service as it was; a stopped one is reported by Run.
      if (!stopped) ReportStatus(paused_ ? Status::kPaused : Status::kRunning);
    } else if (request == Request::kPause && !paused_) {
      ReportStatus(Status::kPausePending);
      bool paused = true;
      events_->ServicePause(paused);
      // A failed pause leaves the service running.
      paused_ = paused;
      ReportStatus(paused_ ? Status::kPaused : Status::kRunning);
    } else if (request == Request::kContinue && paused_) {
      ReportStatus(Status::kContinuePending);
      bool continued = true;
      events_->ServiceContinue(continued);
      // A failed continue leaves it paused.
      paused_ = !continued;
      ReportStatus(paused_ ? Status::kPaused : Status::kRunning);
    }
  }
}

ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& args) {
  ServiceCommandLine result;
  // INSTALL is tested first, so it wins when both are given.
  if (FindCmdLineSwitch(args, "INSTALL")) {
    result.action = ServiceCommandLine::Action::kInstall;
  } else if (FindCmdLineSwitch(args, "UNINSTALL")) {
    result.action = ServiceCommandLine::Action::kUninstall;
  }
  result.silent = FindCmdLineSwitch(args, "SILENT");
  return result;
}

}  // namespace kestrom
