#include "clisitef/tef_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regional.h"
#include "platform/thread_annotations.h"

namespace kestrom {
namespace {

// Serialises the writers of this process, so that each line is written whole while no other
// line is being written (the platform's share-deny-write lock, held for one line).
Mutex g_log_mutex;

}  // namespace

AnsiString FormataLinhaLogTEF(TDateTime Momento, const AnsiString& Texto) {
  return "-- " + FormatDateTime("dd/mm hh:nn:ss:zzz", Momento) + " - " + Texto + "\r\n";
}

void GravaLogTEF(const std::string& ArqLOG, const AnsiString& Texto) {
  if (ArqLOG.empty()) return;
  const AnsiString linha = FormataLinhaLogTEF(Now(), Texto);
  MutexLock lock(g_log_mutex);
  const int fd = ::open(ArqLOG.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t escrito = 0;
  while (escrito < linha.size()) {
    const ssize_t n = ::write(fd, linha.data() + escrito, linha.size() - escrito);
    if (n <= 0) break;
    escrito += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string PrepareComponentLogPath(const std::string& base_dir, TDateTime today) {
  const std::string log_dir = base_dir + "Log/";
  const std::string month_dir = log_dir + FormatDateTime("mm-yyyy", today) + "/";
  mkdir(log_dir.c_str(), 0700);
  mkdir(month_dir.c_str(), 0700);
  return month_dir + "TEF-" + FormatDateTime("dd-mm-yyyy", today) + ".log";
}

}  // namespace kestrom
