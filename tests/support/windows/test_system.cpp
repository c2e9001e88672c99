#include "support/test_system.h"

#include <stdlib.h>
#include <windows.h>

#include <filesystem>

#include "platform/windows/wide_text.h"

namespace kestrom::test {

void SetEnv(const std::string& name, const std::string& value) {
  // Both the C runtime's copy (getenv) and the process's own block (children, the Windows API).
  ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str());
  ::SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnv(const std::string& name) {
  ::_wputenv_s(Widen(name).c_str(), L"");
  ::SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}

void InstallPrintStandIn(const std::string& path) {
  std::filesystem::copy_file(KESTROM_PRINT_STAND_IN, Widen(path),
                             std::filesystem::copy_options::overwrite_existing);
}

// An open handle that shares reading and writing but not deletion: while it is open, deleting or
// renaming the file fails with a sharing violation.
UndeletableFile::UndeletableFile(const std::string& path) : path_(path) {
  const HANDLE file =
      ::CreateFileW(Widen(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ok_ = file != INVALID_HANDLE_VALUE;
  if (ok_) handle_ = reinterpret_cast<std::intptr_t>(file);
}

UndeletableFile::~UndeletableFile() {
  if (ok_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace kestrom::test
