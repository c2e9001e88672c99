// The document of a print request: its Base64 text decoded, and the temporary file it is written
// to before the print queue takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrom {

// The bytes of a print request's "data" text: line feeds, carriage returns and spaces are
// removed, then everything up to and including the first "," (a data-URL header such as
// "data:application/pdf;base64,"), and the rest is decoded as standard Base64. Throws Exception
// when the rest is not Base64.
std::string DecodePrintData(std::string_view data);

// Temporary document names are <n>_Temp.<file type> with <n> in [0, kTempNameRange).
inline constexpr uint32_t kTempNameRange = 9999999;

// Draws <n> for a temporary name; must give values in [0, kTempNameRange).
using TempNameDraw = std::function<uint32_t()>;
// Uniformly distributed numbers from a per-thread generator seeded from the system's entropy.
uint32_t DrawTempNumber();

// Creates a file that did not exist, named <n>_Temp.<file_type> in `folder` (with its trailing
// "/"), writes `bytes` to it and returns its full path. Names already taken are never replaced:
// <n> is drawn again, so concurrent requests never write over each other's document. Throws
// Exception with the system's error text when the file cannot be created or written (a partly
// written file is removed), or when no free name was found.
std::string WriteNewTempFile(const std::string& folder, const std::string& file_type,
                             std::string_view bytes, const TempNameDraw& draw = DrawTempNumber);

}  // namespace kestrom
