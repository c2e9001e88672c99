#include "app/service_log.h"

#include <mutex>

#include "platform/cp1252.h"
#include "platform/files.h"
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

}  // namespace

TServiceLog::TServiceLog(std::string base_dir) : base_dir_(std::move(base_dir)) {}

std::string TServiceLog::FileNameFor(TDateTime when) const {
  return base_dir_ + "Log" + kPathDelimiter + MonthFolderName(when) + kPathDelimiter +
         kServiceName + " " + FormatDateTime("dd-mm-yyyy", when) + ".log";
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
    if (!ForceDirectories(ExtractFilePath(file))) return 0;
    return AppendToFile(file, line).ok() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace kestrom
