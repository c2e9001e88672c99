// Writing a file so that a crash never leaves half of it under its final name.
#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// Replaces the file at `path` with `content`: writes a temporary file in the same folder,
// then renames it over `path`; the file is then readable and writable by its owner only. With
// `flush_to_disk` the temporary file is flushed to disk before the rename and the folder after it,
// so that after a crash `path` holds either the old or the new whole content. Throws Exception
// naming the failed step and its errno text; the file under `path` is then unchanged and the
// temporary file is removed.
void WriteFileCrashSafe(const std::string& path, std::string_view content, bool flush_to_disk);

}  // namespace kestrom
