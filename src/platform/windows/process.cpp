#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// One argument as the C runtime's command-line parser (CommandLineToArgvW) reads it back:
// quoted when it is empty or holds a blank, a tab or a quote; inside quotes a quote is preceded
// by a backslash, and the backslashes just before a quote (or before the closing quote) are
// doubled. Other backslashes stand for themselves.
void AppendArgument(const std::wstring& arg, std::wstring& line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The command line for `argv`. The program name is read up to its closing quote, without
// backslash rules, so it is always quoted and cannot hold a quote (no file name can).
std::wstring CommandLine(const std::vector<std::string>& argv) {
  if (argv[0].find('"') != std::string::npos) {
    throw Exception(argv[0] + ": nome de programa inválido");
  }
  std::wstring line = L"\"" + Widen(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    AppendArgument(Widen(argv[i]), line);
  }
  return line;
}

// A handle closed when it goes out of scope.
struct HandleCloser {
  void operator()(void* handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// An inheritable copy of this process's standard handle `which`; null when it has none.
UniqueHandle InheritableStdHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return UniqueHandle(copy);
}

// The attribute list that lets the child inherit exactly `handles`, and nothing else this
// process made inheritable.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw Exception("InitializeProcThreadAttributeList: " + LastErrorText());
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const std::string cause = LastErrorText();
      DeleteProcThreadAttributeList(list_);
      throw Exception("UpdateProcThreadAttribute: " + cause);
    }
  }
  ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list
  std::unique_ptr<char[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Process Process::Start(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) throw Exception("Process::Start: empty argument vector");
  std::wstring command_line = CommandLine(argv);
  const std::wstring program = Widen(argv[0]);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) throw Exception("NUL: " + LastErrorText());
  const UniqueHandle output = InheritableStdHandle(STD_OUTPUT_HANDLE);
  const UniqueHandle error = InheritableStdHandle(STD_ERROR_HANDLE);
  std::vector<HANDLE> handles{input.get()};
  if (output) handles.push_back(output.get());
  if (error) handles.push_back(error.get());
  const InheritedHandles inherited(handles);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();
  startup.lpAttributeList = inherited.list();

  // Suspended until it is in its job, so that nothing it starts escapes the job.
  UniqueHandle job(options.own_process_group ? CreateJobObjectW(nullptr, nullptr) : nullptr);
  if (options.own_process_group && !job) throw Exception("CreateJobObject: " + LastErrorText());
  const DWORD flags =
      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | (job ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(options.search_path ? nullptr : program.c_str(), command_line.data(), nullptr,
                      nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
    throw Exception(argv[0] + ": " + LastErrorText());
  }
  const UniqueHandle thread(info.hThread);
  // A parent that is itself in a job that forbids nesting (before Windows 8) cannot put the
  // child in another: the child then runs without one, and Kill() ends only the child.
  if (job && !AssignProcessToJobObject(job.get(), info.hProcess)) job.reset();
  if ((flags & CREATE_SUSPENDED) != 0) ResumeThread(info.hThread);
  return Process(info.dwProcessId, info.hProcess, job.release());
}

Process::Process(ProcessId pid, void* process, void* job)
    : pid_(pid), process_(process), job_(job) {}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)),
      reaped_(std::exchange(other.reaped_, true)),
      exit_code_(other.exit_code_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, 0);
    process_ = std::exchange(other.process_, nullptr);
    job_ = std::exchange(other.job_, nullptr);
    reaped_ = std::exchange(other.reaped_, true);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

Process::~Process() { Release(); }

// Closing the handles leaves the child (and its job, which has no kill-on-close limit) running.
void Process::Release() {
  if (process_ != nullptr) CloseHandle(process_);
  if (job_ != nullptr) CloseHandle(job_);
  process_ = nullptr;
  job_ = nullptr;
  reaped_ = true;
}

bool Process::WaitFor(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  const auto limit = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
  const DWORD result = WaitForSingleObject(process_, static_cast<DWORD>(limit));
  if (result == WAIT_TIMEOUT) return false;
  if (result != WAIT_OBJECT_0) throw Exception("WaitForSingleObject: " + LastErrorText());
  Reap();
  return true;
}

int Process::Wait() {
  if (!reaped_) {
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) {
      throw Exception("WaitForSingleObject: " + LastErrorText());
    }
    Reap();
  }
  return exit_code_;
}

void Process::Kill() {
  if (reaped_) return;
  if (job_ != nullptr) {
    TerminateJobObject(job_, 1);
  } else {
    TerminateProcess(process_, 1);
  }
}

void Process::Reap() {
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) {
    throw Exception("GetExitCodeProcess: " + LastErrorText());
  }
  reaped_ = true;
  exit_code_ = static_cast<int>(code);
}

void IgnoreBrokenPipes() {}

}  // namespace kestrom
