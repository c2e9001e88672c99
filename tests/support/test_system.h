// What tests ask of the operating system where the platforms differ: environment variables, a
// file kept from being deleted, a stand-in print program, temporary folders and free ports
// (test_env.h). One implementation per platform, in support/posix/ and support/windows/.
#pragma once

#include <cstdint>
#include <string>

namespace kestrom::test {

// Sets (or replaces) the process's environment variable `name`; seen by getenv() and by children
// started afterwards. Not safe while another thread reads the environment.
void SetEnv(const std::string& name, const std::string& value);
// Removes `name` from the environment; nothing happens when it is not set.
void UnsetEnv(const std::string& name);

// Puts at `path` a program standing in for SumatraPDF.exe (or any program a test needs to see
// started). Each run copies the document (its last argument, when it has one) to "printed.pdf"
// beside the program, then writes its arguments, one a line, to "printed" there through a
// temporary name: once "printed" is there the run is done. On POSIX a shell script; on Windows
// the print_stand_in program of this build.
void InstallPrintStandIn(const std::string& path);

// Puts at `path` a file whose version, as ReadFileVersion reads it, is `version` ("a.b.c.d"): on
// POSIX the version marker in plain bytes; on Windows a copy of a program of this build carrying
// only a version resource.
void WriteVersionedFile(const std::string& path, const std::string& version);

// Keeps a file from being deleted (or replaced by a rename) while it lives. Ok() is false where
// the file system or the process's rights do not allow it.
class UndeletableFile {
 public:
  explicit UndeletableFile(const std::string& path);
  ~UndeletableFile();
  UndeletableFile(const UndeletableFile&) = delete;
  UndeletableFile& operator=(const UndeletableFile&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
  std::intptr_t handle_ = -1;  // what the platform holds to keep the file; unused on POSIX
};

}  // namespace kestrom::test
