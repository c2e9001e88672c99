/*
 * Answers path questions through wide-character Windows calls: the running program's path, a
 * temporary folder (the program's folder when the system gives none) and whether a path names an
 * existing file or folder, with Widen and Narrow converting at each call.
 */
#include "platform/paths.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

bool HasAttributes(const std::string& path, bool folder) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

}  // namespace

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A count equal to the buffer size means a cut-short name: a 300-character path in 260 slots
    // returns 260, so the buffer doubles.
    if (n < buffer.size()) return Narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);  // the name was cut short
  }
}

std::string TempDir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A count above the buffer size is the size it would need.
  if (n == 0 || n > MAX_PATH + 1) return IncludeTrailingPathDelimiter(ExecutableDir());
  return IncludeTrailingPathDelimiter(Narrow(std::wstring_view(buffer, n)));
}

bool FileExists(const std::string& path) { return HasAttributes(path, false); }

bool DirectoryExists(const std::string& path) { return HasAttributes(path, true); }

}  // namespace kestrom
