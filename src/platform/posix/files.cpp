#include "clisitef/crash_safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/types.h"

namespace kestrom {
namespace {

[[noreturn]] void Falha(const std::string& passo, int erro) {
  throw Exception(passo + ": " + std::strerror(erro));
}

// Closes the descriptor and removes the temporary file unless the write completed.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(std::string path) : path_(std::move(path)) {}
  ~ArquivoTemporario() {
    if (fd_ >= 0) ::close(fd_);
    if (!concluido_) ::unlink(path_.c_str());
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void Abre(int fd) { fd_ = fd; }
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

std::string Pasta(const std::string& path) {
  const size_t barra = path.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : path.substr(0, barra);
}

// A name in the same folder that no other writer of this process uses, hidden and ending in
// ".tmp" so that file patterns of the final names never match it.
std::string NomeTemporario(const std::string& path) {
  static std::atomic<unsigned> contador{0};
  const size_t barra = path.rfind('/');
  const std::string pasta = barra == std::string::npos ? "" : path.substr(0, barra + 1);
  const std::string nome = barra == std::string::npos ? path : path.substr(barra + 1);
  return pasta + "." + nome + "." + std::to_string(::getpid()) + "." +
         std::to_string(contador.fetch_add(1)) + ".tmp";
}

}  // namespace

void WriteFileCrashSafe(const std::string& path, std::string_view content, bool flush_to_disk) {
  ArquivoTemporario temporario(NomeTemporario(path));
  const int fd = ::open(temporario.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Falha("open " + temporario.path(), errno);
  temporario.Abre(fd);
  while (!content.empty()) {
    const ssize_t escritos = ::write(fd, content.data(), content.size());
    if (escritos < 0) {
      if (errno == EINTR) continue;
      Falha("write " + temporario.path(), errno);
    }
    content.remove_prefix(static_cast<size_t>(escritos));
  }
  if (flush_to_disk && ::fsync(fd) != 0) Falha("fsync " + temporario.path(), errno);
  temporario.Fecha();
  if (::rename(temporario.path().c_str(), path.c_str()) != 0) {
    Falha("rename " + temporario.path() + " -> " + path, errno);
  }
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
