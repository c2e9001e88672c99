// Who may read the files the service writes: its own user only.
#pragma once

#include <optional>
#include <string>

namespace kestrom {

// From now on, files and folders this process creates are readable and writable (folders also
// searchable) by its user only: the process's file-mode creation mask becomes 0077. Call once
// at program start, before any other thread exists. On Windows, where a new file takes the
// protection of its folder, the executable's folder is given to its owner (see RestrictToOwner).
void RestrictNewFilesToOwner();

// When the file or folder at `path` grants any access to its group or to others, takes that
// access away (the owner's stays) and gives the permission bits it had; nothing when none was
// granted or nothing is at `path`. Throws Exception with the system's error text when its mode
// cannot be read or changed.
// On Windows the same is done to the access list: when any account besides this process's user,
// SYSTEM and the Administrators may use the file or folder, the list becomes full control for
// those three alone, no longer inherited from the folder above (for a folder, inherited by what it
// holds); the result is then the mode POSIX would have shown, its group and other digits standing
// for what the other accounts were granted.
std::optional<unsigned> RestrictToOwner(const std::string& path);

}  // namespace kestrom
