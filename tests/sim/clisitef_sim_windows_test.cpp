// The simulator's Windows DLL: what it exports, read from its export directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "platform/windows/wide_text.h"
#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

// The names in the export directory of the DLL at `path`, mapped as an image without running it.
std::set<std::string> ExportedNames(const std::string& path) {
  const HMODULE module =
      LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) throw std::runtime_error(path + ": cannot be mapped");
  // The low bits of a module mapped as a resource only mark it so.
  const auto* base = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(module) &
                                                            ~static_cast<uintptr_t>(3));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::set<std::string> result;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    result.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  FreeLibrary(module);
  return result;
}

TEST(SimLibraryFile, ExportsOnlyTheEntryPointsUnderTheirPlainNames) {
  EXPECT_EQ(ExportedNames(kLibraryPath), kEntryPointNames);
}

}  // namespace
}  // namespace kestrom::sim_test
