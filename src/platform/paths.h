// Paths of the running program and file-system helpers.
#pragma once

#include <string>

namespace kestrom {

// Full path of the running executable (/proc/self/exe).
std::string ExecutablePath();
// Folder of the running executable, with a trailing "/".
std::string ExecutableDir();
// `path` with a trailing "/" added when it has none (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(const std::string& path);
// The system temporary folder ($TMPDIR or /tmp), with a trailing "/".
std::string TempDir();
// Creates `path` and every missing parent, each for this process's user only (mode 0700, less
// what the creation mask takes). Returns false when it could not (errno is set).
bool ForceDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace kestrom
