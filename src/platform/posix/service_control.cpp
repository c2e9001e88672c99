#include "platform/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/types.h"

namespace kestrom {
namespace {

constexpr char kStopRequest = 'S';
constexpr char kPauseRequest = 'P';
constexpr char kContinueRequest = 'C';
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};

// Self-pipe shared with the signal handler: the handler writes one request byte, the service
// thread reads them in order.
int g_request_pipe[2] = {-1, -1};
std::atomic<bool> g_instance_exists{false};
struct sigaction g_previous[std::size(kSignals)];

void OnControlSignal(int signo) {
  const int saved_errno = errno;
  const char request = signo == SIGUSR1   ? kPauseRequest
                       : signo == SIGUSR2 ? kContinueRequest
                                          : kStopRequest;
  // A full pipe drops the request: hundreds are already pending.
  [[maybe_unused]] const ssize_t n = write(g_request_pipe[1], &request, 1);
  errno = saved_errno;
}

std::string ErrnoText() { return std::strerror(errno); }

// A value systemd reads literally: "%" starts a substitution there; line ends would end the entry.
std::string UnitValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%%";
    } else {
      out += (c == '\r' || c == '\n') ? ' ' : c;
    }
  }
  return out;
}

// `path` as one double-quoted word of a unit setting: "\\" and "\"" escaped, "%" (which starts
// a substitution) doubled. A "$" stays as it is: systemd substitutes no variable in the program
// path of ExecStart, nor in ReadWritePaths. Throws Exception for a control character, which no
// unit line can carry.
std::string QuotedPathWord(const std::string& path) {
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw Exception("Caminho do programa inválido para o serviço: " + path);
    }
  }
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The folder of the program at `executable`, without a trailing "/" (but "/" itself).
std::string ProgramFolder(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) {
    throw Exception("Caminho do programa inválido para o serviço: " + executable);
  }
  return slash == 0 ? "/" : executable.substr(0, slash);
}

// Replaces the file at `path` with `contents` through a temporary file and a rename, so a reader
// never sees half a unit. Throws Exception with the system's error text.
void WriteFileReplacing(const std::string& path, const std::string& contents) {
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) throw Exception("Não foi possível criar " + temp + ": " + ErrnoText());
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    if (!written) errno = saved_errno;
    const std::string cause = ErrnoText();
    std::remove(temp.c_str());
    throw Exception("Não foi possível gravar " + temp + ": " + cause);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string cause = ErrnoText();
    std::remove(temp.c_str());
    throw Exception("Não foi possível gravar " + path + ": " + cause);
  }
}

}  // namespace

ServiceControl::ServiceControl() {
  if (g_instance_exists.exchange(true)) {
    throw Exception("Já existe um controle de serviço neste processo");
  }
  if (pipe2(g_request_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_instance_exists = false;
    throw Exception("Não foi possível criar o canal de controle do serviço: " + ErrnoText());
  }
  struct sigaction action {};
  action.sa_handler = OnControlSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

ServiceControl::~ServiceControl() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  close(g_request_pipe[0]);
  close(g_request_pipe[1]);
  g_request_pipe[0] = g_request_pipe[1] = -1;
  g_instance_exists = false;
}

bool ServiceControl::Run(ServiceEvents& events) { return Serve(events); }

bool ServiceControl::TakeRequest(Request& request) {
  char byte;
  if (read(g_request_pipe[0], &byte, 1) != 1) return false;
  request = byte == kPauseRequest      ? Request::kPause
            : byte == kContinueRequest ? Request::kContinue
                                       : Request::kStop;
  return true;
}

void ServiceControl::ReportStatus(Status) {}

void ServiceControl::WaitForRequest(std::chrono::milliseconds timeout) const {
  pollfd fd{g_request_pipe[0], POLLIN, 0};
  poll(&fd, 1, static_cast<int>(timeout.count()));
}

std::string ServiceUnitDir() {
  const char* dir = std::getenv("KESTROM_UNIT_DIR");
  return IncludeTrailingPathDelimiter(dir && *dir ? dir : "/etc/systemd/system");
}

std::string ServiceUnitPath(const std::string& name) {
  return ServiceUnitDir() + name + ".service";
}

std::string InstallService(const ServiceRegistration& registration) {
  const std::string path = ServiceUnitPath(registration.name);
  const std::string folder = ProgramFolder(registration.executable);
  // Restarted after a crash; what it writes is its user's only; the file system is read-only
  // to it but for its own folder (configuration, logs, backups, print files) and a /tmp of its
  // own; the network and the printer stay reachable.
  WriteFileReplacing(path,
                     "[Unit]\n"
                     "Description=" +
                         UnitValue(registration.display_name) +
                         "\n"
                         "After=network-online.target\n"
                         "Wants=network-online.target\n"
                         "\n"
                         "[Service]\n"
                         "Type=simple\n"
                         "ExecStart=" +
                         QuotedPathWord(registration.executable) +
                         "\n"
                         "WorkingDirectory=" +
                         UnitValue(folder) +
                         "\n"
                         "Restart=on-failure\n"
                         "UMask=0077\n"
                         "LimitNOFILE=4096\n"
                         "NoNewPrivileges=yes\n"
                         "ProtectSystem=strict\n"
                         "ReadWritePaths=" +
                         QuotedPathWord(folder) +
                         "\n"
                         "PrivateTmp=yes\n"
                         "# Stop: SIGTERM. Pause: systemctl kill -s SIGUSR1 " +
                         registration.name + "; continue: systemctl kill -s SIGUSR2 " +
                         registration.name +
                         "\n"
                         "\n"
                         "[Install]\n"
                         "WantedBy=multi-user.target\n");
  return path;
}

std::string UninstallService(const std::string& name) {
  const std::string path = ServiceUnitPath(name);
  if (std::remove(path.c_str()) != 0) {
    throw Exception("Não foi possível remover " + path + ": " + ErrnoText());
  }
  return path;
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  const std::string path = ServiceUnitPath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string entry = "Description=" + UnitValue(description);
  std::ostringstream out;
  std::string line;
  bool in_unit = false;
  bool written = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      in_unit = line == "[Unit]";
      out << line << '\n';
      if (in_unit && !written) {
        out << entry << '\n';
        written = true;
      }
    } else if (!(in_unit && line.rfind("Description=", 0) == 0)) {
      out << line << '\n';
    }
  }
  if (!written) return false;
  try {
    WriteFileReplacing(path, out.str());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace kestrom
