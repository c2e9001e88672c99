// Trimming with the platform's notion of a blank: every byte from 0 to 32 (space and the
// control characters).
#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// `text` without its leading and trailing blanks.
std::string Trim(std::string_view text);
// `text` without its trailing blanks.
std::string TrimRight(std::string_view text);

}  // namespace kestrom
