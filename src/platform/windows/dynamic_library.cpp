#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// `path` made absolute with backslashes, as LoadLibraryExW wants it with the altered search path;
// `path` itself when the system cannot do so.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
  std::wstring file = Widen(path);
  // A path with a folder is loaded with the altered search path, so that the DLLs this one
  // imports are looked for in its own folder first, as the vendor's library expects of its
  // companions in dll\. A bare file name goes through the standard search order.
  const bool in_folder = file.find_first_of(L"\\/:") != std::wstring::npos;
  if (in_folder) file = FullPath(file);
  // A DLL that cannot be loaded must not make the system ask a person (the service has no one
  // to answer): the failure comes back as an error code instead.
  DWORD previous_mode = 0;
  const bool mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
  handle_ = LoadLibraryExW(file.c_str(), nullptr, in_folder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD error = GetLastError();
  if (mode_set) SetThreadErrorMode(previous_mode, nullptr);
  if (handle_ == nullptr) throw Exception(path + ": " + SystemErrorText(error));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Find(const char* name) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) {
    const DWORD error = GetLastError();
    wchar_t file[MAX_PATH] = L"";
    GetModuleFileNameW(static_cast<HMODULE>(handle_), file, MAX_PATH);
    throw Exception(Narrow(file) + ": " + name + ": " + SystemErrorText(error));
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace kestrom
