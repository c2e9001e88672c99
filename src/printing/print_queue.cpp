/*
 * Prints queued PDF files on one worker thread. Producers append jobs under FCritical and set the
 * FEvent flag; Execute waits for that flag, clears it, then drains the queue through TakeNext.
 * Each job gets a scratch data folder named from a fresh GUID and is printed by running SumatraPDF
 * with the argument vector BuildCommand makes. When a run ends with exit code 3, it is repeated
 * once without -print-settings. Run kills a run that outlasts FWait, and the folder and PDF are
 * removed whatever the outcome.
 */
#include "printing/print_queue.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// How long a killed SumatraPDF may take to go away before it is abandoned.
constexpr std::chrono::seconds kKillWait{5};

// Appended to the time-out and error lines so that they show the exact command and scratch folder
// of the failed run.
std::string Description(const std::string& ACommandText, const std::string& ADataDir) {
  return "Cmd: " + ACommandText + "\r\n" + "Data-dir: " + ADataDir;
}

}  // namespace

TPrintQueue::TPrintQueue(std::string ASumatraPath, std::chrono::seconds AWait)
    : FSumatraPath(std::move(ASumatraPath)), FWait(AWait) {
  Log("Fila de impressão criada");
}

TPrintQueue::~TPrintQueue() {
  try {
    Log("Finalizando fila de impressão");
    {
      MutexLock lock(FCritical);
      FTerminated = true;
      // FEvent must be set with FTerminated: the worker's wait checks only FEvent, so without it
      // the join below would block for ever.
      FEvent = true;
    }
    FEventSignal.notify_one();
  } catch (...) {
  }
  // Not joinable when Start() was never called, so a queue that never started is destroyed without
  // a join.
  if (FThread.joinable()) FThread.join();
}

void TPrintQueue::SetLogCallback(TOnPrintLog AOnLog) { FOnLog = std::move(AOnLog); }

void TPrintQueue::Start() { FThread = std::thread(&TPrintQueue::Execute, this); }

void TPrintQueue::AddToQueue(const std::string& APDFFile, const std::string& APrinterName) {
  try {
    if (FileExists(APDFFile)) {
      {
        MutexLock lock(FCritical);
        FQueue.push_back(TJob{APDFFile, APrinterName});
      }
      Log("Arquivo adicionado na fila: " + APDFFile);
      {
        // Set in a second locked section, so the worker may already have taken the job; it then
        // wakes once more to an empty queue.
        MutexLock lock(FCritical);
        FEvent = true;
      }
      FEventSignal.notify_one();
    } else {
      Log("Arquivo não encontrado: " + APDFFile);
    }
  } catch (const std::exception& e) {
    Log(std::string("Erro AddToQueue: ") + e.what());
  }
}

void TPrintQueue::SetPrintSettings(const std::string& AValue) {
  MutexLock lock(FCritical);
  FPrintSettings = AValue;
}

std::string TPrintQueue::GetPrintSettings() const {
  MutexLock lock(FCritical);
  return FPrintSettings;
}

void TPrintQueue::Execute() {
  try {
    Log("Thread de impressão iniciada");
    for (;;) {
      {
        MutexLock lock(FCritical);
        lock.Wait(FEventSignal, [this]() KESTROM_REQUIRES(FCritical) { return FEvent; });
        // Cleared as it is consumed; a job queued while a batch prints sets it again and causes
        // one more pass.
        FEvent = false;
        if (FTerminated) break;
      }
      // TakeNext locks for each job, so the lock is never held while printing, and a termination
      // request stops the drain between jobs.
      for (std::optional<TJob> job = TakeNext(); job; job = TakeNext()) {
        const std::string& path = job->PDFFile;
        bool printed = false;
        try {
          Log("Iniciando impressão: " + path);
          printed = PrintFile(*job);
        } catch (const std::exception& e) {
          Log("Erro ao imprimir " + path + " - " + e.what());
        }
        // printed stays false when PrintFile threw, so such a job logs as not completed.
        Log((printed ? "Impressão concluída: " : "Impressão não concluída: ") + path);
      }
    }
    Log("Thread de impressão finalizada");
  } catch (const std::exception& e) {
    Log(std::string("Erro fatal thread: ") + e.what());
  }
}

