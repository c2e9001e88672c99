// The TEF component log: one line per call, appended to the manager's log file.
#pragma once

#include <string>

#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

// "-- dd/mm hh:nn:ss:zzz - " + Texto + CR LF (Texto is 8-bit text, written unchanged).
AnsiString FormataLinhaLogTEF(TDateTime Momento, const AnsiString& Texto);

// Appends the line for Texto, stamped with the clock's current local time, to the file at
// `ArqLOG`, creating the file when it does not exist. An empty path writes nothing. Failures
// are swallowed (the line is lost). Callers in this process are serialised, so lines written
// from several threads never interleave. Thread-safe.
void GravaLogTEF(const std::string& ArqLOG, const AnsiString& Texto);

// The TEF component log file of a controller created on `day`, under `base_dir` (with a
// trailing delimiter): "Log/mm-yyyy/TEF-dd-mm-yyyy.log". Touches nothing on disk.
std::string ComponentLogPath(const std::string& base_dir, TDateTime day);

// The TEF component log path for a controller created at `today`:
// base folder + "Log/mm-yyyy/TEF-dd-mm-yyyy.log". Creates "Log" and then the month folder, one
// level each; a folder that cannot be made is ignored (the component then fails to write, and
// drops, its lines).
std::string PrepareComponentLogPath(const std::string& base_dir, TDateTime today);

}  // namespace kestrom
