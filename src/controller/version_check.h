// Installed versions for "/version": reading a file's four-part version and comparing versions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrom {

// The reply's version text for a file that has no version.
inline constexpr char kVersionNotFound[] = "Versão não encontrada";

// Four numbers, first to fourth.
using FileVersionNumbers = std::array<uint16_t, 4>;

// The embedded version of the file at `path` as "%d.%d.%d.%d", or kVersionNotFound when the file
// has none or cannot be read.
std::string FileVersionText(const std::string& path);

// The four numbers of a version text: for each, the leading characters that are not digits are
// dropped and the following run of digits is read (an empty run gives 0), keeping the low 16
// bits of its value. Missing numbers are 0; anything after the fourth is ignored, so
// kVersionNotFound reads as 0.0.0.0.
FileVersionNumbers ParseVersion(std::string_view text);

// The announced version counts as newer than the installed one when its first number is not
// lower and its fourth number is higher; the second and third are not compared.
bool IsNewerVersion(const FileVersionNumbers& installed, const FileVersionNumbers& announced);

}  // namespace kestrom
