#include "support/test_system.h"

#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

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

void WriteVersionedFile(const std::string& path, const std::string& version) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
    throw std::runtime_error("WriteVersionedFile: not a.b.c.d: " + version);
  }
  const std::wstring file = Widen(path);
  std::filesystem::copy_file(KESTROM_PRINT_STAND_IN, file,
                             std::filesystem::copy_options::overwrite_existing);
  // VS_VERSIONINFO with its fixed part only: header, key, padding to 32 bits, VS_FIXEDFILEINFO.
  static const wchar_t kKey[] = L"VS_VERSION_INFO";
  const size_t value_at = (6 + sizeof kKey + 3) & ~size_t{3};
  std::vector<unsigned char> block(value_at + sizeof(VS_FIXEDFILEINFO), 0);
  const WORD header[3] = {static_cast<WORD>(block.size()), sizeof(VS_FIXEDFILEINFO), 0};
  std::memcpy(block.data(), header, sizeof header);
  std::memcpy(block.data() + 6, kKey, sizeof kKey);
  VS_FIXEDFILEINFO info{};
  info.dwSignature = 0xFEEF04BD;
  info.dwStrucVersion = 0x00010000;
  info.dwFileVersionMS = info.dwProductVersionMS = MAKELONG(b, a);
  info.dwFileVersionLS = info.dwProductVersionLS = MAKELONG(d, c);
  info.dwFileOS = VOS_NT_WINDOWS32;
  info.dwFileType = VFT_APP;
  std::memcpy(block.data() + value_at, &info, sizeof info);
  // TRUE: the copy keeps no resource of its own, so this version is the only one.
  HANDLE update = ::BeginUpdateResourceW(file.c_str(), TRUE);
  if (update == nullptr ||
      !::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO),
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), block.data(),
                         static_cast<DWORD>(block.size())) ||
      !::EndUpdateResourceW(update, FALSE)) {
    throw std::runtime_error("WriteVersionedFile: cannot write the version of " + path);
  }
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
