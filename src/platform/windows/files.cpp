/*
 * Windows file operations on UTF-8 paths: appending, creating a new file from pieces, reading a
 * whole file, removing, renaming, making a folder and replacing a file through a temporary
 * sibling. Paths are widened before each call, and failures come back as a FileResult status with
 * the system's error text, except in WriteFileCrashSafe, which throws. ArquivoTemporario ties the
 * sibling's handle and its removal to one scope, so a throw after the sibling is opened leaves
 * neither an open handle nor a stray file.
 */
#include "platform/files.h"

#include <windows.h>

#include <algorithm>

#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// Readers and writers elsewhere (a support tool tailing a log, the print program) are let in, and
// a file may be renamed or removed while it is open, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileResult Failure(FileResult::Status status, DWORD error) {
  return {status, SystemErrorText(error)};
}

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A missing file and a missing folder on the path both count as kNotFound; any other error takes
// `otherwise`.
FileResult::Status NotFoundOr(DWORD error, FileResult::Status otherwise) {
  return IsNotFound(error) ? FileResult::Status::kNotFound : otherwise;
}

// Writes all of `bytes` to `file`; false with the thread's last error set on failure.
bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so writes go in pieces of at most 1 GiB; a short write leaves
    // the rest in `bytes` for the next pass.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Writes `bytes` to the new handle `file` and closes it.
FileResult WriteAndClose(HANDLE file, std::string_view bytes) {
  const bool written = WriteAll(file, bytes);
  // Taken before CloseHandle, which may change the thread's last error; a write failure is
  // reported in preference to a close failure.
  DWORD error = GetLastError();
  const bool closed = CloseHandle(file) != 0;
  if (written && !closed) error = GetLastError();
  return written && closed ? FileResult{} : Failure(FileResult::Status::kIoFailed, error);
}

[[noreturn]] void Falha(const std::string& passo, DWORD erro) {
  throw Exception(passo + ": " + SystemErrorText(erro));
}

// Closes the handle and removes the temporary file unless the write completed.
class ArquivoTemporario {
 public:
  // wide_ is built from path_, declared before it, because `path` has by then been moved from.
  explicit ArquivoTemporario(std::string path) : path_(std::move(path)), wide_(Widen(path_)) {}
  ~ArquivoTemporario() {
    // The handle is closed first because it was opened with no sharing, which would make the
    // delete fail while it is open.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!concluido_) DeleteFileW(wide_.c_str());
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

  const std::string& path() const { return path_; }
  const std::wstring& wide() const { return wide_; }
  void Abre(HANDLE handle) { handle_ = handle; }
  void Fecha() {
    // handle_ is cleared before closing, so that when the close fails and Falha throws, the
    // destructor does not close the same handle again.
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Falha("CloseHandle " + path_, GetLastError());
  }
  void Concluido() { concluido_ = true; }

 private:
  std::string path_;
  std::wstring wide_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool concluido_ = false;
};

}  // namespace

std::filesystem::path FilePath(const std::string& utf8) { return Widen(utf8); }

std::string PathText(const std::filesystem::path& path) { return Narrow(path.wstring()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

FileResult AppendToFile(const std::string& path, std::string_view bytes) {
  // Append access alone: the system writes each call's bytes at the end of the file.
  const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file is created (OPEN_ALWAYS), so any failure here, a missing folder included, is
  // reported as kOpenFailed.
  if (file == INVALID_HANDLE_VALUE) return Failure(FileResult::Status::kOpenFailed, GetLastError());
  return WriteAndClose(file, bytes);
}

FileResult CreateNewFile(const std::string& path, const FileContent& content) {
  const std::wstring wide = Widen(path);
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Failure(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                       ? FileResult::Status::kExists
                       : FileResult::Status::kOpenFailed,
                   error);
  }
  DWORD error = 0;
  try {
    // After the first failed write, later pieces are dropped but the callback still runs to its
    // end; the first error is the one reported.
    content([&](std::string_view piece) {
      if (error == 0 && !WriteAll(file, piece)) error = GetLastError();
    });
  } catch (...) {
    CloseHandle(file);
    DeleteFileW(wide.c_str());
    throw;
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return {};
  DeleteFileW(wide.c_str());
  return Failure(FileResult::Status::kIoFailed, error);
}

FileResult ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Failure(NotFoundOr(error, FileResult::Status::kOpenFailed), error);
  }
  DWORD error = 0;
  char buffer[8192];
  // Reads 8 KiB at a time until ReadFile gives zero bytes at the end; on a read error `content`
  // keeps what was read before it.
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    content.append(buffer, read);
  }
  CloseHandle(file);
  return error == 0 ? FileResult{} : Failure(FileResult::Status::kIoFailed, error);
}

FileResult RemoveFile(const std::string& path) {
  if (DeleteFileW(Widen(path).c_str())) return {};
  const DWORD error = GetLastError();
  return Failure(NotFoundOr(error, FileResult::Status::kIoFailed), error);
}

FileResult RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD error = GetLastError();
  return Failure(NotFoundOr(error, FileResult::Status::kIoFailed), error);
}

FileResult MakeFolder(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return Failure(FileResult::Status::kOpenFailed, error);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // An existing folder is reported as kExists; an existing file of that name as kOpenFailed with
  // the system's directory-name error text.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failure(FileResult::Status::kExists, error);
  }
  return Failure(FileResult::Status::kOpenFailed, ERROR_DIRECTORY);
}

void WriteFileCrashSafe(const std::string& path, std::string_view content, bool flush_to_disk) {
  ArquivoTemporario temporario(SiblingTempName(path));
  // The temporary sibling is opened without sharing and with CREATE_NEW, so a leftover file of
  // that name makes this throw rather than be reused.
  const HANDLE handle = CreateFileW(temporario.wide().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Falha("CreateFileW " + temporario.path(), GetLastError());
  temporario.Abre(handle);
  if (!WriteAll(handle, content)) Falha("WriteFile " + temporario.path(), GetLastError());
  if (flush_to_disk && !FlushFileBuffers(handle)) {
    Falha("FlushFileBuffers " + temporario.path(), GetLastError());
  }
  temporario.Fecha();
  // With write-through the call returns once the new name is on disk.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flush_to_disk ? MOVEFILE_WRITE_THROUGH : 0);
  // Until this move succeeds `path` keeps its old content; after any earlier throw the destructor
  // removes the temporary file.
  if (!MoveFileExW(temporario.wide().c_str(), Widen(path).c_str(), flags)) {
    Falha("MoveFileExW " + temporario.path() + " -> " + path, GetLastError());
  }
  temporario.Concluido();
}

}  // namespace kestrom