std::optional<TPrintQueue::TJob> TPrintQueue::TakeNext() {
  MutexLock lock(FCritical);
  if (FTerminated || FQueue.empty()) return std::nullopt;
  TJob job = std::move(FQueue.front());
  FQueue.pop_front();
  return job;
}

bool TPrintQueue::PrintFile(const TJob& AJob) {
  const std::string& APDFFile = AJob.PDFFile;
  std::string dataDir;
  bool printed = false;
  // Removes the scratch folder and the PDF, logging (never throwing) what fails.
  const auto cleanup = [&] {
    // One error_code serves both removals; each call clears it on success, so a warning comes only
    // from the call that failed.
    std::error_code error;
    if (DirectoryExists(dataDir)) {
      std::filesystem::remove_all(FilePath(dataDir), error);
      if (error) Log("Aviso: falha ao remover data-dir temporário: " + error.message());
    }
    if (FileExists(APDFFile)) {
      std::filesystem::remove(FilePath(APDFFile), error);
      if (error) Log("Aviso: falha ao remover arquivo PDF: " + error.message());
    }
  };
  try {
    // Made inside the guard so that the PDF is removed also when the folder cannot be made.
    std::string digits = NewGuid();
    std::erase(digits, '-');
    dataDir = TempDir() + "SumatraPDF_" + digits;
    if (!ForceDirectories(dataDir)) {
      throw Exception("Não foi possível criar a pasta " + dataDir + ": " + std::strerror(errno));
    }
    const std::string settings = Trim(GetPrintSettings());
    TCommand command = BuildCommand(settings, dataDir, AJob);
    TRunResult result = Run(command);
    // Only a run that ended with code 3 while settings were given is retried, once; a time-out is
    // never retried.
    if (result.WaitResult == TWaitResult::wrEnded && result.ExitCode == 3 && !settings.empty()) {
      Log("Aviso: SumatraPDF retornou ExitCode 3 para -print-settings (\"" + settings +
          "\"). Repetindo sem -print-settings.");
      command = BuildCommand(std::string(), dataDir, AJob);
      result = Run(command);
    }
    const std::string description = Description(command.Text, dataDir);
    if (result.WaitResult == TWaitResult::wrTimeout) {
      Log("Timeout aguardando SumatraPDF.\r\n" + description);
    } else if (result.ExitCode != 0 && result.ExitCode != 2) {
      Log("Processo encerrado com erro (ExitCode: " + std::to_string(result.ExitCode) + ")\r\n" +
          description);
    } else {
      printed = true;
    }
  } catch (...) {
    cleanup();
    // Rethrown after cleanup so that Execute logs the cause with the file name.
    throw;
  }
  cleanup();
  return printed;
}

TPrintQueue::TCommand TPrintQueue::BuildCommand(const std::string& ASettings,
                                                const std::string& ADataDir,
                                                const TJob& AJob) const {
  TCommand command;
  const auto add = [&command](const std::string& AArg, bool AQuoted) {
    command.Args.push_back(AArg);
    if (!command.Text.empty()) command.Text += ' ';
    // Args keeps the raw values and Text adds quotes only for the log; for example, printer P1
    // appears as "P1" after -print-to.
    command.Text += AQuoted ? '"' + AArg + '"' : AArg;
  };
  add(FSumatraPath, true);
  add("-print-to", false);
  add(AJob.PrinterName, true);
  if (!ASettings.empty()) {
    add("-print-settings", false);
    add(ASettings, true);
  }
  add("-silent", false);
  add("-exit-when-done", false);
  add("-data-dir", false);
  add(ADataDir, true);
  add(AJob.PDFFile, true);
  return command;
}

TPrintQueue::TRunResult TPrintQueue::Run(const TCommand& ACommand) {
  Process process = Process::Start(ACommand.Args);
  if (process.WaitFor(FWait)) return {TWaitResult::wrEnded, process.ExitCode()};
  process.Kill();
  if (!process.WaitFor(kKillWait)) Log("Aviso: processo não respondeu ao TerminateProcess");
  // The exit code of a killed run is not read; only WaitResult tells a time-out apart from exit
  // code 0.
  return {TWaitResult::wrTimeout, 0};
}

void TPrintQueue::Log(const std::string& AMessage) const {
  if (!FOnLog) return;
  try {
    FOnLog(AMessage);
  } catch (...) {
  }
}

}  // namespace kestrom
