// The configuration file: an INI file read again at every access and written at every write.
#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// The fixed parts of CheckIniText's failure message: kInvalidValueIn + field +
// kHoldsControlCharacter + the byte as "0x0D" + ").".
inline constexpr char kInvalidValueIn[] = "Valor inválido em ";
inline constexpr char kHoldsControlCharacter[] = ": contém um caractere de controle (";

// Throws Exception naming `field` when `text` holds a control character (a byte below 0x20, or
// 0x7F): written to an INI file, a line end would end the entry and start others. Nothing when
// the text is clean. For requests that write several entries and must check them all first.
void CheckIniText(std::string_view field, std::string_view text);

// Sections and keys match without regard to case. On disk the file is code page 1252 and each
// entry is written as key=value; the interface speaks UTF-8 (a character the code page lacks is
// written as "?"). On Windows the system's private-profile functions read and write it. A missing
// file or key reads as the default. Thread-safe: each call loads (and for writes, saves) the whole
// file under a process-wide lock. A save replaces the file whole (a temporary file in its folder,
// flushed to disk and renamed over it), so a crash or a failed write leaves the old file as it was;
// the file is then readable and writable by its owner only.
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

  // Throw Exception (with the system's error text) when the file cannot be written, and, before
  // anything is written, when the section, the key or the value fails CheckIniText (the
  // message names the entry as section/key). The file is then unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Written as 1 or 0.
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  // Sets the entry to `*value`, or deletes it when `value` is null (nothing is written when there
  // is no such entry), replacing the file whole.
  void Write(const std::string& section, const std::string& key, const std::string* value);

  std::string path_;
};

}  // namespace kestrom
