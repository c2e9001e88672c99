// The service log under the "Log" folder.
#pragma once

#include <string>

#include "platform/datetime.h"

namespace kestrom {

// The service name; also the prefix of the service log's file names.
inline constexpr char kServiceName[] = "KestromSiTefService";

// Writes the service log: base folder + "Log/<Month>-yyyy/KestromSiTefService dd-mm-yyyy.log"
// (month folder by the Portuguese month name with its first letter in upper case, "Março-2025"),
// one line "[dd/mm/yyyy hh:nn:ss] text" + CR LF per call, in code page 1252. Folder and file
// follow the clock's local date at every call, so a new file starts after midnight and a new
// folder with each month.
// Threads: any. Writers in this process are serialised by one process-wide lock held while a
// line is appended, so concurrent lines are never lost or interleaved.
class TServiceLog {
 public:
  // `base_dir`: the folder that holds "Log/", with a trailing "/" (the program passes
  // ExecutableDir()).
  explicit TServiceLog(std::string base_dir);

  // Appends `pStr` (UTF-8) as one line. A text that is empty or only white space writes just
  // CR LF; any other text is written unchanged after the time stamp. Creates the missing
  // folders. Returns 1 when the line was written, 0 when any step failed (the line is lost).
  // Never throws.
  int GravaLog(const std::string& pStr) const;

  // The file a line written at `when` goes to.
  std::string FileNameFor(TDateTime when) const;

 private:
  const std::string base_dir_;
};

}  // namespace kestrom
