/*
 * Gives the simulator its platform services: the directory of its own library, environment
 * variables, opening files, and replacing a file's whole content. Windows uses the wide-character
 * API through Widen and Narrow, and other systems use POSIX calls. ReplaceFileContent writes a
 * temporary file beside the target, syncs it to disk and renames it over the target, so the target
 * is never written in place.
 */
#include "sim_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/windows/wide_text.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kestrom::sim {

#ifdef _WIN32

std::string LibraryDir() {
  HMODULE module = nullptr;
  // The address of this function names the module holding the simulator's own code, not the host
  // executable. An unchanged reference count means nothing has to be freed afterwards.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&LibraryDir), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the name is truncated and the buffer size returned, so an equal
    // length doubles the buffer (260 to 520) and tries again.
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t delimiter = path.find_last_of(L"\\/");
  return delimiter == std::wstring::npos ? std::string() : Narrow(path.substr(0, delimiter + 1));
}

std::string Environment(const char* name) {
  const std::wstring wide_name = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // Zero means unset or empty, and both give "".
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return Narrow(value);
    }
    // Too small a buffer makes the call return the size it needs, including the terminator, so the
    // next call fits unless the variable grew meanwhile.
    value.resize(length);
  }
}

FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

namespace {

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool SyncToDisk(FILE* file) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

void Remove(const std::string& path) { _wremove(Widen(path).c_str()); }

bool RenameOver(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

#else

std::string LibraryDir() {
  Dl_info info{};
  // dladdr on this function's own address gives the path of the shared object that holds it.
  if (dladdr(reinterpret_cast<void*>(&LibraryDir), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // The directory keeps its trailing slash, so a file name can be appended directly; a path
  // without a slash gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both give "".
  return value == nullptr ? std::string() : std::string(value);
}

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool SyncToDisk(FILE* file) { return fsync(fileno(file)) == 0; }

void Remove(const std::string& path) { std::remove(path.c_str()); }

// rename() replaces an existing `to` at once.
bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

#endif

// The process id keeps the temporary files of processes writing the same file apart.
bool ReplaceFileContent(const std::string& path, const std::string& content, std::string& error) {
  // The temporary sits beside the target, for example "state.json.4242.tmp", so the rename stays
  // within one directory.
  const std::string temporary = path + "." + std::to_string(ProcessId()) + ".tmp";
  FILE* file = OpenFile(temporary, "wb");
  if (file == nullptr) {
    error = temporary + ": " + std::strerror(errno);
    return false;
  }
  // fflush empties the C buffer before SyncToDisk flushes the system's, and a failed step skips
  // the later ones.
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                       std::fflush(file) == 0 && SyncToDisk(file);
  // fclose runs first, so the file is closed even after a failed write. The rename is attempted
  // only when everything succeeded, and on any failure the target is left as it was and the
  // temporary is removed.
  if (std::fclose(file) != 0 || !written || !RenameOver(temporary, path)) {
    error = path + ": cannot write it";
    Remove(temporary);
    return false;
  }
  return true;
}

}  // namespace kestrom::sim
