/*
 * Integer and boolean reads build on ReadString. The writes check the section, the key and the
 * value for control characters before they hand the entry to Write, and DeleteKey calls Write with
 * a null value.
 */
#include "platform/ini_file.h"

#include <cstdio>

#include "platform/types.h"

namespace kestrom {

void CheckIniText(std::string_view field, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      // For the byte 13, the message ends with "(0x0D).".
      std::snprintf(code, sizeof code, "0x%02X", byte);
      throw Exception(kInvalidValueIn + std::string(field) + kHoldsControlCharacter + code + ").");
    }
  }
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int default_value) const {
  const std::string text = ReadString(section, key, "");
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // When no digit follows the optional sign, as in an empty value, "abc" or "-", the default is
  // returned.
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return default_value;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The check runs after each digit, so the value is still small enough to hold. "99999999999"
    // reads as the default rather than wrapping, and any text after the digits is ignored: "12abc"
    // reads as 12.
    if (value > 0x7FFFFFFFLL) return default_value;
  }
  return static_cast<int>(negative ? -value : value);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  // The entry name appears only in CheckIniText's message, such as "Main/Port".
  const std::string entry = section + "/" + key;
  CheckIniText(entry, section);
  CheckIniText(entry, key);
  CheckIniText(entry, value);
  Write(section, key, &value);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Write(section, key, nullptr);
}

}  // namespace kestrom
