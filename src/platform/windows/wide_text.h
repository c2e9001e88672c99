// Conversions between the UTF-8 the rest of the program speaks and the UTF-16 of the Windows
// wide-character API, through which every file name and text reaches the system (so that names
// such as "Março-2025" are right on disk).
#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// `utf8` as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);

}  // namespace kestrom
