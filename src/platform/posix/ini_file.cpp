#include "platform/ini_file.h"

// Bytes pass through untouched: the file is code page 1252 and this class converts itself.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/thread_annotations.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Serialises this process's readers and writers of INI files: each access reads (and writes) a
// whole file.
Mutex g_ini_mutex;

void Load(CSimpleIniA& ini, const std::string& path) {
  ini.SetUnicode(false);
  ini.SetSpaces(false);
  // A missing or unreadable file reads as empty, and so does a folder in its place (which
  // SimpleIni would size as a file of 2^63 bytes).
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) ini.LoadFile(path.c_str());
}

void Save(const CSimpleIniA& ini, const std::string& path) {
  std::string content;
  try {
    if (ini.Save(content, false) < 0) throw Exception("falha ao montar o conteúdo");
    WriteFileCrashSafe(path, content, true);
  } catch (const Exception& e) {
    throw Exception("Não foi possível gravar o arquivo " + path + ": " + e.what());
  }
}

}  // namespace

void CheckIniText(std::string_view field, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", byte);
      throw Exception("Valor inválido em " + std::string(field) +
                      ": contém um caractere de controle (" + code + ").");
    }
  }
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  const char* value = ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr);
  return value ? AnsiToUtf8(value) : default_value;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int default_value) const {
  const std::string text = ReadString(section, key, "");
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return default_value;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL) return default_value;
  }
  return static_cast<int>(negative ? -value : value);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

bool IniFile::KeyExists(const std::string& section, const std::string& key) const {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  return ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr) != nullptr;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  const std::string entry = section + "/" + key;
  CheckIniText(entry, section);
  CheckIniText(entry, key);
  CheckIniText(entry, value);
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  ini.SetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), Utf8ToAnsi(value).c_str());
  Save(ini, path_);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  if (ini.Delete(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str())) Save(ini, path_);
}

}  // namespace kestrom
