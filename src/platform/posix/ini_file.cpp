#include "platform/ini_file.h"

// Bytes pass through untouched: the file is code page 1252 and this class converts itself.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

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

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  const char* value = ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr);
  return value ? AnsiToUtf8(value) : default_value;
}

bool IniFile::KeyExists(const std::string& section, const std::string& key) const {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  return ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr) != nullptr;
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string* value) {
  MutexLock lock(g_ini_mutex);
  CSimpleIniA ini;
  Load(ini, path_);
  if (value) {
    ini.SetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), Utf8ToAnsi(*value).c_str());
  } else if (!ini.Delete(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str())) {
    return;
  }
  Save(ini, path_);
}

}  // namespace kestrom
