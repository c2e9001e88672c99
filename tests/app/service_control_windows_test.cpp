/*
 * Exercises ServiceControl on Windows through the service_probe.exe program, whose log file
 * records each event it saw. Started from a console, the probe stops on Ctrl+C. Installed with the
 * service manager, it is started, paused, continued, stopped and then made to refuse a start.
 * InstallService, UninstallService and SetServiceDescription are checked against the real service
 * manager and the registry.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/service_windows_test_util.h"
#include "platform/service_control.h"
#include "platform/types.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;

using test::Eventually;
using test::ManagedService;
using test::ReadAll;
using test::RegistryDescription;

// The probe service built beside the test program (tests/app/service_probe.cpp).
fs::path Probe() { return test::TestProgramFolder() / "service_probe.exe"; }

TEST(ServiceControlWindowsTest, OutsideTheManagerCtrlCStopsTheService) {
  // The process id in the name keeps concurrent test runs from sharing a log.
  const fs::path log = fs::temp_directory_path() /
                       ("service_console_" + std::to_string(GetCurrentProcessId()) + ".log");
  fs::remove(log);
  test::ConsoleProgram probe(L"\"" + Probe().wstring() + L"\" \"" + log.wstring() + L"\"");
  ASSERT_TRUE(probe.started());
  // Eventually polls because the probe starts on its own; the Ctrl+C is sent only once it has
  // logged its start.
  EXPECT_TRUE(Eventually([&] { return ReadAll(log) == "start\n"; })) << ReadAll(log);
  EXPECT_TRUE(probe.SendCtrlC());
  // Exit code 0 means the probe's start succeeded.
  EXPECT_EQ(probe.WaitExit(), 0);
  EXPECT_EQ(ReadAll(log), "start\nstop\n");
  fs::remove(log);
}

TEST(ServiceControlWindowsTest, TheManagerStartsPausesContinuesAndStopsTheInstalledService) {
  const std::string name = "KestromProbe" + std::to_string(GetCurrentProcessId());
  // A failure part way must not leave the probe installed for the next run.
  struct Leftover {
    std::string name;
    // The destructor runs on every exit from the test, including a failed ASSERT. It swallows
    // exceptions because a throw during unwinding would terminate the program.
    ~Leftover() {
      try {
        if (ManagedService(name).exists()) UninstallService(name);
      } catch (...) {
      }
    }
  } leftover{name};
  // The service manager starts the probe without arguments, so it logs beside itself rather than
  // in the temporary folder.
  const fs::path log = test::TestProgramFolder() / "service_probe.log";
  const fs::path fail = test::TestProgramFolder() / "service_probe.fail";
  fs::remove(log);
  fs::remove(fail);

  // On Windows the result is the quoted executable path.
  EXPECT_EQ(InstallService({name, "Kestrom Probe", Narrow(Probe().wstring())}),
            "\"" + Narrow(Probe().wstring()) + "\"");
  EXPECT_THROW(InstallService({name, "Kestrom Probe", Narrow(Probe().wstring())}), Exception)
      << "a second installation under the same name";
  EXPECT_TRUE(SetServiceDescription(name, "Serviço de teste"));
  EXPECT_EQ(RegistryDescription(name), "Serviço de teste");
  // A service name that does not exist gives false.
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
  // On Windows, uninstalling returns the service name, not a path.
  EXPECT_EQ(UninstallService(name), name);
  EXPECT_FALSE(ManagedService(name).exists());
  EXPECT_THROW(UninstallService(name), Exception);
  fs::remove(log);
}

}  // namespace
}  // namespace kestrom
