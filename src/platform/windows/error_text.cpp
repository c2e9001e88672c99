/*
 * Turns a GetLastError code into the system's message text in UTF-8, or "erro" and the number when
 * the system gives no text.
 */
#include "platform/windows/error_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kestrom {

std::string WindowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which LocalFree releases
  // once it has been copied.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  return text.empty() ? "erro " + std::to_string(code) : Narrow(text);
}

}  // namespace kestrom
