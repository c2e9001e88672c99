/*
 * Drives TPrintQueue against a shell script placed where the queue expects its print program.
 * Through files in a per-test folder, each run's arguments, exit code and timing can be set and
 * read back. The fixture points TMPDIR at its own tmp folder, so each job's scratch folder can be
 * checked and found gone afterwards. LogRecorder captures log lines, and tests wait for a given
 * line instead of sleeping. A queue is built with MakeQueue and started with Start or StartQueue;
 * destroying it, in the test or in TearDown, ends its worker thread.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>

#include "printing/print_queue.h"
#include "printing/print_test_util.h"

namespace kestrom {
namespace {

using namespace printing_test;
using namespace std::chrono_literals;

// The quotes and spaces check that the printer name reaches the program as one intact argument.
const std::string kPrinter = "Sala \"B\" 2";

// The stand-in for SumatraPDF. Run n (counted in the file "count") takes the n-th line of
// "actions": an exit code, "hang" (never ends) or "block" (ends when a line arrives on the FIFO
// "release"). It notes in run<n>.seen whether the -data-dir folder and the file (last argument)
// existed, in run<n>.pid its process id when it hangs, and finally writes its arguments, one a
// line, to run<n>.args.
constexpr char kStandIn[] = R"sh(#!/bin/sh
here="$(dirname "$0")/.."
n=$(( $(cat "$here/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$here/count"
prev=
for a in "$@"; do
  if [ "$prev" = -data-dir ] && [ -d "$a" ]; then echo data-dir >> "$here/run$n.seen"; fi
  prev=$a
done
if [ -f "$prev" ]; then echo pdf >> "$here/run$n.seen"; fi
action=$(sed -n "${n}p" "$here/actions")
if [ "$action" = hang ]; then echo $$ > "$here/run$n.pid"; fi
for a in "$0" "$@"; do printf '%s\n' "$a"; done > "$here/run$n.tmp"
mv "$here/run$n.tmp" "$here/run$n.args"
case "$action" in
  hang) exec sleep 600 >/dev/null 2>&1 ;;
  block) read line < "$here/release"; exit 0 ;;
  *) exit "${action:-0}" ;;
esac
)sh";

class PrintQueueTest : public ::testing::Test {
 protected:
  // The earlier TMPDIR is kept so TearDown can restore it; scratch folders are expected under
  // temp_, as DataDirOf checks.
  void SetUp() override {
    folder_ = MakeTestFolder();
    temp_ = folder_ / "tmp";
    fs::create_directories(temp_);
    if (const char* tmpdir = getenv("TMPDIR")) old_tmpdir_ = tmpdir;
    setenv("TMPDIR", temp_.c_str(), 1);
    fs::create_directories(folder_ / "bin");
    sumatra_ = (folder_ / "bin" / "SumatraPDF.exe").string();
    WriteFile(sumatra_, kStandIn, true);
  }

  void TearDown() override {
    // The queue goes first so its thread stops before the folder it uses is removed.
    queue_.reset();
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(folder_);
  }

  void SetActions(const std::vector<std::string>& actions) {
    std::string text;
    for (const std::string& action : actions) text += action + "\n";
    WriteFile(folder_ / "actions", text);
  }

  // A queue, not started, logging into log_.
  void MakeQueue(std::chrono::seconds wait = 30s, std::string program = std::string(),
                 bool throwing_log = false) {
    queue_ = std::make_unique<TPrintQueue>(program.empty() ? sumatra_ : program, wait);
    queue_->SetLogCallback(log_.Callback(throwing_log));
  }

  void StartQueue() {
    queue_->Start();
    // Waiting for the start line ensures the worker runs before the test goes on.
    ASSERT_TRUE(log_.WaitFor("Thread de impressão iniciada"));
  }

  std::string MakePdf(const std::string& name) {
    const fs::path path = folder_ / name;
    WriteFile(path, "%PDF-1.4 " + name);
    return path.string();
  }

  int Runs() const {
    const std::vector<std::string> count = ReadLines(folder_ / "count");
    return count.empty() ? 0 : std::stoi(count[0]);
  }

  std::vector<std::string> RunArgs(int run) const {
    return ReadLines(folder_ / ("run" + std::to_string(run) + ".args"));
  }

  // The -data-dir value of a run; checks it is a new GUID folder in the temporary folder.
  std::string DataDirOf(int run) const {
    const std::vector<std::string> args = RunArgs(run);
    const auto it = std::find(args.begin(), args.end(), "-data-dir");
    if (it == args.end() || it + 1 == args.end()) {
      ADD_FAILURE() << "run " << run << " has no -data-dir";
      return std::string();
    }
    // Scratch folders are a prefix plus 32 upper-case hex digits, with the version 4 and variant
    // digit in place.
    const std::string prefix = temp_.string() + "/SumatraPDF_";
    const std::string& dir = *(it + 1);
    EXPECT_EQ(dir.substr(0, prefix.size()), prefix);
    // std::min keeps substr in range when dir is shorter than the prefix, after the EXPECT above
    // has already failed.
    EXPECT_TRUE(std::regex_match(dir.substr(std::min(prefix.size(), dir.size())),
                                 std::regex("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}")))
        << dir;
    return dir;
  }

  std::vector<std::string> ExpectedArgs(const std::string& settings, const std::string& data_dir,
                                        const std::string& pdf,
                                        const std::string& printer = kPrinter) const {
    // Printer first, then the optional settings, the fixed flags, the scratch folder and the PDF
    // last.
    std::vector<std::string> args = {sumatra_, "-print-to", printer};
    if (!settings.empty()) args.insert(args.end(), {"-print-settings", settings});
    args.insert(args.end(), {"-silent", "-exit-when-done", "-data-dir", data_dir, pdf});
    return args;
  }

  std::string Description(const std::string& settings, const std::string& data_dir,
                          const std::string& pdf) const {
    // Mirrors the quoted command the queue logs on failure, with CR LF before the Data-dir line.
    return "Cmd: \"" + sumatra_ + "\" -print-to \"" + kPrinter + "\"" +
           (settings.empty() ? "" : " -print-settings \"" + settings + "\"") +
           " -silent -exit-when-done -data-dir \"" + data_dir + "\" \"" + pdf +
           "\"\r\nData-dir: " + data_dir;
  }

  // The PDF and every scratch folder are gone; each run saw both while it ran.
  void ExpectCleanedUp(const std::string& pdf, int runs) const {
    // With runs of 0 only the PDF removal and the empty tmp folder are checked, for jobs that
    // never started the program.
    EXPECT_FALSE(fs::exists(pdf)) << pdf;
    EXPECT_TRUE(fs::is_empty(temp_)) << "scratch folder left in " << temp_;
    for (int run = 1; run <= runs; ++run) {
      EXPECT_EQ(ReadLines(folder_ / ("run" + std::to_string(run) + ".seen")),
                (std::vector<std::string>{"data-dir", "pdf"}))
          << "run " << run;
    }
  }

  fs::path folder_;
  fs::path temp_;
  std::string sumatra_;
  // Left empty when TMPDIR was unset, so TearDown unsets it instead of setting it empty.
  std::optional<std::string> old_tmpdir_;
  LogRecorder log_;
  std::unique_ptr<TPrintQueue> queue_;
};

// Jobs added before Start are logged at once and printed only after the thread's start line.
TEST_F(PrintQueueTest, PrintsFilesInArrivalOrderOnTheirPrintersAndLogsEachStep) {
  SetActions({"0", "0", "0"});
  MakeQueue();
  // "fit" is the settings a new queue reports.
  EXPECT_EQ(queue_->GetPrintSettings(), "fit");
  const std::vector<std::string> pdfs = {MakePdf("a.pdf"), MakePdf("b b.pdf"), MakePdf("c.pdf")};
  // An empty printer name is still passed after -print-to.
  const std::vector<std::string> printers = {kPrinter, "Caixa 2", ""};
  for (size_t i = 0; i < pdfs.size(); ++i) queue_->AddToQueue(pdfs[i], printers[i]);
  queue_->Start();
  ASSERT_TRUE(log_.WaitFor("Impressão concluída: " + pdfs[2]));
  // Destroying the queue adds the two closing lines the expectation ends with.
  queue_.reset();

  std::vector<std::string> expected;
  for (const std::string& pdf : pdfs) expected.push_back("Arquivo adicionado na fila: " + pdf);
  expected.push_back("Thread de impressão iniciada");
  for (const std::string& pdf : pdfs) {
    expected.push_back("Iniciando impressão: " + pdf);
    expected.push_back("Impressão concluída: " + pdf);
  }
  expected.push_back("Finalizando fila de impressão");
  expected.push_back("Thread de impressão finalizada");
  EXPECT_EQ(log_.Lines(), expected);

  ASSERT_EQ(Runs(), 3);
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(RunArgs(run), ExpectedArgs("fit", DataDirOf(run), pdfs[run - 1], printers[run - 1]))
        << "run " << run;
    ExpectCleanedUp(pdfs[run - 1], run);
  }
  // Each run gets its own scratch folder.
  EXPECT_NE(DataDirOf(1), DataDirOf(2));
}

struct OutcomeCase {
  const char* name;
  const char* settings;              // given to SetPrintSettings
  std::vector<std::string> actions;  // of the stand-in, one per run
  const char* sent_settings;         // -print-settings of the first run; "" when left out
  bool retried;                      // a second run without -print-settings
  int reported_exit_code;            // -1 when no error is logged and the job counts as printed
};

// ctest and gtest show a case by its name.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class PrintQueueOutcomeTest : public PrintQueueTest,
                              public ::testing::WithParamInterface<OutcomeCase> {};

// The settings are set after Start and still apply to a job queued afterwards.
TEST_P(PrintQueueOutcomeTest, RunsSumatraAndReportsTheOutcome) {
  const OutcomeCase& row = GetParam();
  SetActions(row.actions);
  MakeQueue();
  StartQueue();
  queue_->SetPrintSettings(row.settings);
  const std::string pdf = MakePdf("doc 1.pdf");
  queue_->AddToQueue(pdf, kPrinter);
  // The final line differs for success and failure; waiting on it avoids racing the worker.
  const std::string ending =
      (row.reported_exit_code < 0 ? "Impressão concluída: " : "Impressão não concluída: ") + pdf;
  ASSERT_TRUE(log_.WaitFor(ending));

  // Exit code 3 with settings sent leads to exactly one more run without them.
  const int runs = row.retried ? 2 : 1;
  ASSERT_EQ(Runs(), runs);
  const std::string data_dir = DataDirOf(1);
  EXPECT_EQ(RunArgs(1), ExpectedArgs(row.sent_settings, data_dir, pdf));
  if (row.retried) {
    // The retry uses the same scratch folder as the first run.
    EXPECT_EQ(RunArgs(2), ExpectedArgs("", data_dir, pdf));
  }

  std::vector<std::string> expected = {"Iniciando impressão: " + pdf};
  if (row.retried) {
    expected.push_back("Aviso: SumatraPDF retornou ExitCode 3 para -print-settings (\"" +
                       std::string(row.sent_settings) + "\"). Repetindo sem -print-settings.");
  }
  // The logged command is that of the last run, which has no settings after a retry.
  if (row.reported_exit_code >= 0) {
    expected.push_back(
        "Processo encerrado com erro (ExitCode: " + std::to_string(row.reported_exit_code) +
        ")\r\n" + Description(row.retried ? "" : row.sent_settings, data_dir, pdf));
  }
  expected.push_back(ending);
  EXPECT_EQ(log_.LinesFrom(expected[0]), expected);
  ExpectCleanedUp(pdf, runs);
}

// Exit codes 0 and 2 count as printed, 3 retries only when settings were sent, and blank or padded
// settings are trimmed first.
INSTANTIATE_TEST_SUITE_P(
    ExitCodes, PrintQueueOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Exit0IsSuccess", "noscale", {"0"}, "noscale", false, -1},
        OutcomeCase{"Exit2IsSuccess", "noscale", {"2"}, "noscale", false, -1},
        OutcomeCase{"BlankSettingsLeaveTheOptionOut", " \t ", {"0"}, "", false, -1},
        OutcomeCase{"SettingsAreTrimmed", "  noscale ", {"0"}, "noscale", false, -1},
        OutcomeCase{"Exit3RetriesOnceWithoutSettings", "noscale", {"3", "0"}, "noscale", true, -1},
        OutcomeCase{"Exit3TwiceIsReported", "noscale", {"3", "3"}, "noscale", true, 3},
        OutcomeCase{"Exit3WithoutSettingsIsReported", "", {"3"}, "", false, 3},
        OutcomeCase{"OtherExitCodeIsReported", "noscale", {"5"}, "noscale", false, 5}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(PrintQueueTest, HangingSumatraIsKilledAfterTheWaitAndTheJobCleanedUp) {
  SetActions({"hang"});
  MakeQueue(1s);
  StartQueue();
  queue_->SetPrintSettings("noscale");
  const std::string pdf = MakePdf("doc.pdf");
  queue_->AddToQueue(pdf, kPrinter);
  ASSERT_TRUE(log_.WaitFor("Impressão não concluída: " + pdf));

  ASSERT_EQ(Runs(), 1);  // a time-out is not retried
  const std::string data_dir = DataDirOf(1);
  EXPECT_EQ(log_.LinesFrom("Iniciando impressão: " + pdf),
            (std::vector<std::string>{
                "Iniciando impressão: " + pdf,
                "Timeout aguardando SumatraPDF.\r\n" + Description("noscale", data_dir, pdf),
                "Impressão não concluída: " + pdf}));
  const pid_t pid = std::stoi(ReadLines(folder_ / "run1.pid").at(0));
  EXPECT_NE(kill(pid, 0), 0) << "the hung process is still there";
  ExpectCleanedUp(pdf, 1);
}

// The error ends with strerror(ENOENT), the system's text for a missing file.
TEST_F(PrintQueueTest, MissingProgramFailsEachJobWithTheSystemErrorAndRemovesThePdf) {
  const std::string missing = (folder_ / "nowhere" / "SumatraPDF.exe").string();
  MakeQueue(30s, missing);
  const std::string first = MakePdf("a.pdf");
  const std::string second = MakePdf("b.pdf");
  queue_->AddToQueue(first, kPrinter);
  queue_->AddToQueue(second, kPrinter);
  StartQueue();
  const auto error = [&](const std::string& pdf) {
    return "Erro ao imprimir " + pdf + " - " + missing + ": " + std::strerror(ENOENT);
  };
  ASSERT_TRUE(log_.WaitFor("Impressão não concluída: " + second));
  EXPECT_EQ(
      log_.LinesFrom("Iniciando impressão: " + first),
      (std::vector<std::string>{
          "Iniciando impressão: " + first, error(first), "Impressão não concluída: " + first,
          "Iniciando impressão: " + second, error(second), "Impressão não concluída: " + second}));
  ExpectCleanedUp(first, 0);
  ExpectCleanedUp(second, 0);
}

// A TMPDIR naming a file makes creating the scratch folder fail; the program must never run and
// the PDF must still go.
TEST_F(PrintQueueTest, ScratchFolderFailureStillRemovesThePdf) {
  WriteFile(folder_ / "not-a-folder", "");
  setenv("TMPDIR", (folder_ / "not-a-folder").c_str(), 1);
  MakeQueue();
  StartQueue();
  const std::string pdf = MakePdf("doc.pdf");
  queue_->AddToQueue(pdf, kPrinter);
  const std::string prefix = "Erro ao imprimir " + pdf + " - Não foi possível criar a pasta " +
                             (folder_ / "not-a-folder").string() + "/SumatraPDF_";
  ASSERT_TRUE(log_.WaitFor("Impressão não concluída: " + pdf));

  const std::vector<std::string> lines = log_.LinesFrom("Iniciando impressão: " + pdf);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, prefix.size()), prefix);
  // The folder name, then the system's error text.
  EXPECT_TRUE(std::regex_match(lines[1].substr(prefix.size()), std::regex("[0-9A-F]{32}: .+")))
      << lines[1];
  EXPECT_EQ(Runs(), 0);
  EXPECT_FALSE(fs::exists(pdf));
}

// A missing file is refused when added, and the next job goes on normally.
TEST_F(PrintQueueTest, MissingFileIsLoggedAndNotQueued) {
  SetActions({"0"});
  MakeQueue();
  StartQueue();
  const std::string missing = (folder_ / "absent.pdf").string();
  const std::string pdf = MakePdf("doc.pdf");
  queue_->AddToQueue(missing, kPrinter);
  queue_->AddToQueue(pdf, kPrinter);
  ASSERT_TRUE(log_.WaitFor("Impressão concluída: " + pdf));
  EXPECT_EQ(log_.LinesFrom("Arquivo não encontrado: " + missing),
            (std::vector<std::string>{
                "Arquivo não encontrado: " + missing, "Arquivo adicionado na fila: " + pdf,
                "Iniciando impressão: " + pdf, "Impressão concluída: " + pdf}));
  EXPECT_EQ(Runs(), 1);
}

// The first run blocks on the FIFO, so the queue is destroyed while a job is running.
TEST_F(PrintQueueTest, DestroyFinishesTheRunningJobAndDropsTheWaitingFiles) {
  SetActions({"block", "0", "0"});
  ASSERT_EQ(mkfifo((folder_ / "release").c_str(), 0600), 0);
  MakeQueue();
  StartQueue();
  const std::vector<std::string> pdfs = {MakePdf("a.pdf"), MakePdf("b.pdf"), MakePdf("c.pdf")};
  for (const std::string& pdf : pdfs) queue_->AddToQueue(pdf, kPrinter);
  ASSERT_TRUE(WaitForFile(folder_ / "run1.args"));

  // reset runs on another thread because the destructor waits for the blocked run; writing to the
  // FIFO then lets that run end.
  auto destroyed = std::async(std::launch::async, [this] { queue_.reset(); });
  ASSERT_TRUE(log_.WaitFor("Finalizando fila de impressão"));
  std::ofstream(folder_ / "release") << "go\n";
  // kDeadline bounds the wait, so a destructor that never returns fails the test instead of
  // stalling it.
  ASSERT_EQ(destroyed.wait_for(kDeadline), std::future_status::ready);

  EXPECT_EQ(
      log_.LinesFrom("Finalizando fila de impressão"),
      (std::vector<std::string>{"Finalizando fila de impressão", "Impressão concluída: " + pdfs[0],
                                "Thread de impressão finalizada"}));
  EXPECT_EQ(Runs(), 1);
  ExpectCleanedUp(pdfs[0], 1);
  // Waiting files are dropped from the queue but not deleted.
  EXPECT_TRUE(fs::exists(pdfs[1]));
  EXPECT_TRUE(fs::exists(pdfs[2]));
}

// A log callback that throws must not stop the job from printing or being cleaned up.
TEST_F(PrintQueueTest, FailingLogReceiverDoesNotStopPrinting) {
  SetActions({"0"});
  MakeQueue(30s, std::string(), true);
  StartQueue();
  const std::string pdf = MakePdf("doc.pdf");
  queue_->AddToQueue(pdf, kPrinter);
  ASSERT_TRUE(log_.WaitFor("Impressão concluída: " + pdf));
  EXPECT_EQ(
      log_.LinesFrom("Arquivo adicionado na fila: " + pdf),
      (std::vector<std::string>{"Arquivo adicionado na fila: " + pdf, "Iniciando impressão: " + pdf,
                                "Impressão concluída: " + pdf}));
  ExpectCleanedUp(pdf, 1);
}

}  // namespace
}  // namespace kestrom
