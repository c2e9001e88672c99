// The print queue: prints PDF files one at a time on a worker thread by running SumatraPDF, each
// on the printer named with it when it was queued.
//
// Threads: producers (the connection threads) call AddToQueue and the print-settings accessors;
// one worker thread, started by Start(), takes the jobs in arrival order and prints each with
// SumatraPDF in silent mode, one job at a time. FCritical guards the queue, the print settings,
// the wake-up flag of the event and the termination request; it is never held while printing.
// Shutdown: the destructor requests termination and wakes the worker, then waits for it; the job
// in progress finishes (at most two runs of the wait plus 5 seconds each), no other job starts,
// and jobs still queued are dropped with their files left on disk.
// Ownership: the queue owns its worker thread; after a job it removes the scratch folder it made
// and the PDF file it printed, whatever the outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace kestrom {

class TPrintQueue {
 public:
  // Receives every log line (UTF-8, without prefix). Called from the producer's thread for the
  // enqueue lines and from the worker for all others, so it must be thread-safe. An exception
  // it throws is swallowed.
  using TOnPrintLog = std::function<void(const std::string& AMessage)>;

  // ASumatraPath: full path of SumatraPDF.exe. AWait: how long one SumatraPDF run may take
  // before it is killed. The worker is not started; the print settings are "fit".
  explicit TPrintQueue(std::string ASumatraPath,
                       std::chrono::seconds AWait = std::chrono::seconds(30));
  // Logs "Finalizando fila de impressão", ends the worker as described above and waits for it.
  ~TPrintQueue();
  TPrintQueue(const TPrintQueue&) = delete;
  TPrintQueue& operator=(const TPrintQueue&) = delete;

  // Call before Start() and before any other thread uses the queue.
  void SetLogCallback(TOnPrintLog AOnLog);
  // Starts the worker thread. Call once.
  void Start();

  // Any thread. Queues an existing file for printing on APrinterName (handed to -print-to; may
  // be empty) and wakes the worker; a missing file is logged and not queued. Returns at once
  // and never throws. The job's last log line is "Impressão concluída: " + APDFFile when
  // SumatraPDF ended with exit code 0 or 2, else "Impressão não concluída: " + APDFFile (another
  // exit code, a time-out, a failure to start it or to prepare the job).
  void AddToQueue(const std::string& APDFFile, const std::string& APrinterName);

  // Any thread. The value handed to -print-settings; the worker reads it once at the start of
  // each job and leaves the option out when it is blank.
  void SetPrintSettings(const std::string& AValue);
  std::string GetPrintSettings() const;

 private:
  // How one SumatraPDF run ended.
  enum class TWaitResult { wrEnded, wrTimeout };
  struct TRunResult {
    TWaitResult WaitResult;
    int ExitCode;  // 0 after a time-out
  };
  // One queued document and the printer it goes to.
  struct TJob {
    std::string PDFFile;
    std::string PrinterName;
  };
  // A command as an argument vector and as the text quoted for the log.
  struct TCommand {
    std::vector<std::string> Args;
    std::string Text;
  };

  void Execute();
  // Takes the oldest job, or nothing when there is none or termination was requested.
  std::optional<TJob> TakeNext();
  // Prints AJob and removes its files; true when SumatraPDF ended with exit code 0 or 2.
  // Throws Exception when the job cannot be prepared or SumatraPDF cannot be started.
  bool PrintFile(const TJob& AJob);
  TCommand BuildCommand(const std::string& ASettings, const std::string& ADataDir,
                        const TJob& AJob) const;
  TRunResult Run(const TCommand& ACommand);
  void Log(const std::string& AMessage) const;

  // Constant after construction (FOnLog: after SetLogCallback, before Start).
  const std::string FSumatraPath;
  const std::chrono::seconds FWait;
  TOnPrintLog FOnLog;

  // Guarded by FCritical.
  mutable Mutex FCritical;
  std::deque<TJob> FQueue KESTROM_GUARDED_BY(FCritical);
  std::string FPrintSettings KESTROM_GUARDED_BY(FCritical) = "fit";
  // Automatic-reset event: cleared when it wakes the worker.
  bool FEvent KESTROM_GUARDED_BY(FCritical) = false;
  bool FTerminated KESTROM_GUARDED_BY(FCritical) = false;
  std::condition_variable FEventSignal;

  std::thread FThread;
};

}  // namespace kestrom
