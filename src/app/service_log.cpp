#include "app/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/cp1252.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

std::mutex g_service_log_mutex;

// "Março-2025": the regional month name with its first letter in upper case.
std::string MonthFolderName(TDateTime when) {
  std::string name = FormatDateTime("mmmm-yyyy", when);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

// Appends `bytes` to the file at `path`, creating it. False when it cannot be opened or written.
bool AppendToFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      ok = false;
    }
  }
  return close(fd) == 0 && ok;
}

}  // namespace

TServiceLog::TServiceLog(std::string base_dir) : base_dir_(std::move(base_dir)) {}

std::string TServiceLog::FileNameFor(TDateTime when) const {
  return base_dir_ + "Log/" + MonthFolderName(when) + "/" + kServiceName + " " +
         FormatDateTime("dd-mm-yyyy", when) + ".log";
}

int TServiceLog::GravaLog(const std::string& pStr) const {
  try {
    // One reading of the clock for folder, file and stamp, so a line written at midnight never
    // carries a stamp of the day after its file's.
    const TDateTime now = Now();
    std::string line;
    if (!Trim(pStr).empty()) {
      line = '[';
      line += FormatDateTime("dd/mm/yyyy hh:nn:ss", now);
      line += "] ";
      line += Utf8ToAnsi(pStr);
    }
    line += "\r\n";
    const std::string file = FileNameFor(now);
    std::lock_guard lock(g_service_log_mutex);
    if (!ForceDirectories(file.substr(0, file.find_last_of('/')))) return 0;
    return AppendToFile(file, line) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace kestrom
