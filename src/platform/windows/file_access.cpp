#include "platform/file_access.h"

#include <aclapi.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/paths.h"
#include "platform/types.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
  throw Exception("Não foi possível " + what + " de " + path + ": " + SystemErrorText(error));
}

// The account this process runs as.
std::vector<BYTE> ProcessUserSid() {
  HANDLE token = nullptr;
  std::vector<BYTE> user;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    user.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
  }
  CloseHandle(token);
  return user;
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Which of read (4), write (2) and execute (1) `mask` grants, as one octal digit.
unsigned AccessDigit(ACCESS_MASK mask) {
  unsigned digit = 0;
  if (mask & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA)) digit |= 4;
  if (mask & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
              WRITE_OWNER | DELETE)) {
    digit |= 2;
  }
  if (mask & (GENERIC_ALL | GENERIC_EXECUTE | FILE_EXECUTE)) digit |= 1;
  return digit;
}

}  // namespace

// A new file takes the protection of its folder: the program's own folder (configuration, logs,
// payment backups, certificates) is made its user's, SYSTEM's and the Administrators', and what is
// created in it inherits that. Nothing else can be done this early when that fails; the start of
// the service restricts the configuration and its folders again and logs what fails.
void RestrictNewFilesToOwner() {
  std::string folder = ExecutableDir();
  while (!folder.empty() && IsPathDelimiter(folder.back())) folder.pop_back();
  if (folder.size() <= 2) return;  // a whole drive ("C:") is not the program's to take
  try {
    RestrictToOwner(folder);
  } catch (const Exception&) {
  }
}

std::optional<unsigned> RestrictToOwner(const std::string& path) {
  std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail("ler as permissões", path, error);
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  const std::vector<BYTE> trusted[] = {ProcessUserSid(), WellKnownSid(WinLocalSystemSid),
                                       WellKnownSid(WinBuiltinAdministratorsSid)};
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) Fail("ler as permissões", path, read);
  const std::unique_ptr<void, LocalFreeDeleter> owned_descriptor(descriptor);

  // What every other account may do, as a POSIX mode would show it in its group and other digits.
  unsigned others = 0;
  if (dacl == nullptr) {
    others = 7;  // no list at all: everyone may do everything
  } else {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      const PSID sid = &allowed->SidStart;
      bool known = false;
      for (const std::vector<BYTE>& account : trusted) {
        known = known || (!account.empty() && EqualSid(sid, const_cast<BYTE*>(account.data())));
      }
      if (!known) others |= AccessDigit(allowed->Mask);
    }
  }
  if (others == 0) return std::nullopt;

  // The owner, the system and the administrators keep full control; the list no longer takes
  // entries from the folder above, and what is created in a folder inherits it.
  std::vector<EXPLICIT_ACCESS_W> entries;
  for (const std::vector<BYTE>& account : trusted) {
    if (account.empty()) continue;
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(account.data()));
    entries.push_back(entry);
  }
  PACL restricted = nullptr;
  const DWORD built =
      SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &restricted);
  if (built != ERROR_SUCCESS) Fail("restringir as permissões", path, built);
  const std::unique_ptr<void, LocalFreeDeleter> owned_list(restricted);
  const DWORD written = SetNamedSecurityInfoW(
      wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, restricted, nullptr);
  if (written != ERROR_SUCCESS) Fail("restringir as permissões", path, written);
  return (folder ? 0700u : 0600u) | others << 3 | others;
}

}  // namespace kestrom
