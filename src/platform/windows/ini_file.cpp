#include "platform/ini_file.h"

#include <windows.h>

#include <optional>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/thread_annotations.h"
#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// Serialises this process's readers and writers of INI files, so that a read never meets a
// half-made replacement of this process's own.
Mutex g_ini_mutex;

// Returned for a missing entry: no entry written here holds a control character.
constexpr wchar_t kMissing[] = L"\x01";

// `utf8` as the system's profile functions should see it: its code page 1252 form (what the
// code page lacks becomes "?", as on POSIX), widened. The system writes the file in the ANSI
// code page, which on Brazilian tills is 1252.
std::wstring ProfileText(const std::string& utf8) { return Widen(AnsiToUtf8(Utf8ToAnsi(utf8))); }

std::optional<std::string> ReadEntry(const std::string& path, const std::string& section,
                                     const std::string& key) {
  const std::wstring file = Widen(path);
  const std::wstring wide_section = ProfileText(section);
  const std::wstring wide_key = ProfileText(key);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(), kMissing, value.data(),
                                 static_cast<DWORD>(value.size()), file.c_str());
    // A value cut short to fit comes back with the buffer's size less one.
    if (length + 1 < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(value.size() * 2);
  }
  if (value == kMissing) return std::nullopt;
  return Narrow(value);
}

[[noreturn]] void Fail(const std::string& step, DWORD error) {
  throw Exception(step + ": " + SystemErrorText(error));
}

// Removes the temporary copy unless it was moved over the file.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const std::string& path)
      : path_(SiblingTempName(path)), wide_(Widen(path_)) {}
  ~TemporaryCopy() {
    if (!moved_) DeleteFileW(wide_.c_str());
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const std::string& path() const { return path_; }
  const wchar_t* name() const { return wide_.c_str(); }
  void Moved() { moved_ = true; }

 private:
  std::string path_;
  std::wstring wide_;
  bool moved_ = false;
};

// The file with the entry set to `*value` (deleted when null) replaces `path`: the change is
// made on a copy in the same folder, flushed to disk, and the copy moved over the file.
void ReplaceWithEntry(const std::string& path, const std::wstring& section, const std::wstring& key,
                      const std::wstring* value) {
  const std::wstring file = Widen(path);
  TemporaryCopy copy(path);
  if (!CopyFileW(file.c_str(), copy.name(), TRUE)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) Fail("CopyFileW " + copy.path(), error);
  }
  if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value ? value->c_str() : nullptr,
                                  copy.name())) {
    Fail("WritePrivateProfileStringW " + copy.path(), GetLastError());
  }
  // The system may keep a profile in memory: this writes it out.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, copy.name());
  const HANDLE handle = CreateFileW(copy.name(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail("CreateFileW " + copy.path(), GetLastError());
  const bool flushed = FlushFileBuffers(handle);
  const DWORD flush_error = GetLastError();
  CloseHandle(handle);
  if (!flushed) Fail("FlushFileBuffers " + copy.path(), flush_error);
  if (!MoveFileExW(copy.name(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail("MoveFileExW " + copy.path() + " -> " + path, GetLastError());
  }
  copy.Moved();
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  MutexLock lock(g_ini_mutex);
  return ReadEntry(path_, section, key).value_or(default_value);
}

bool IniFile::KeyExists(const std::string& section, const std::string& key) const {
  MutexLock lock(g_ini_mutex);
  return ReadEntry(path_, section, key).has_value();
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string* value) {
  MutexLock lock(g_ini_mutex);
  if (!value && !ReadEntry(path_, section, key)) return;
  const std::wstring wide_value = value ? ProfileText(*value) : std::wstring();
  try {
    ReplaceWithEntry(path_, ProfileText(section), ProfileText(key), value ? &wide_value : nullptr);
  } catch (const Exception& e) {
    throw Exception("Não foi possível gravar o arquivo " + path_ + ": " + e.what());
  }
}

}  // namespace kestrom
