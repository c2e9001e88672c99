#include "clisitef/tef_log.h"

#include "platform/files.h"
#include "platform/paths.h"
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
  AppendToFile(ArqLOG, linha);
}

std::string PrepareComponentLogPath(const std::string& base_dir, TDateTime today) {
  const std::string log_dir = base_dir + "Log" + kPathDelimiter;
  const std::string month_dir = log_dir + FormatDateTime("mm-yyyy", today) + kPathDelimiter;
  MakeFolder(log_dir);
  MakeFolder(month_dir);
  return month_dir + "TEF-" + FormatDateTime("dd-mm-yyyy", today) + ".log";
}

}  // namespace kestrom
