// Paths of the running program and file-system helpers. Paths are UTF-8.
#pragma once

#include <string>

namespace kestrom {

// The separator the platform writes between a folder and the names in it.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// kPathDelimiter, and "/" (which Windows also reads as one).
constexpr bool IsPathDelimiter(char c) { return c == kPathDelimiter || c == '/'; }

// Full path of the running executable.
std::string ExecutablePath();
// Folder of the running executable, with a trailing delimiter.
std::string ExecutableDir();
// `path` with a trailing delimiter added when it has none (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(const std::string& path);
// The folder part of `path` up to and including its last delimiter; "" when it has none.
std::string ExtractFilePath(const std::string& path);
// `path` with the extension of its file name (from the name's last ".") replaced by `extension`
// (which starts with "."), or with `extension` appended when the name has none: the
// configuration file "SvcKestromSiTef.ini" beside "SvcKestromSiTef.exe", or beside
// "SvcKestromSiTef".
std::string ChangeFileExt(const std::string& path, const std::string& extension);
// The system temporary folder ($TMPDIR or /tmp on POSIX, GetTempPath on Windows), with a
// trailing delimiter.
std::string TempDir();
// Creates `path` and every missing parent, each for this process's user only (on POSIX mode 0700,
// less what the creation mask takes). Returns false when it could not, with the system's text for
// the failure in `*error` when `error` is given.
bool ForceDirectories(const std::string& path, std::string* error = nullptr);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace kestrom
