/*
 * Turns a Windows error code into the system's own message text, converted from UTF-16 to UTF-8
 * with trailing line breaks and spaces trimmed.
 */
#include "platform/windows/system_error.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kestrom {

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // On failure FormatMessageW returns 0, so the text stays empty and the "Erro <code>" form is
  // returned.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text.empty() ? "Erro " + std::to_string(code) : Narrow(text);
}

std::string LastErrorText() { return SystemErrorText(GetLastError()); }

}  // namespace kestrom
