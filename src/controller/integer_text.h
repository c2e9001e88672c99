// Reading integers from the text of a request field, as the platform's conversion does.
#pragma once

#include <cstdint>
#include <string>

namespace kestrom {

// The 32-bit integer written in `text`: optional leading blanks, an optional sign and decimal
// digits, nothing after them. Throws Exception("'" + text + "' is not a valid integer value")
// for anything else, and for a value outside the 32-bit range.
int32_t StrToInt(const std::string& text);

}  // namespace kestrom
