// Runs the built program SvcKestromSiTef.exe: installed and removed through the service control
// manager, and served in a console of its own, copied into a temporary folder that becomes its
// deployment folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/kestrom_service.h"
#include "app/service_windows_test_util.h"
#include "platform/process.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using test::Eventually;
using test::ManagedService;
using test::ReadAll;

// Each test gets a fresh copy of the program in a folder named after this process's id. The
// constructor and destructor bracket every test, so the Log folder the program writes there starts
// out absent.
class ProgramWindowsTest : public ::testing::Test {
 protected:
  ProgramWindowsTest() {
    folder_ =
        fs::temp_directory_path() / ("service_program_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_);
    program_ = folder_ / "SvcKestromSiTef.exe";
    // copy_file throws when the target already exists; the previous test's destructor has removed
    // the folder by then.
    fs::copy_file(test::TestProgramFolder().parent_path() / "SvcKestromSiTef.exe", program_);
  }
  ~ProgramWindowsTest() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
  }

  // The program's exit code with `args` (the /SILENT ones show no message box).
  int Run(const std::vector<std::string>& args) {
    // The program's own path comes first, narrowed from wide text, then the given arguments.
    std::vector<std::string> argv{Narrow(program_.wstring())};
    argv.insert(argv.end(), args.begin(), args.end());
    // Blocks until the program ends and returns its exit code.
    return Process::Start(argv).Wait();
  }

  // Every service log line written so far (code page 1252).
  std::string ServiceLog() const {
    std::string all;
    // Before the program has written anything there is no Log folder; the empty result lets
    // Eventually keep polling.
    if (!fs::exists(folder_ / "Log")) return all;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / "Log")) {
      // rfind at position 0 only matches at the start, so this is a prefix test on file names.
      // Other files are skipped, and matching files are joined in the iterator's order.
      if (entry.path().filename().wstring().rfind(L"KestromSiTefService ", 0) == 0) {
        all += ReadAll(entry.path());
      }
    }
    return all;
  }

  fs::path folder_;
  fs::path program_;
};

// Skipped when a service of this name already exists, so the test neither replaces nor deletes it.
TEST_F(ProgramWindowsTest, InstallCreatesTheServiceWithItsDescriptionAndUninstallDeletesIt) {
  if (ManagedService(kServiceName).exists()) GTEST_SKIP() << "the service is installed here";
  ASSERT_EQ(Run({"/INSTALL", "/SILENT"}), 0);
  {
    ManagedService service(kServiceName);
    ASSERT_TRUE(service.exists());
    // QueryServiceConfigW writes the structure followed by the strings it points at, all into this
    // one buffer.
    std::vector<char> buffer(8192);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service.get(), config, buffer.size(), &needed));
    EXPECT_EQ(Narrow(config->lpDisplayName), kServiceName);
    // The registered binary path is the copied program's full path in double quotes.
    EXPECT_EQ(config->lpBinaryPathName, L"\"" + program_.wstring() + L"\"");
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(Narrow(config->lpServiceStartName), "LocalSystem");
  }
  EXPECT_EQ(test::RegistryDescription(kServiceName), kServiceDescription);
  // The switches are matched without regard to case and with either "-" or "/", as this call and
  // the next show.
  EXPECT_EQ(Run({"-uninstall", "-silent"}), 0);
  EXPECT_FALSE(ManagedService(kServiceName).exists());
  // A second uninstall, with no service left, ends with exit code 1.
  EXPECT_EQ(Run({"/Uninstall", "/Silent"}), 1) << "nothing left to remove";
}

TEST_F(ProgramWindowsTest, StartedByHandItServesInTheConsoleUntilCtrlC) {
  // Started with no arguments and with the copy's folder as its working folder.
  test::ConsoleProgram program(L"\"" + program_.wstring() + L"\"", folder_.wstring());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(Eventually([&] {
    // The log is code page 1252, so the accented letter is written as a single escaped byte.
    return ServiceLog().find("O servi\xe7o foi inciado.\r\n") != std::string::npos;
  })) << ServiceLog();
  EXPECT_TRUE(program.SendCtrlC());
  EXPECT_EQ(program.WaitExit(), 0);
  const std::string log = ServiceLog();
  const std::string stopped = "] O servi\xe7o foi parado.\r\n";
  ASSERT_NE(log.find(stopped), std::string::npos) << log;
  // The stop line must end the log: nothing is written after the service stops.
  EXPECT_EQ(log.size(), log.find(stopped) + stopped.size()) << log;
}

}  // namespace
}  // namespace kestrom
