#include "controller/print_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "net/base64.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Drawing again this many times without finding a free name means the folder is full of them.
constexpr int kMaxNameDraws = 1000;

std::string ErrnoText(int error) { return std::system_category().message(error); }

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::string DecodePrintData(std::string_view data) {
  std::string text;
  text.reserve(data.size());
  for (const char c : data) {
    if (c != '\n' && c != '\r' && c != ' ') text += c;
  }
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text.erase(0, comma + 1);
  return Base64Decode(text);
}

uint32_t DrawTempNumber() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, kTempNameRange - 1)(engine);
}

std::string WriteNewTempFile(const std::string& folder, const std::string& file_type,
                             std::string_view bytes, const TempNameDraw& draw) {
  for (int attempt = 0; attempt < kMaxNameDraws; ++attempt) {
    const std::string path = folder + std::to_string(draw()) + "_Temp." + file_type;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Exception("Não foi possível criar o arquivo " + path + ": " + ErrnoText(errno));
    }
    const bool written = WriteAll(fd, bytes);
    int error = errno;
    const bool closed = close(fd) == 0;
    if (written && !closed) error = errno;
    if (written && closed) return path;
    unlink(path.c_str());
    throw Exception("Não foi possível gravar o arquivo " + path + ": " + ErrnoText(error));
  }
  throw Exception("Nenhum nome livre para o arquivo temporário em " + folder);
}

}  // namespace kestrom
