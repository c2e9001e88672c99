// Four-part file versions of the project's programs and libraries. On Windows every executable
// and DLL carries a VERSIONINFO resource (made by cmake/version_resource.cmake); on POSIX the
// binary embeds a marker with KESTROM_EMBED_FILE_VERSION.
#pragma once

#include <string>

#ifdef _WIN32
// The VERSIONINFO resource carries the version on Windows: nothing to embed in the code.
#define KESTROM_EMBED_FILE_VERSION(version) static_assert(sizeof(version) > 1)
#else
// Embeds `version` ("a.b.c.d") in the binary as a marker ReadFileVersion finds by scanning the
// file: the byte 0x7F, "KFV:", the version and a NUL. Use once per program or library, at
// namespace scope.
#define KESTROM_EMBED_FILE_VERSION(version)                                                   \
  extern "C" __attribute__((used, visibility("default"))) const char kestrom_file_version[] = \
      "\x7f"                                                                                  \
      "KFV:" version
#endif

namespace kestrom {

// The file version of the file at `path` (UTF-8) as "a.b.c.d", or empty when the file cannot be
// read or carries no version. Windows: the fixed file version of its VERSIONINFO resource (the
// high and low 16 bits of its most and then of its least significant 32 bits), read with
// GetFileVersionInfoW, which looks for a bare file name as LoadLibrary does (the program's own
// folder first). POSIX: the first valid embedded marker.
std::string ReadFileVersion(const std::string& path);

}  // namespace kestrom
