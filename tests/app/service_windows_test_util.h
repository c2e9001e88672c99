// Helpers of the Windows service tests: the folder of the built programs, whole-file reads,
// waiting for a condition, a program in a console of its own that gets Ctrl+C, and a service of
// the service control manager with its registry description.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/windows/wide_text.h"

namespace kestrom::test {

// The folder of the running test program (the probes are built beside it).
inline std::filesystem::path TestProgramFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits until `done` holds, at most 60 s (Wine may take 10 s to give a program a new
// console); whether it did.
template <typename Condition>
bool Eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A program started in a console of its own, so that Ctrl+C reaches it alone. Killed at the
// end when it still runs.
class ConsoleProgram {
 public:
  // `command_line`: the quoted program and its arguments. Started in `folder` (empty: here).
  explicit ConsoleProgram(std::wstring command_line, const std::wstring& folder = L"") {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info_) != 0;
    if (started_) CloseHandle(info_.hThread);
  }
  ~ConsoleProgram() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0)
      TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hProcess);
  }
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;

  bool started() const { return started_; }

  // Ctrl+C in the program's console, which this process joins for it (ignoring Ctrl+C itself).
  bool SendCtrlC() const {
    FreeConsole();
    bool sent = AttachConsole(info_.dwProcessId) != 0;
    SetConsoleCtrlHandler(nullptr, TRUE);
    sent = sent && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    return sent;
  }

  // The exit code once it ended within 20 s; -1 when it did not (it is killed).
  long WaitExit() const {
    if (WaitForSingleObject(info_.hProcess, 20000) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 99);
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// One service of the manager, opened with every right; closed at the end.
class ManagedService {
 public:
  explicit ManagedService(const std::string& name) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager_ != nullptr) {
      service_ = OpenServiceW(manager_, Widen(name).c_str(), SERVICE_ALL_ACCESS);
    }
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

// The value "Description" of the service's registry key; "<none>" without one.
inline std::string RegistryDescription(const std::string& name) {
  wchar_t value[256] = {};
  DWORD size = sizeof(value);
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(name);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Description", RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return "<none>";
  }
  return Narrow(value);
}

}  // namespace kestrom::test
