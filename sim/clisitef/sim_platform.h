// What the simulator needs from the operating system, on POSIX and on Windows alike: how its
// entry points are exported, its own folder, the environment and files named in UTF-8.
#pragma once

#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"

// Declares an entry point exported under its plain name, in the calling convention of CliSiTef:
// `CLISITEF_EXPORT int32_t KESTROM_STDCALL Name(...)`. On Windows the names are exported by
// clisitef.def (stdcall would otherwise decorate them as _Name@N); on POSIX by exports.map.
#ifdef _WIN32
#define CLISITEF_EXPORT extern "C"
#else
#define CLISITEF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kestrom::sim {

// The folder of this library file with a trailing path delimiter, or empty when unknown.
std::string LibraryDir();

// The value of the environment variable `name` (UTF-8), or empty when it is not set.
std::string Environment(const char* name);

// std::fopen of a file named in UTF-8; errno tells why on failure.
FILE* OpenFile(const std::string& path, const char* mode);

// Replaces the file at `path` (UTF-8) with `content` so that a crash leaves either the old or the
// new file whole: writes a temporary file beside it, flushes it to the disk and renames it over
// `path`. Processes writing the same file at once use temporary files of their own. False, with
// the reason in `error`, when that fails; the old file is then left as it was.
bool ReplaceFileContent(const std::string& path, const std::string& content, std::string& error);

}  // namespace kestrom::sim
