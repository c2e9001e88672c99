/*
 * Tests the child-process wrapper on POSIX: exit codes and deaths by signal, timed waits, killing
 * a child together with what it started, the error text for a missing program, and what a child
 * inherits. Each test runs a /bin/sh script through Shell and checks the result through the
 * wrapper's answers, a pid file the script writes, or /proc.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"
#include "platform/types.h"
#include "printing/print_test_util.h"

namespace kestrom {
namespace {

using namespace printing_test;
using namespace std::chrono_literals;

Process Shell(const std::string& script) { return Process::Start({"/bin/sh", "-c", script}); }

TEST(ProcessTest, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    int exit_code;
  };
  // A death by signal N is expected as 128 + N, so the shell killing itself with TERM reads as 128
  // + 15.
  for (const Case& row : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -TERM $$", 128 + 15}}) {
    Process process = Shell(row.script);
    ASSERT_TRUE(process.WaitFor(20s)) << row.script;
    EXPECT_EQ(process.ExitCode(), row.exit_code) << row.script;
    EXPECT_TRUE(process.WaitFor(0ms)) << "a reaped child stays ended: " << row.script;
  }
}

// Whether the process is gone: no such process, or a zombie left to its new parent.
bool Gone(pid_t pid) {
  // Signal 0 only tests whether the pid exists, and a zombie still answers it, so the state letter
  // after the name's closing parenthesis in /proc stat is checked for Z.
  if (kill(pid, 0) != 0) return true;
  const std::vector<std::string> stat = ReadLines("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat[0].find(") Z ") != std::string::npos;
}

TEST(ProcessTest, WaitTimesOutAndKillEndsTheChildWithWhatItStarted) {
  const fs::path folder = MakeTestFolder();
  const fs::path pid_file = folder / "grandchild";
  Process process =
      Shell("sleep 600 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + ".tmp'; mv '" +
            pid_file.string() + ".tmp' '" + pid_file.string() + "'; wait");
  ASSERT_TRUE(WaitForFile(pid_file));
  EXPECT_FALSE(process.WaitFor(50ms));
  process.Kill();
  ASSERT_TRUE(process.WaitFor(20s));
  EXPECT_EQ(process.ExitCode(), 128 + SIGKILL);

  const pid_t grandchild = std::stoi(ReadLines(pid_file).at(0));
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!Gone(grandchild) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(Gone(grandchild));
  fs::remove_all(folder);
}

TEST(ProcessTest, MissingProgramThrowsWithTheSystemError) {
  try {
    Process::Start({"/nonexistent/program", "x"});
    FAIL() << "started a missing program";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), std::string("/nonexistent/program: ") + std::strerror(ENOENT));
  }
}

TEST(ProcessTest, ChildInheritsNoOpenFileAndReadsNothing) {
  // The descriptor is left inheritable so that the script below can show whether the child still
  // has it.
  const int inheritable = open("/dev/zero", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(inheritable, 0);
  Process process = Shell("[ ! -e /proc/$$/fd/" + std::to_string(inheritable) +
                          " ] && [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ]");
  EXPECT_EQ(process.Wait(), 0);
  close(inheritable);
}

}  // namespace
}  // namespace kestrom
