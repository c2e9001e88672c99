#include "platform/service_control.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>

#include "platform/thread_annotations.h"
#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

constexpr char kStopRequest = 'S';
constexpr char kPauseRequest = 'P';
constexpr char kContinueRequest = 'C';

// How long the manager is told to wait for each pending state.
constexpr DWORD kWaitHintMs = 5000;
// The service-specific exit code of a start that failed.
constexpr DWORD kStartFailedCode = 1;

std::atomic<bool> g_instance_exists{false};

// The requests, queued by the control handlers (on the dispatcher's and the console's threads)
// and taken by the service thread. `g_pending` is a manual-reset event, signalled while the
// queue holds a request.
Mutex g_requests_mutex;
std::deque<char> g_requests KESTROM_GUARDED_BY(g_requests_mutex);
HANDLE g_pending = nullptr;

// Set while the program runs under the service control manager. The status is written by the
// service thread only.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};

// What Run serves under the manager, for the service thread the manager starts.
ServiceControl* g_control = nullptr;
ServiceEvents* g_events = nullptr;
std::atomic<bool> g_started{false};

void Queue(char request) {
  MutexLock lock(g_requests_mutex);
  g_requests.push_back(request);
  SetEvent(g_pending);
}

// The manager's requests, on the dispatcher's thread (the one in Run). Shutdown stops.
DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Queue(kStopRequest);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      Queue(kPauseRequest);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      Queue(kContinueRequest);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// The console's events, on a thread the system starts for each. Ctrl+C, Ctrl+Break, closing the
// console and the system's shutdown stop the service; a user's logoff does not (a service sees
// every user's). Closing and shutdown end the process once this returns, so those wait until the
// service control is gone, that is until the service has stopped and been destroyed (the system
// ends the process anyway after its own time limit).
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Queue(kStopRequest);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Queue(kStopRequest);
      while (g_instance_exists) Sleep(50);
      return TRUE;
    case CTRL_LOGOFF_EVENT:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

class ServiceThread {
 public:
  // The service's entry, on the thread the manager starts for it. Reports the stop last: the
  // dispatcher in Run returns once the manager has it.
  static void WINAPI Main(DWORD, wchar_t**) {
    g_status_handle = RegisterServiceCtrlHandlerExW(L"", OnServiceControl, nullptr);
    if (g_status_handle == nullptr) return;
    const bool started = g_control->Serve(*g_events);
    g_started = started;
    ServiceControl::ReportStatus(started ? ServiceControl::Status::kStopped
                                         : ServiceControl::Status::kStartFailed);
  }
};

ServiceControl::ServiceControl() {
  if (g_instance_exists.exchange(true)) {
    throw Exception("Já existe um controle de serviço neste processo");
  }
  g_pending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_pending == nullptr) {
    g_instance_exists = false;
    throw Exception("Não foi possível criar o canal de controle do serviço: " + LastErrorText());
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

ServiceControl::~ServiceControl() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_status_handle = nullptr;
  {
    MutexLock lock(g_requests_mutex);
    g_requests.clear();
    CloseHandle(g_pending);
    g_pending = nullptr;
  }
  g_instance_exists = false;
}

bool ServiceControl::Run(ServiceEvents& events) {
  g_control = this;
  g_events = &events;
  g_started = false;
  // The name is not used for a service in a process of its own, but may not be null.
  wchar_t no_name[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{no_name, ServiceThread::Main}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return g_started;
  if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    throw Exception("Não foi possível conectar ao gerenciador de serviços: " + LastErrorText());
  }
  // Not started by the manager: serves in the console.
  return Serve(events);
}

bool ServiceControl::TakeRequest(Request& request) {
  MutexLock lock(g_requests_mutex);
  if (g_requests.empty()) return false;
  const char byte = g_requests.front();
  g_requests.pop_front();
  if (g_requests.empty()) ResetEvent(g_pending);
  request = byte == kPauseRequest      ? Request::kPause
            : byte == kContinueRequest ? Request::kContinue
                                       : Request::kStop;
  return true;
}

void ServiceControl::ReportStatus(Status status) {
  if (g_status_handle == nullptr) return;
  // The manager's state of each Status, in the order of its values.
  static constexpr DWORD kStates[] = {
      SERVICE_START_PENDING, SERVICE_RUNNING,       SERVICE_STOP_PENDING, SERVICE_STOPPED,
      SERVICE_STOPPED,       SERVICE_PAUSE_PENDING, SERVICE_PAUSED,       SERVICE_CONTINUE_PENDING};
  const DWORD state = kStates[static_cast<int>(status)];
  const bool failed = status == Status::kStartFailed;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                       state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwWin32ExitCode = failed ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  g_status.dwServiceSpecificExitCode = failed ? kStartFailedCode : 0;
  // No requests while starting or stopping; stop, pause, continue and shutdown otherwise.
  g_status.dwControlsAccepted =
      state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED
          ? 0
          : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  g_status.dwWaitHint = pending ? kWaitHintMs : 0;
  g_status.dwCheckPoint = pending ? g_status.dwCheckPoint + 1 : 0;
  SetServiceStatus(g_status_handle, &g_status);
}

void ServiceControl::WaitForRequest(std::chrono::milliseconds timeout) const {
  WaitForSingleObject(
      g_pending, static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
}

namespace {

// A handle of the service control manager, closed when it goes out of scope.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// The manager of this machine, with `access`. Throws Exception with the system's error text.
SC_HANDLE OpenManager(DWORD access) {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
  if (manager == nullptr) {
    throw Exception("Não foi possível abrir o gerenciador de serviços: " + LastErrorText());
  }
  return manager;
}

}  // namespace

std::string InstallService(const ServiceRegistration& registration) {
  const ScHandle manager(OpenManager(SC_MANAGER_CREATE_SERVICE));
  // Quoted, so that a path with blanks is not taken for a program and its arguments.
  const std::string command_line = "\"" + registration.executable + "\"";
  const ScHandle service(CreateServiceW(
      manager.get(), Widen(registration.name).c_str(), Widen(registration.display_name).c_str(),
      SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
      Widen(command_line).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (service.get() == nullptr) {
    throw Exception("Não foi possível instalar o serviço " + registration.name + ": " +
                    LastErrorText());
  }
  return command_line;
}

std::string UninstallService(const std::string& name) {
  const ScHandle manager(OpenManager(SC_MANAGER_CONNECT));
  const ScHandle service(OpenServiceW(manager.get(), Widen(name).c_str(), DELETE));
  if (service.get() == nullptr || !DeleteService(service.get())) {
    throw Exception("Não foi possível remover o serviço " + name + ": " + LastErrorText());
  }
  return name;
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  HKEY key = nullptr;
  const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(name);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring value = Widen(description);
  const LONG result =
      RegSetValueExW(key, L"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace kestrom
