/*
 * Answers where the running program lives, which temporary folder to use, and whether a path names
 * a regular file or a folder, following symlinks through stat.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kestrom {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so its returned length builds the string; failure gives
  // an empty string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string TempDir() {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(tmp && *tmp ? tmp : "/tmp");
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kestrom
