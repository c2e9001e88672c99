// The deployment a tool talks to: its folder, named on the command line or found beside the
// source tree, and the token key its configuration holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrom {

// The configuration file inside a deployment folder.
inline constexpr char kDeploymentIni[] = "SvcKestromSiTef.ini";

// The folder scripts/run deploys to: "dist" holding SvcKestromSiTef.ini, in the current folder
// or a folder above it, else in a folder above `program_dir` (the tools are built inside the
// source tree). Nothing when there is none.
std::optional<std::filesystem::path> FindDeployment(const std::filesystem::path& program_dir);

// The token key of the deployment `dir`: token_key of section sitef of its SvcKestromSiTef.ini,
// or the service's built-in key when the file names none, as the service itself reads it.
// Throws Exception naming the file when `dir` holds no SvcKestromSiTef.ini.
std::string DeploymentTokenKey(const std::filesystem::path& dir);

}  // namespace kestrom
