// Stands in for SumatraPDF.exe in the tests of the Windows build (InstallPrintStandIn) and in
// the end-to-end tests of the Windows service. Beside itself it keeps a copy of the document (its
// last argument, when it has one) as printed.pdf, the command line as it was given
// (printed.cmdline, UTF-8), and last, through a temporary name, the arguments as Windows splits
// them, one a line (printed): once "printed" is there the run is done. Exits with 0, or 1 when
// something failed.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

bool Write(const std::wstring& path, const std::string& contents) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
      written == contents.size();
  ::CloseHandle(file);
  return ok;
}

}  // namespace

int main() {
  wchar_t module[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring folder(module, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);

  const wchar_t* const command_line = ::GetCommandLineW();
  int count = 0;
  wchar_t** const arguments = ::CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return 1;
  std::string lines;
  for (int i = 1; i < count; ++i) lines += Utf8(arguments[i]) + "\n";
  const bool ok =
      (count < 2 || ::CopyFileW(arguments[count - 1], (folder + L"printed.pdf").c_str(), FALSE)) &&
      Write(folder + L"printed.cmdline", Utf8(command_line)) &&
      Write(folder + L"printed.tmp", lines) &&
      ::MoveFileExW((folder + L"printed.tmp").c_str(), (folder + L"printed").c_str(),
                    MOVEFILE_REPLACE_EXISTING);
  ::LocalFree(arguments);
  return ok ? 0 : 1;
}
