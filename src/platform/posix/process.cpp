/*
 * Starts child programs with posix_spawn and tracks each through a Process owning its pid and a
 * pidfd. Start resets the child's signal mask and handlers, points its stdin at /dev/null, closes
 * every descriptor above stderr and can give it its own process group. WaitFor polls the pidfd,
 * readable once the child ends, then Reap collects the exit status; reaped_ marks that collection
 * so Wait, Kill and Release skip an ended child. A moved-from Process holds pid -1 and reaped_
 * true, so its destructor does nothing.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/types.h"

extern char** environ;

namespace kestrom {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The posix_spawn attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

}  // namespace

Process Process::Start(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) throw Exception("Process::Start: empty argument vector");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of `argv`, which outlive the spawn call; the trailing null
  // ends the list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  // An empty mask and default handling for every signal keep the child from inheriting this
  // process's blocked or ignored signals, such as the SIGPIPE that IgnoreBrokenPipes ignores.
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's pid its group id, so kill on -pid reaches the child and whatever
    // stays in its group.
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  pid_t pid = -1;
  const int error =
      options.search_path
          ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
          : posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) throw Exception(argv[0] + ": " + ErrorText(error));

  // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int open_error = errno;
    // Without a pidfd the child cannot be waited on with a time-out, so it is killed and reaped
    // here instead of left running.
    kill(options.own_process_group ? -pid : pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw Exception("pidfd_open: " + ErrorText(open_error));
  }
  return Process(pid, pidfd, options.own_process_group);
}

Process::Process(pid_t pid, int pidfd, bool group_leader)
    : pid_(pid), pidfd_(pidfd), group_leader_(group_leader) {}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      group_leader_(other.group_leader_),
      reaped_(std::exchange(other.reaped_, true)),
      exit_code_(other.exit_code_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    group_leader_ = other.group_leader_;
    reaped_ = std::exchange(other.reaped_, true);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

Process::~Process() { Release(); }

void Process::Release() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  // WNOHANG returns 0 only while the child runs; an ended child is reaped by this call itself. A
  // running one gets a detached thread that blocks until it ends.
  if (pid_ > 0 && !reaped_ && waitpid(pid_, nullptr, WNOHANG) == 0) {
    try {
      std::thread([pid = pid_] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child stays a zombie once it ends.
    }
  }
  reaped_ = true;
}

bool Process::WaitFor(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{pidfd_, POLLIN, 0};
    // A deadline already past polls once without waiting.
    const int ready = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) break;
    if (ready == 0) return false;
    if (errno != EINTR) throw Exception("poll: " + ErrorText(errno));
  }
  Reap();
  return true;
}

int Process::Wait() {
  if (!reaped_) Reap();
  return exit_code_;
}

void Process::Kill() {
  if (!reaped_) kill(group_leader_ ? -pid_ : pid_, SIGKILL);
}

void Process::Reap() {
  int status = 0;
  pid_t result;
  while ((result = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (result < 0) throw Exception("waitpid: " + ErrorText(errno));
  reaped_ = true;
  // A child ended by a signal reports 128 plus its number: SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrom
