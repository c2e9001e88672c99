#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/service_control.h"
#include "platform/types.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The probe service built beside the test program (tests/app/service_probe.cpp).
fs::path ProbeFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}
fs::path Probe() { return ProbeFolder() / "service_probe.exe"; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits until `done` holds, at most 20 s.
template <typename Condition>
bool Eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ServiceControlWindowsTest, OutsideTheManagerCtrlCStopsTheService) {
  const fs::path log = fs::temp_directory_path() /
                       ("service_console_" + std::to_string(GetCurrentProcessId()) + ".log");
  fs::remove(log);
  // A console of its own, so that Ctrl+C reaches the probe alone.
  std::wstring command = L"\"" + Probe().wstring() + L"\" \"" + log.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                             nullptr, nullptr, &startup, &info));
  CloseHandle(info.hThread);
  EXPECT_TRUE(Eventually([&] { return ReadAll(log) == "start\n"; })) << ReadAll(log);
  // Ctrl+C in the probe's console, which this process joins ignoring Ctrl+C itself.
  FreeConsole();
  EXPECT_TRUE(AttachConsole(info.dwProcessId)) << GetLastError();
  SetConsoleCtrlHandler(nullptr, TRUE);
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  FreeConsole();
  SetConsoleCtrlHandler(nullptr, FALSE);
  const bool ended = WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(info.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadAll(log), "start\nstop\n");
  fs::remove(log);
}

// One service of the manager, opened with every right; closed at the end.
class ManagedService {
 public:
  explicit ManagedService(const std::string& name) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager_ != nullptr)
      service_ = OpenServiceW(manager_, Widen(name).c_str(), SERVICE_ALL_ACCESS);
  }
  ~ManagedService() {
    if (service_ != nullptr) CloseServiceHandle(service_);
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }
  bool exists() const { return service_ != nullptr; }
  DWORD State() const {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service_, &status) ? status.dwCurrentState : 0;
  }
  bool Reaches(DWORD state) const {
    return Eventually([&] { return State() == state; });
  }
  bool Control(DWORD control) {
    SERVICE_STATUS status{};
    return ControlService(service_, control, &status) != 0;
  }
  SC_HANDLE get() const { return service_; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

std::string RegistryDescription(const std::string& name) {
  wchar_t value[256] = {};
  DWORD size = sizeof(value);
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(name);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Description", RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return "<none>";
  }
  return Narrow(value);
}

TEST(ServiceControlWindowsTest, TheManagerStartsPausesContinuesAndStopsTheInstalledService) {
  const std::string name = "KestromProbe" + std::to_string(GetCurrentProcessId());
  const fs::path log = ProbeFolder() / "service_probe.log";
  const fs::path fail = ProbeFolder() / "service_probe.fail";
  fs::remove(log);
  fs::remove(fail);

  EXPECT_EQ(InstallService({name, "Kestrom Probe", Narrow(Probe().wstring())}),
            "\"" + Narrow(Probe().wstring()) + "\"");
  EXPECT_THROW(InstallService({name, "Kestrom Probe", Narrow(Probe().wstring())}), Exception)
      << "a second installation under the same name";
  EXPECT_TRUE(SetServiceDescription(name, "Serviço de teste"));
  EXPECT_EQ(RegistryDescription(name), "Serviço de teste");
  EXPECT_FALSE(SetServiceDescription(name + "X", "nada")) << "the key is never created";
  {
    ManagedService service(name);
    ASSERT_TRUE(service.exists());
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_TRUE(service.Reaches(SERVICE_RUNNING));
    EXPECT_TRUE(service.Control(SERVICE_CONTROL_PAUSE));
    EXPECT_TRUE(service.Reaches(SERVICE_PAUSED));
    EXPECT_TRUE(service.Control(SERVICE_CONTROL_CONTINUE));
    EXPECT_TRUE(service.Reaches(SERVICE_RUNNING));
    EXPECT_TRUE(service.Control(SERVICE_CONTROL_STOP));
    EXPECT_TRUE(service.Reaches(SERVICE_STOPPED));
    EXPECT_EQ(ReadAll(log), "start\npause\ncontinue\nstop\n");

    // A start the service refuses ends as stopped with its own error code.
    std::ofstream(fail) << "";
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_TRUE(service.Reaches(SERVICE_STOPPED));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status.dwServiceSpecificExitCode, 1u);
    fs::remove(fail);
  }
  EXPECT_EQ(UninstallService(name), name);
  EXPECT_FALSE(ManagedService(name).exists());
  EXPECT_THROW(UninstallService(name), Exception);
  fs::remove(log);
}

}  // namespace
}  // namespace kestrom
