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

std::string ComponentLogPath(const std::string& base_dir, TDateTime day) {
  return base_dir + "Log" + kPathDelimiter + FormatDateTime("mm-yyyy", day) + kPathDelimiter +
         "TEF-" + FormatDateTime("dd-mm-yyyy", day) + ".log";
}

std::string PrepareComponentLogPath(const std::string& base_dir, TDateTime today) {
  const std::string path = ComponentLogPath(base_dir, today);
  MakeFolder(base_dir + "Log" + kPathDelimiter);
  MakeFolder(ExtractFilePath(path));
  return path;
}

}  // namespace kestrom
