/*
 * Path string helpers, and ForceDirectories. ForceDirectories recurses from the deepest missing
 * folder up to the first one that exists, then creates each folder on the way back down.
 */
#include "platform/paths.h"

#include "platform/files.h"

namespace kestrom {

std::string ExecutableDir() { return ExtractFilePath(ExecutablePath()); }

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  return path.empty() || IsPathDelimiter(path.back()) ? path : path + kPathDelimiter;
}

std::string ExtractFilePath(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsPathDelimiter(path[end - 1])) --end;
  return path.substr(0, end);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const size_t name = ExtractFilePath(path).size();
  const size_t dot = path.rfind('.');
  // A dot in a folder name is not an extension: "/a.b/c" with ".ini" gives "/a.b/c.ini".
  return (dot == std::string::npos || dot < name ? path : path.substr(0, dot)) + extension;
}

bool ForceDirectories(const std::string& path, std::string* error) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsPathDelimiter(trimmed.back())) trimmed.pop_back();
  size_t slash = trimmed.size();
  while (slash > 0 && !IsPathDelimiter(trimmed[slash - 1])) --slash;
  if (slash > 1 && !ForceDirectories(trimmed.substr(0, slash - 1), error)) return false;
  const FileResult made = MakeFolder(trimmed);
  // kExists also covers a folder made by another thread or process after the DirectoryExists
  // check.
  if (made.ok() || made.status == FileResult::Status::kExists) return true;
  if (error) *error = made.error;
  return false;
}

}  // namespace kestrom
