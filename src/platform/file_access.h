// Who may read the files the service writes: its own user only.
#pragma once

#include <optional>
#include <string>

namespace kestrom {

// From now on, files and folders this process creates are readable and writable (folders also
// searchable) by its user only: the process's file-mode creation mask becomes 0077. Call once
// at program start, before any other thread exists.
void RestrictNewFilesToOwner();

// When the file or folder at `path` grants any access to its group or to others, takes that
// access away (the owner's stays) and gives the permission bits it had; nothing when none was
// granted or nothing is at `path`. Throws Exception with the system's error text when its mode
// cannot be read or changed.
std::optional<unsigned> RestrictToOwner(const std::string& path);

}  // namespace kestrom
