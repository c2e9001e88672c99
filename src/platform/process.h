// Child processes: start from an argument vector (never through a shell), wait with a time
// limit, kill, exit code.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <string>
#include <vector>

namespace kestrom {

#ifdef _WIN32
using ProcessId = unsigned long;  // the system's process id (a DWORD)
#else
using ProcessId = pid_t;
#endif

struct SpawnOptions {
  // Look argv[0] up on PATH (posix_spawnp; on Windows the folders CreateProcess searches, ".exe"
  // added) instead of taking it as a path.
  bool search_path = false;
  // The child leads a process group of its own (on Windows: a job object), so that Kill() also
  // ends what it started.
  bool own_process_group = true;
};

// One started child process, owned by the object; used by one thread at a time.
// The child runs with the parent's environment and current folder, standard input on /dev/null
// (Windows: NUL), standard output and error shared with the parent, no other open file inherited,
// (POSIX) an empty signal mask and every signal at its default action, (Windows) no window.
// On Windows the arguments reach the child as one command line quoted so that the usual C
// runtime parsing (CommandLineToArgvW) gives back exactly argv.
// Destroying the object never blocks and never ends the child: on POSIX a child still running is
// reaped by a detached thread when it ends, so it never stays a zombie.
// Waiting relies on SIGCHLD not being ignored in this process (an ignored SIGCHLD makes the
// system reap children itself, and waits then fail with ECHILD).
class Process {
 public:
  // Starts argv[0] with the arguments argv (argv[0] included). Throws Exception with the
  // program and the system's error text when the child cannot be started (a missing or
  // non-executable program included).
  static Process Start(const std::vector<std::string>& argv, const SpawnOptions& options = {});

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  ProcessId Pid() const { return pid_; }

  // Waits at most `timeout` for the child to end. True when it has ended (at once when it had
  // ended before), false on time-out. Throws Exception with the system's error text when the
  // wait itself fails.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Waits without a time limit; returns ExitCode(). Throws like WaitFor.
  int Wait();
  // Sends SIGKILL to the child (to its whole group when it leads one); on Windows terminates it
  // (its whole job) with exit code 1. Nothing when it has already been reaped.
  void Kill();
  // After the child has ended: its exit status, or 128 + the signal number that ended it
  // (as shells report it; Windows: the process's exit code). -1 while it has not been seen to end.
  int ExitCode() const { return exit_code_; }

 private:
  void Reap();
  void Release();

#ifdef _WIN32
  Process(ProcessId pid, void* process, void* job);

  ProcessId pid_ = 0;
  void* process_ = nullptr;  // the process's HANDLE; signalled when it ends
  void* job_ = nullptr;      // the job object's HANDLE, or null without a group
#else
  Process(ProcessId pid, int pidfd, bool group_leader);

  ProcessId pid_ = -1;
  int pidfd_ = -1;  // becomes readable when the child ends
  bool group_leader_ = false;
#endif
  bool reaped_ = false;
  int exit_code_ = -1;
};

// Makes a write to a pipe or socket whose reader is gone fail with an error instead of ending
// the process: POSIX ignores SIGPIPE; on Windows such a write only fails. Call at start-up.
void IgnoreBrokenPipes();

}  // namespace kestrom
