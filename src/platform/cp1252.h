// Conversion between UTF-8 and code page 1252 (the 8-bit text of CliSiTef, records and logs).
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace kestrom {

// UTF-8 to code page 1252. A character the code page lacks, and a byte that is not valid
// UTF-8, become "?".
AnsiString Utf8ToAnsi(std::string_view utf8);

// Code page 1252 to UTF-8. Every byte maps to one character (the five unassigned bytes map to
// the C1 control of the same number, as the platform's converter does).
std::string AnsiToUtf8(std::string_view ansi);

// Appends the UTF-8 encoding of `code_point` to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace kestrom
