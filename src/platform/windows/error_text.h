// The system's own text for a Windows error code, as strerror gives it for errno.
#pragma once

#include <string>

namespace kestrom {

// FormatMessageW's text for `code` (a GetLastError() value) in UTF-8, without its line end; the
// number itself when the system has no text for it.
std::string WindowsErrorText(unsigned long code);

}  // namespace kestrom
