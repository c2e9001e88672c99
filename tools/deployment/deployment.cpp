/*
 * Finds a "dist" folder holding the INI by walking up from the current folder, then from the
 * program folder, and reads a deployment's token key from that INI.
 */
#include "deployment.h"

#include "controller/token_key.h"
#include "platform/ini_file.h"
#include "platform/types.h"

namespace kestrom {

namespace {

constexpr char kDefaultDeployment[] = "dist";

}  // namespace

std::optional<std::filesystem::path> FindDeployment(const std::filesystem::path& program_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  // If the current folder cannot be read, current_path returns an empty path, so the search goes
  // straight to the program folder.
  for (fs::path base : {fs::current_path(error), program_dir}) {
    for (; !base.empty(); base = base.parent_path()) {
      const fs::path candidate = base / kDefaultDeployment;
      if (fs::exists(candidate / kDeploymentIni, error)) return candidate;
      // At the root, parent_path() returns the same path, so without this check the loop would
      // never end.
      if (base == base.parent_path()) break;
    }
  }
  return std::nullopt;
}

std::string DeploymentTokenKey(const std::filesystem::path& dir) {
  const std::filesystem::path ini = dir / kDeploymentIni;
  std::error_code error;
  if (!std::filesystem::is_regular_file(ini, error)) {
    throw Exception(ini.string() + " does not exist: not a deployment folder");
  }
  return TokenKey(IniFile(ini.string()));
}

}  // namespace kestrom
