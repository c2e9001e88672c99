// Runs the built program SvcKestromSiTef, copied into a temporary folder that becomes its
// deployment folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/service_test_util.h"
#include "support/test_certificates.h"
#include "support/test_env.h"

// posix_spawn passes the current environment on to the child, so the KESTROM_UNIT_DIR set by a
// test reaches the program.
extern char** environ;

namespace kestrom {
namespace {

using namespace std::chrono_literals;
using test::ReadWholeFile;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ + "SvcKestromSiTef";
    // The copy keeps the program's INI file and Log folder inside this test's folder.
    std::filesystem::copy_file(KESTROM_BINARY_DIR "/SvcKestromSiTef", program_);
  }

  // Starts the program with `args`; its standard output and error go to files in the folder.
  pid_t Spawn(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are truncated on each spawn, so after a run these files hold only that
    // run's output.
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{program_.data()};
    // posix_spawn needs non-const char pointers, so the arguments are copied; the copies live
    // until the call returns.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, hence strerror(error).
    const int error = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
  }

  // The exit code, or -1 when the program did not end normally within `timeout` (it is killed).
  static int WaitExit(pid_t pid, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so this polls every 5 ms. After
    // SIGKILL the blocking waitpid reaps the child so no zombie is left.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(5ms);
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int Run(const std::vector<std::string>& args) { return WaitExit(Spawn(args)); }

  // Every service log line written so far, in file-name order.
  std::string ServiceLog() const {
    std::vector<std::string> files;
    const std::string log_dir = folder_ + "Log";
    if (std::filesystem::exists(log_dir)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(log_dir)) {
        // rfind with position 0 is a prefix test, so only service log files are read, not the TEF
        // component logs.
        if (entry.path().filename().string().rfind("KestromSiTefService ", 0) == 0) {
          files.push_back(entry.path().string());
        }
      }
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const std::string& file : files) all += ReadWholeFile(file);
    return all;
  }

  // Waits until the service log holds `text` (code page 1252).
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // All log files are read again on every poll, so a new day's file is picked up too.
    while (ServiceLog().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  const test::ScopedTempDir dir_;
  const std::string& folder_ = dir_.path;
  std::string program_;
};

TEST_F(ProgramTest, InstallWritesTheUnitWithTheDescriptionAndUninstallRemovesIt) {
  setenv("KESTROM_UNIT_DIR", folder_.c_str(), 1);
  const std::string unit_path = folder_ + "KestromSiTefService.service";
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    bool unit_after;
    bool confirmation;
  };
  // The rows run in order and each depends on the one before. The second uninstall exits with 1
  // and prints nothing because the unit is already gone. A silent switch removes only the
  // confirmation on standard output.
  const Row rows[] = {
      {{"/INSTALL"}, 0, true, true},     {{"-uninstall"}, 0, false, true},
      {{"-Uninstall"}, 1, false, false}, {{"-install", "/Silent"}, 0, true, false},
      {{"-install"}, 0, true, true},     {{"/UNINSTALL", "/SILENT"}, 0, false, false},
  };
  for (const Row& row : rows) {
    const std::string name = row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : "");
    EXPECT_EQ(Run(row.args), row.exit_code) << name << ": " << ReadWholeFile(folder_ + "stderr");
    // Any output on standard output counts as a confirmation.
    EXPECT_EQ(!ReadWholeFile(folder_ + "stdout").empty(), row.confirmation) << name;
    EXPECT_EQ(std::filesystem::exists(unit_path), row.unit_after) << name;
    if (row.unit_after) {
      const std::string unit = ReadWholeFile(unit_path);
      // The program's description replaces the display name in the unit.
      EXPECT_NE(unit.find("\nDescription=Kestrom TEF Server - Mantenha este serviço iniciado.\n"),
                std::string::npos)
          << name << ": " << unit;
      // ExecStart names the copy in this folder, double-quoted.
      EXPECT_NE(unit.find("\nExecStart=\"" + program_ + "\"\n"), std::string::npos)
          << name << ": " << unit;
    }
  }
  unsetenv("KESTROM_UNIT_DIR");
}

TEST_F(ProgramTest, SignalsPauseContinueAndStopTheForegroundService) {
  // With its certificates, a listener that opens: nothing goes to standard error.
  std::filesystem::create_directories(folder_ + "Certificado");
  test::MakeTestCertificates(folder_ + "Certificado/");
  // Certificates and a free port let the listener open, so standard error stays empty.
  test::WriteWholeFile(program_ + ".ini",
                       "[sitef]\nserver_port=" + std::to_string(test::PickFreePort()) + "\n");
  const pid_t pid = Spawn({});
  ASSERT_TRUE(WaitForLog("O servi\xe7o foi inciado.\r\n")) << ServiceLog();
  // SIGUSR1 pauses and SIGUSR2 continues. Each signal is sent only after the previous state change
  // is logged, so it fits the current state.
  kill(pid, SIGUSR1);
  ASSERT_TRUE(WaitForLog("O servi\xe7o foi pausado.\r\n")) << ServiceLog();
  kill(pid, SIGUSR2);
  ASSERT_TRUE(WaitForLog("O servi\xe7o foi retomado.\r\n")) << ServiceLog();
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << ReadWholeFile(folder_ + "stderr");

  const std::string log = ServiceLog();
  const size_t stopped = log.find("] O servi\xe7o foi parado.\r\n");
  ASSERT_NE(stopped, std::string::npos) << log;
  // The stop line must end the log: nothing is written after the service stops.
  EXPECT_EQ(log.size(), stopped + std::string("] O servi\xe7o foi parado.\r\n").size()) << log;
  EXPECT_TRUE(ReadWholeFile(folder_ + "stderr").empty());
}

}  // namespace
}  // namespace kestrom
