// Files by UTF-8 name: appending, creating, reading, removing, renaming, and replacing a file so
// that a crash never leaves half of it under its final name. Files and folders created here are
// readable and writable by the process's user only (on POSIX mode 0600 and 0700; on Windows they
// take the protection of their folder, see file_access.h). Every name reaches the system
// unchanged: on Windows through the wide-character API, so that "Log/Março-2025" is right on
// disk. All functions may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrom {

// The file whose UTF-8 name is `utf8`, for std::filesystem and the file streams (which on Windows
// would read a narrow name in the ANSI code page).
std::filesystem::path FilePath(const std::string& utf8);
// The UTF-8 name of `path` (the inverse of FilePath).
std::string PathText(const std::filesystem::path& path);

// How a file operation ended; `error` holds the system's text for a failure, empty on success.
struct FileResult {
  enum class Status {
    kOk,
    kNotFound,    // nothing at the name (or a folder of the path is missing)
    kExists,      // the name is taken
    kOpenFailed,  // the file could not be opened or created
    kIoFailed,    // opened, but reading, writing or closing it failed
  };
  Status status = Status::kOk;
  std::string error;

  bool ok() const { return status == Status::kOk; }
};

// Appends `bytes` to the file at `path`, creating it when missing. Each call's bytes land whole at
// the end of the file even while other handles append to it.
FileResult AppendToFile(const std::string& path, std::string_view bytes);

// Gives a file's content, a piece at a time in order, to `write`.
using FileContent = std::function<void(const std::function<void(std::string_view)>& write)>;

// Creates the file at `path` and writes what `content` gives into it, a piece at a time, so that
// a long content need not be held whole; kExists (and nothing written) when the name is already
// taken. When a write fails (the pieces after it are dropped) or `content` throws (the exception
// goes on to the caller), the new file is removed.
FileResult CreateNewFile(const std::string& path, const FileContent& content);

// Replaces `content` with the whole file at `path`.
FileResult ReadWholeFile(const std::string& path, std::string& content);

// Removes the file at `path`; kNotFound when there is none.
FileResult RemoveFile(const std::string& path);

// Renames the file `from` to `to`, replacing a file of that name; kNotFound when `from` is missing.
FileResult RenameFile(const std::string& from, const std::string& to);

// Creates the folder `path`, whose parent must exist; kExists when that folder exists already. A
// name taken by a file is a failure.
FileResult MakeFolder(const std::string& path);

// This process's number, as the system's process list shows it.
unsigned long CurrentProcessId();

// A name for a temporary file in the folder of `path` that no other writer of this process uses:
// hidden and ending in ".tmp", so that the patterns of final names never match it.
std::string SiblingTempName(const std::string& path);

// Replaces the file at `path` with `content`: writes a temporary file in the same folder,
// then renames it over `path`; the file is then readable and writable by its owner only. With
// `flush_to_disk` the temporary file is flushed to disk before the rename and the rename itself
// after it, so that after a crash `path` holds either the old or the new whole content. Throws
// Exception naming the failed step and the system's error text; the file under `path` is then
// unchanged and the temporary file is removed.
void WriteFileCrashSafe(const std::string& path, std::string_view content, bool flush_to_disk);

}  // namespace kestrom
