/*
 * Tests the child-process wrapper on Windows against a separate probe program: arguments surviving
 * command-line quoting byte for byte, exit codes, timed waits, Kill ending the child together with
 * its own child, the error text for a missing program, and which handles a child inherits. The
 * probe writes what it saw to files in the fixture's folder, and the test reads them back. Paths
 * cross between UTF-8 and wide text through Narrow and Widen.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The probe program built beside the test program (tests/printing/process_probe.cpp).
std::string Probe() {
  // The probe is found next to this test program, whose path GetModuleFileNameW gives for the
  // running module.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return Narrow((fs::path(self).parent_path() / "process_probe.exe").wstring());
}

// A folder of its own under the temporary folder, removed at the end.
class ProcessWindowsTest : public ::testing::Test {
 protected:
  // The folder is named by process id only, so every test in one run uses the same path; the
  // destructor removes it after each test.
  ProcessWindowsTest() {
    folder_ = fs::temp_directory_path() / ("process_test_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_);
  }
  ~ProcessWindowsTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string File(const char* name) const { return Narrow((folder_ / name).wstring()); }

  fs::path folder_;
};

// The arguments the probe wrote, in its "<length>:<text>\n" records.
std::vector<std::string> ReadArgs(const std::string& path) {
  std::ifstream in(fs::path(Widen(path)), std::ios::binary);
  std::vector<std::string> args;
  size_t length;
  char colon;
  // Each record is a decimal length, a colon and that many raw bytes, so an argument holding
  // blanks, quotes or line ends is read back whole; the loop stops at the first record whose
  // length or colon can't be read.
  while (in >> length && in.get(colon)) {
    std::string arg(length, '\0');
    in.read(arg.data(), static_cast<std::streamsize>(length));
    in.get();  // the line end
    args.push_back(arg);
  }
  return args;
}

TEST_F(ProcessWindowsTest, ArgumentsReachTheChildExactlyAsGiven) {
  // The list covers the quoting edge cases: an empty argument, blanks, a tab, quotes, runs of
  // backslashes before a quote or at the end, a leading double backslash and non-ASCII text, which
  // must come back as the same UTF-8 bytes.
  const std::vector<std::string> args = {
      "plain",
      "",
      "two words",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "trailing backslash\\",
      "C:\\path with blank\\",
      "backslashes\\\\\"before a quote",
      "\\\\server\\share",
      "a\\b\\\\c",
      "-print-to",
      "Março ação ✓",
      "ends with two\\\\",
  };
  std::vector<std::string> argv = {Probe(), "args", File("args.txt")};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(Process::Start(argv).Wait(), 0);
  EXPECT_EQ(ReadArgs(File("args.txt")), args);
}

TEST_F(ProcessWindowsTest, ReportsTheExitCode) {
  // 259 is the value Windows reports as STILL_ACTIVE; for it too the test expects WaitFor to
  // report the child ended and ExitCode to return 259.
  for (const int code : {0, 2, 3, 7, 259}) {
    Process process = Process::Start({Probe(), "exit", std::to_string(code)});
    ASSERT_TRUE(process.WaitFor(20s)) << code;
    EXPECT_EQ(process.ExitCode(), code);
    EXPECT_TRUE(process.WaitFor(0ms)) << "an ended child stays ended: " << code;
  }
}

// A process that can't be opened any more, or whose handle is already signalled, counts as ended.
bool Gone(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST_F(ProcessWindowsTest, WaitTimesOutAndKillEndsTheChildWithWhatItStarted) {
  const std::string pid_file = File("grandchild");
  Process process = Process::Start({Probe(), "spawn", pid_file});
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(fs::path(Widen(pid_file))) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(fs::path(Widen(pid_file))));
  EXPECT_FALSE(process.WaitFor(50ms));
  process.Kill();
  ASSERT_TRUE(process.WaitFor(20s));
  // The test expects a child ended by Kill to report exit code 1.
  EXPECT_EQ(process.ExitCode(), 1);

  DWORD grandchild = 0;
  std::ifstream(fs::path(Widen(pid_file))) >> grandchild;
  ASSERT_NE(grandchild, 0u);
  while (!Gone(grandchild) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(Gone(grandchild));
}

TEST_F(ProcessWindowsTest, MissingProgramThrowsWithTheSystemError) {
  const std::string missing = File("missing.exe");
  try {
    Process::Start({missing, "x"});
    FAIL() << "started a missing program";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), missing + ": " + SystemErrorText(ERROR_FILE_NOT_FOUND));
  }
}

TEST_F(ProcessWindowsTest, ChildInheritsNoOtherHandleAndReadsNothing) {
  const std::string path = File("open.txt");
  std::ofstream(fs::path(Widen(path))) << "x";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const auto value = reinterpret_cast<uintptr_t>(file);
  // 0: standard input at its end, the inheritable file not open in the child.
  EXPECT_EQ(Process::Start({Probe(), "stdin", std::to_string(value), path}).Wait(), 0);
  CloseHandle(file);
}

}  // namespace
}  // namespace kestrom
