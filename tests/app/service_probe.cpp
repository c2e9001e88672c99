// A service for the Windows service-control tests: it serves through ServiceControl and appends
// each event it sees ("start", "pause", "continue", "stop") as a line to the file named by its
// first argument. Without one (as the service control manager starts it) the file is
// "service_probe.log" beside it, and a file "service_probe.fail" there makes its start fail.
// Exit code: 0 when it started, 1 when not.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/service_control.h"

namespace {

class ProbeService : public kestrom::ServiceEvents {
 public:
  ProbeService(std::filesystem::path log, bool fail_start)
      : log_(std::move(log)), fail_start_(fail_start) {}
  void ServiceStart(bool& Started) override {
    Write("start");
    Started = !fail_start_;
  }
  void ServiceStop(bool&) override { Write("stop"); }
  void ServicePause(bool&) override { Write("pause"); }
  void ServiceContinue(bool&) override { Write("continue"); }
  void ServiceExecute(kestrom::ServiceControl& Sender) override {
    while (!Sender.Terminated()) {
      Sender.ProcessRequests();
      if (!Sender.Terminated()) Sender.WaitForRequest(std::chrono::milliseconds(100));
    }
  }

 private:
  void Write(const char* event) {
    std::ofstream(log_, std::ios::app | std::ios::binary) << event << "\n";
  }

  const std::filesystem::path log_;
  const bool fail_start_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  const std::filesystem::path log =
      argc > 1 ? std::filesystem::path(argv[1]) : folder / "service_probe.log";
  kestrom::ServiceControl control;
  ProbeService service(log, std::filesystem::exists(folder / "service_probe.fail"));
  return control.Run(service) ? 0 : 1;
}
