/*
 * POSIX owner-only access: a creation mask for new files, and removal of the group and other bits
 * from an existing one.
 */
#include "platform/file_access.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/types.h"

namespace kestrom {

void RestrictNewFilesToOwner() { ::umask(077); }

std::optional<unsigned> RestrictToOwner(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Exception("Não foi possível ler as permissões de " + path + ": " + std::strerror(errno));
  }
  // Keeps the setuid, setgid and sticky bits. For example, 0644 is returned and the file becomes
  // 0600.
  const auto permissions = static_cast<unsigned>(status.st_mode & 07777);
  if ((permissions & 077) == 0) return std::nullopt;
  if (::chmod(path.c_str(), permissions & ~077u) != 0) {
    throw Exception("Não foi possível restringir as permissões de " + path + ": " +
                    std::strerror(errno));
  }
  return permissions;
}

}  // namespace kestrom
