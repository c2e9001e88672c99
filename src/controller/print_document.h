// The document of a print request: its Base64 text decoded, and the temporary file it is written
// to before the print queue takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrom {

// Gives the bytes of a print request's "data" text to `write`, a block at a time in order: line
// feeds, carriage returns and spaces are removed, then everything up to and including the first
// "," (a data-URL header such as "data:application/pdf;base64,"), and the rest is decoded as
// standard Base64. Throws Exception when the rest is not Base64 (blocks before the fault may have
// been given).
void DecodePrintData(std::string_view data, const std::function<void(std::string_view)>& write);

// Temporary document names are <n>_Temp.<file type> with <n> in [0, kTempNameRange).
inline constexpr uint32_t kTempNameRange = 9999999;

// Draws <n> for a temporary name; must give values in [0, kTempNameRange).
using TempNameDraw = std::function<uint32_t()>;
// Uniformly distributed numbers from a per-thread generator seeded from the system's entropy.
uint32_t DrawTempNumber();

// Creates a file that did not exist, named <n>_Temp.<file_type> in `folder` (with its trailing
// "/"), writes what `content` gives to it, a piece at a time, and returns its full path. Names
// already taken are never replaced: <n> is drawn again, so concurrent requests never write over
// each other's document. Throws Exception with the system's error text when the file cannot be
// created or written, or when no free name was found; what `content` throws goes on to the
// caller. A file not written whole is removed.
std::string WriteNewTempFile(const std::string& folder, const std::string& file_type,
                             const FileContent& content, const TempNameDraw& draw = DrawTempNumber);

}  // namespace kestrom
