// The POSIX SumatraPDF.exe helper, run as built, with a fake `lp` on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <ostream>

#include "platform/process.h"
#include "printing/print_queue.h"
#include "printing/print_test_util.h"

namespace kestrom {
namespace {

using namespace printing_test;
using namespace std::chrono_literals;

// The helper is the executable built under KESTROM_BINARY_DIR; every test runs it as a child
// process.
const std::string kHelper = std::string(KESTROM_BINARY_DIR) + "/SumatraPDF.exe";

// Records its arguments, one a line, in lp.args and exits with the code in lp.exit (0 without).
constexpr char kFakeLp[] = R"sh(#!/bin/sh
here="$(dirname "$0")/.."
for a in "$@"; do printf '%s\n' "$a"; done > "$here/lp.args"
exit "$(cat "$here/lp.exit" 2>/dev/null || echo 0)"
)sh";

// Each test gets a fresh folder holding bin/lp, an empty folder and a document whose name contains
// a blank. SetUp saves PATH and TearDown restores it, since UseFakeLp changes the process-wide
// environment the helper inherits.
class SumatraPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    fs::create_directories(folder_ / "bin");
    fs::create_directories(folder_ / "empty");
    // The fake lp finds lp.args and lp.exit one level above its own bin folder, so both files land
    // in the test folder.
    WriteFile(folder_ / "bin" / "lp", kFakeLp, true);
    old_path_ = getenv("PATH");
    file_ = (folder_ / "doc 1.pdf").string();
    WriteFile(file_, "%PDF-1.4");
  }

  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(folder_);
  }

  // Puts the fake lp first on PATH, or leaves no lp to be found.
  void UseFakeLp(bool on_path) {
    const std::string path =
        on_path ? (folder_ / "bin").string() + ":" + old_path_ : (folder_ / "empty").string();
    setenv("PATH", path.c_str(), 1);
  }

  std::optional<std::vector<std::string>> LpArgs() const {
    // nullopt tells apart an lp that never ran from one that ran with no arguments, which would
    // give an empty list.
    if (!fs::exists(folder_ / "lp.args")) return std::nullopt;
    return ReadLines(folder_ / "lp.args");
  }

  fs::path folder_;
  std::string old_path_;
  std::string file_;
};

struct HelperCase {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for the document
  int lp_exit;
  bool lp_on_path;
  int exit_code;
  std::optional<std::vector<std::string>> lp_args;  // nullopt: lp is not run
};

// ctest and gtest show a case by its name.
void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class SumatraPrintCaseTest : public SumatraPrintTest,
                             public ::testing::WithParamInterface<HelperCase> {};

TEST_P(SumatraPrintCaseTest, MapsTheCommandLineToLp) {
  const HelperCase& row = GetParam();
  // Puts the real document path, which differs per test folder, in place of FILE in both the
  // helper's arguments and the expected lp arguments.
  const auto with_file = [&](std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "FILE") arg = file_;
    }
    return args;
  };
  WriteFile(folder_ / "lp.exit", std::to_string(row.lp_exit));
  UseFakeLp(row.lp_on_path);
  std::vector<std::string> argv = with_file(row.args);
  // The helper itself becomes the first element, the program that Process::Start runs.
  argv.insert(argv.begin(), kHelper);
  const int code = Process::Start(argv).Wait();
  EXPECT_EQ(code, row.exit_code);
  if (row.lp_args) {
    EXPECT_EQ(LpArgs(), with_file(*row.lp_args));
  } else {
    EXPECT_EQ(LpArgs(), std::nullopt);
  }
}

using Args = std::vector<std::string>;

