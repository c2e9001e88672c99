/*
 * Builds temporary names beside a file: "/d/x.ini" in process 42 gives "/d/.x.ini.42.0.tmp", and
 * the last number rises with each call.
 */
#include "platform/files.h"

#include <atomic>

#include "platform/paths.h"

namespace kestrom {

std::string SiblingTempName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = ExtractFilePath(path);
  return folder + "." + path.substr(folder.size()) + "." + std::to_string(CurrentProcessId()) +
         "." + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace kestrom
