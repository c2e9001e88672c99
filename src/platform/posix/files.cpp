/*
 * Wraps POSIX calls for appending, creating, reading, removing and renaming files and making
 * folders; each reports a FileResult from Failure, pairing a status with the system's text for
 * errno, instead of throwing. Files it creates get mode 0600 and every descriptor is
 * close-on-exec. WriteFileCrashSafe throws Exception through Falha instead: it writes into a
 * temporary file owned by ArquivoTemporario, can flush it, then renames it over the target, so the
 * name holds either the old or the whole new content.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/types.h"

namespace kestrom {
namespace {

FileResult Failure(FileResult::Status status, int error) { return {status, std::strerror(error)}; }

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the loop drops what was written and sends the rest,
    // and an EINTR retries the same piece.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Writes `bytes` to the new descriptor `fd` and closes it.
FileResult WriteAndClose(int fd, std::string_view bytes) {
  const bool written = WriteAll(fd, bytes);
  // Saved before close, which may overwrite errno; a write error is reported in preference to a
  // close error.
  int error = errno;
  const bool closed = ::close(fd) == 0;
  if (written && !closed) error = errno;
  return written && closed ? FileResult{} : Failure(FileResult::Status::kIoFailed, error);
}

[[noreturn]] void Falha(const std::string& passo, int erro) {
  throw Exception(passo + ": " + std::strerror(erro));
}

// Closes the descriptor and removes the temporary file unless the write completed.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(std::string path) : path_(std::move(path)) {}
  // Runs on every exit from WriteFileCrashSafe, a throw from Falha included: closes a still-open
  // descriptor and, until Concluido, removes the temporary file.
  ~ArquivoTemporario() {
    if (fd_ >= 0) ::close(fd_);
    if (!concluido_) ::unlink(path_.c_str());
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void Abre(int fd) { fd_ = fd; }
  // fd_ is cleared before close so the destructor never closes the same number again, even when
  // this throws.
  void Fecha() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Falha("close " + path_, errno);
  }
  void Concluido() { concluido_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool concluido_ = false;
};

// 'a/b/c' gives 'a/b', '/c' gives '/', and 'c' with no slash gives '.'.
std::string Pasta(const std::string& path) {
  const size_t barra = path.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : path.substr(0, barra);
}

}  // namespace

std::filesystem::path FilePath(const std::string& utf8) { return utf8; }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

FileResult AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Failure(FileResult::Status::kOpenFailed, errno);
  return WriteAndClose(fd, bytes);
}

FileResult CreateNewFile(const std::string& path, const FileContent& content) {
  // O_EXCL fails with EEXIST, reported as kExists, when anything already has the name, so an
  // existing file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Failure(errno == EEXIST ? FileResult::Status::kExists : FileResult::Status::kOpenFailed,
                   errno);
  }
  int error = 0;
  try {
    // After the first failed piece, later pieces are skipped but `content` still runs to its end;
    // the first error is kept.
    content([&](std::string_view piece) {
      if (error == 0 && !WriteAll(fd, piece)) error = errno;
    });
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  // A close error counts only when every write succeeded; any error removes the file.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  ::unlink(path.c_str());
  return Failure(FileResult::Status::kIoFailed, error);
}

FileResult ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Failure(
        errno == ENOENT ? FileResult::Status::kNotFound : FileResult::Status::kOpenFailed, errno);
  }
  int error = 0;
  char buffer[8192];
  ssize_t lidos;
  // read returns 0 at end of file; -1 with EINTR is retried, and any other error stops with
  // `content` holding what came so far.
  while ((lidos = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (lidos > 0) {
      content.append(buffer, static_cast<size_t>(lidos));
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error == 0 ? FileResult{} : Failure(FileResult::Status::kIoFailed, error);
}

FileResult RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return Failure(errno == ENOENT ? FileResult::Status::kNotFound : FileResult::Status::kIoFailed,
                 errno);
}

FileResult RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return Failure(errno == ENOENT ? FileResult::Status::kNotFound : FileResult::Status::kIoFailed,
                 errno);
}

FileResult MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  // EEXIST covers any kind of entry; stat tells an existing folder (kExists) from another entry
  // under that name, reported as kOpenFailed with ENOTDIR's text.
  if (errno != EEXIST) return Failure(FileResult::Status::kOpenFailed, errno);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Failure(FileResult::Status::kExists, EEXIST);
  }
  return Failure(FileResult::Status::kOpenFailed, ENOTDIR);
}

void WriteFileCrashSafe(const std::string& path, std::string_view content, bool flush_to_disk) {
  ArquivoTemporario temporario(SiblingTempName(path));
  const int fd = ::open(temporario.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Falha("open " + temporario.path(), errno);
  temporario.Abre(fd);
  if (!WriteAll(fd, content)) Falha("write " + temporario.path(), errno);
  // Flushed before the rename so the final name never points at data held only in memory.
  if (flush_to_disk && ::fsync(fd) != 0) Falha("fsync " + temporario.path(), errno);
  temporario.Fecha();
  if (::rename(temporario.path().c_str(), path.c_str()) != 0) {
    Falha("rename " + temporario.path() + " -> " + path, errno);
  }
  // After the rename the temporary name is gone, so the destructor must not unlink it.
  temporario.Concluido();
  if (flush_to_disk) {
    // The new name is in place; flushing the folder makes the rename itself durable. A file
    // system that cannot flush folders still holds a whole file under the final name.
    const int pasta = ::open(Pasta(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta >= 0) {
      ::fsync(pasta);
      ::close(pasta);
    }
  }
}

}  // namespace kestrom