// Expected exit codes: 0 on success, 1 when lp fails or can't be found, 3 for an unknown print
// setting, 4 for a bad command line. The SettingsList row shows the mapping: 2x becomes -n 2;
// duplexshort, landscape, monochrome, paper=A4, shrink and even each become an -o option; the
// ranges 1-3 and 5 are joined into one -P list, and blanks and the trailing comma are dropped.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SumatraPrintCaseTest,
    ::testing::Values(
        HelperCase{"NoScale",
                   {"-print-to", "Sala B", "-print-settings", "noscale", "-silent",
                    "-exit-when-done", "-data-dir", "/tmp/SumatraPDF_X", "FILE"},
                   0,
                   true,
                   0,
                   Args{"-d", "Sala B", "-o", "print-scaling=none", "FILE"}},
        HelperCase{"NoSettings",
                   {"-print-to", "P", "-silent", "-exit-when-done", "FILE"},
                   0,
                   true,
                   0,
                   Args{"-d", "P", "FILE"}},
        HelperCase{
            "SettingsList",
            {"-print-to", "P", "-print-settings",
             "2x, duplexshort,1-3,landscape,5,monochrome,paper=A4,shrink,even,", "FILE"},
            0,
            true,
            0,
            Args{"-d", "P", "-n", "2", "-o", "sides=two-sided-short-edge", "-o",
                 "orientation-requested=4", "-o", "print-color-mode=monochrome", "-o", "media=A4",
                 "-o", "print-scaling=auto-fit", "-o", "page-set=even", "-P", "1-3,5", "FILE"}},
        HelperCase{"DefaultPrinter", {"-print-to-default", "FILE"}, 0, true, 0, Args{"FILE"}},
        HelperCase{"UnknownSettingIs3",
                   {"-print-to", "P", "-print-settings", "noscale,bogus", "FILE"},
                   0,
                   true,
                   3,
                   std::nullopt},
        HelperCase{"LpFailureIs1", {"-print-to", "P", "FILE"}, 1, true, 1, Args{"-d", "P", "FILE"}},
        HelperCase{"LpMissingIs1", {"-print-to", "P", "FILE"}, 0, false, 1, std::nullopt},
        HelperCase{"NoPrinterIs4", {"-silent", "FILE"}, 0, true, 4, std::nullopt},
        HelperCase{"EmptyPrinterIs4", {"-print-to", "", "FILE"}, 0, true, 4, std::nullopt},
        HelperCase{"NoFileIs4", {"-print-to", "P", "-silent"}, 0, true, 4, std::nullopt},
        HelperCase{
            "UnknownOptionIs4", {"-print-to", "P", "-zoom", "FILE"}, 0, true, 4, std::nullopt},
        HelperCase{"MissingValueIs4", {"FILE", "-print-to"}, 0, true, 4, std::nullopt}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return info.param.name; });

TEST_F(SumatraPrintTest, BuildsBesideAnEmptyLibmupdf) {
  EXPECT_TRUE(fs::exists(kHelper));
  // The test expects an empty file named libmupdf.dll beside the helper.
  EXPECT_TRUE(fs::is_empty(std::string(KESTROM_BINARY_DIR) + "/libmupdf.dll"));
}

TEST_F(SumatraPrintTest, QueueRetriesWithoutSettingsTheHelperRejects) {
  UseFakeLp(true);
  LogRecorder log;
  TPrintQueue queue(kHelper);
  queue.SetLogCallback(log.Callback());
  // By the UnknownSettingIs3 row the helper exits 3 for these settings before lp runs; the queue
  // is expected to log a warning and print again without them.
  queue.SetPrintSettings("noscale,bogus");
  queue.AddToQueue(file_, "Sala B");
  queue.Start();
  ASSERT_TRUE(log.WaitFor("Impressão concluída: " + file_));
  EXPECT_EQ(log.LinesFrom("Iniciando impressão: " + file_),
            (std::vector<std::string>{"Iniciando impressão: " + file_,
                                      "Aviso: SumatraPDF retornou ExitCode 3 para -print-settings "
                                      "(\"noscale,bogus\"). Repetindo sem -print-settings.",
                                      "Impressão concluída: " + file_}));
  // lp ran only on the retry, so its arguments carry no -o option.
  EXPECT_EQ(LpArgs(), (std::vector<std::string>{"-d", "Sala B", file_}));
  // The document is expected to be deleted once it is printed.
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace kestrom
