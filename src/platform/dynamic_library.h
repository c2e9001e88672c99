// Dynamically loaded libraries: opening a library file and finding the addresses it exports.
#pragma once

#include <string>

// The calling convention of the functions a loaded library exports to this program (the CliSiTef
// entry points): stdcall on 32-bit Windows, where the callee removes its arguments from the
// stack, and the platform's default elsewhere. It goes between the return type and the name:
// `int32_t KESTROM_STDCALL Name(...)`, `int32_t(KESTROM_STDCALL*)(...)`.
#if defined(_WIN32) && !defined(_WIN64)
#define KESTROM_STDCALL __stdcall
#else
#define KESTROM_STDCALL
#endif

namespace kestrom {

// One open library file. Threads: any one thread at a time; Find may be called from several
// threads once the object is constructed.
class DynamicLibrary {
 public:
  // Opens the library at `path` (UTF-8) with every reference resolved now and its symbols kept to
  // itself. POSIX: dlopen RTLD_NOW | RTLD_LOCAL. Windows: LoadLibraryExW; a path with a folder is
  // made absolute and loaded with the altered search path, so that the DLLs the library imports
  // are looked for in its own folder first; a bare file name goes through the standard search
  // order; no system dialog is shown on failure. Throws Exception carrying the system's reason
  // (after the path on Windows) when it cannot be opened.
  explicit DynamicLibrary(const std::string& path);
  // Closes the library; every address Find returned becomes invalid.
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of the export `name` (its plain, undecorated name). Throws Exception carrying the
  // system's reason (after the library's file and the name on Windows) when the library does not
  // export it.
  void* Find(const char* name) const;

 private:
  // The system's handle of the open library (dlopen's handle or the HMODULE).
  void* handle_ = nullptr;
};

}  // namespace kestrom
