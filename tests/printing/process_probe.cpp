// A child for the Windows process tests. Its first argument says what to do:
//   args FILE ARG...   writes each ARG as the C runtime parsed it, as "<length>:<text>\n" (UTF-8)
//   exit N             ends with exit code N
//   sleep              waits for ever
//   spawn FILE         starts "process_probe sleep", writes its process id to FILE, waits for ever
//   stdin HANDLE FILE  exit code 0 when standard input is at its end at once (+1 when not), +2 when
//                      the handle value HANDLE (decimal) is open in this process on FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"args" && argc >= 3) {
    FILE* file = _wfopen(argv[2], L"wb");
    if (file == nullptr) return 101;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = Utf8(argv[i]);
      std::fprintf(file, "%zu:%s\n", arg.size(), arg.c_str());
    }
    std::fclose(file);
    return 0;
  }
  if (mode == L"exit" && argc >= 3) return _wtoi(argv[2]);
  if (mode == L"sleep") {
    Sleep(INFINITE);
  }
  if (mode == L"spawn" && argc >= 3) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      return 102;
    }
    const std::wstring temp = std::wstring(argv[2]) + L".tmp";
    FILE* file = _wfopen(temp.c_str(), L"wb");
    if (file == nullptr) return 103;
    std::fprintf(file, "%lu\n", info.dwProcessId);
    std::fclose(file);
    MoveFileExW(temp.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING);
    Sleep(INFINITE);
  }
  if (mode == L"stdin" && argc >= 4) {
    char byte;
    DWORD read = 0;
    const BOOL at_end =
        !ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) || read == 0;
    // The same value may name one of this process's own handles: compare the files.
    const HANDLE inherited = reinterpret_cast<HANDLE>(std::wcstoul(argv[2], nullptr, 10));
    const HANDLE file = CreateFileW(argv[3], 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool open = GetFileInformationByHandle(inherited, &a) &&
                      GetFileInformationByHandle(file, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    return (at_end ? 0 : 1) + (open ? 2 : 0);
  }
  return 100;
}
