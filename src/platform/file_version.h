// Four-part file versions embedded in the project's programs and libraries.
#pragma once

#include <string>

// Embeds `version` ("a.b.c.d") in the binary as a marker ReadFileVersion finds by scanning the
// file: the byte 0x7F, "KFV:", the version and a NUL. Use once per program or library, at
// namespace scope.
#define KESTROM_EMBED_FILE_VERSION(version)                                                   \
  extern "C" __attribute__((used, visibility("default"))) const char kestrom_file_version[] = \
      "\x7f"                                                                                  \
      "KFV:" version

namespace kestrom {

// The embedded version of the file at `path` as "a.b.c.d", or empty when the file cannot be
// read or carries no valid marker.
std::string ReadFileVersion(const std::string& path);

}  // namespace kestrom
