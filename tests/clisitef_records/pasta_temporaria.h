// A fresh folder under the test temporary folder, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrom {

// The name joins the process id, the running test's name ("x" outside a test) and a process-wide
// counter. This keeps parallel test processes, and several folders within one test, from sharing a
// path.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    static std::atomic<int> contador{0};
    const auto* teste = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = ::testing::TempDir() + "clisitef_records_" + std::to_string(::getpid()) + "_" +
            (teste ? std::string(teste->name()) : "x") + "_" + std::to_string(contador++);
    // Clears any leftover from an earlier run that produced the same name, so every test starts
    // with an empty folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~PastaTemporaria() {
    std::error_code ignorado;
    // Owner permissions are added back first, so a folder a test made unwritable can still be
    // removed. Errors are collected and ignored, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignorado);
    std::filesystem::remove_all(path_, ignorado);
  }
  // Copying is deleted so that exactly one object removes the folder.
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::string& path() const { return path_; }
  // Joins with "/" and returns a plain string, ready to pass to the file functions under test.
  std::string operator/(const std::string& nome) const { return path_ + "/" + nome; }

 private:
  std::string path_;
};

// Reads the whole file as bytes, without any line-end translation. A missing file gives an empty
// string.
inline std::string LeTudo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes in binary, so line ends reach the file exactly as given. Any existing file is replaced.
inline void GravaTudo(const std::string& path, const std::string& conteudo) {
  std::ofstream(path, std::ios::binary) << conteudo;
}

}  // namespace kestrom
