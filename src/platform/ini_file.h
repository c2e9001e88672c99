// The configuration file: an INI file read again at every access and written at every write.
#pragma once

#include <string>

namespace kestrom {

// Sections and keys match without regard to case. On disk the file is code page 1252 and each
// entry is written as key=value; the interface speaks UTF-8. A missing file or key reads as the
// default. Thread-safe: each call loads (and for writes, saves) the whole file under a
// process-wide lock.
class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // Optional sign and the leading digits of the value; `default_value` when there are none.
  int ReadInteger(const std::string& section, const std::string& key, int default_value) const;
  // ReadInteger(...) != 0.
  bool ReadBool(const std::string& section, const std::string& key, bool default_value) const;
  bool KeyExists(const std::string& section, const std::string& key) const;

  // Throw Exception (with the system's error text) when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Written as 1 or 0.
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  std::string path_;
};

}  // namespace kestrom
