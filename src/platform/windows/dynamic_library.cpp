#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/types.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// The system's text for the error code `code`, without its trailing line break.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length == 0 ? std::wstring() : std::wstring(text, length);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  return Narrow(message);
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
  // The altered search path makes the DLLs this one imports be looked for in its own folder
  // first, as the vendor's library expects of its companions in dll\.
  handle_ = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle_ == nullptr) throw Exception(path + ": " + SystemErrorText(GetLastError()));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Find(const char* name) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) {
    throw Exception(path_ + ": " + name + ": " + SystemErrorText(GetLastError()));
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace kestrom
