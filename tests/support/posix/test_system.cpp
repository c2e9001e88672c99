/*
 * POSIX versions of the platform helpers: environment variables through setenv and unsetenv, files
 * written in one statement each, and UndeletableFile through the file system's immutable flag. The
 * flag is set at construction and cleared at destruction, but only if setting it worked.
 */
#include "support/test_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrom::test {

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void WriteVersionedFile(const std::string& path, const std::string& version) {
  // The explicit lengths keep the embedded NUL bytes, where building from a plain literal would
  // stop at the first one.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << std::string("binary\0\x7fKFV:", 12) + version + std::string("\0tail", 5);
}

void InstallPrintStandIn(const std::string& path) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << R"sh(#!/bin/sh
here="$(dirname "$0")"
for a in "$@"; do last=$a; done
[ -z "$last" ] || cp "$last" "$here/printed.pdf"
for a in "$@"; do printf '%s\n' "$a"; done > "$here/printed.tmp"
mv "$here/printed.tmp" "$here/printed"
)sh";
  // The stream above is a temporary that closes at the end of its statement, so the script is
  // complete before it becomes readable, writable and runnable by its owner only.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

namespace {

// Sets or clears the file system's immutable flag, which keeps the file from being deleted by
// everyone.
bool MarkImmutable(const std::string& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

UndeletableFile::UndeletableFile(const std::string& path) : path_(path) {
  ok_ = MarkImmutable(path_, true);
}

UndeletableFile::~UndeletableFile() {
  if (ok_) MarkImmutable(path_, false);
}

}  // namespace kestrom::test
