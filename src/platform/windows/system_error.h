// The system's own text for a Windows error code, for the messages of the exceptions the
// platform layer raises (as strerror() gives them on POSIX).
#pragma once

#include <string>

namespace kestrom {

// FormatMessageW's text for `code` (GetLastError() or a status the API returned), in UTF-8,
// without the trailing line break; "Erro <code>" when the system has no text for it.
std::string SystemErrorText(unsigned long code);

// SystemErrorText(GetLastError()).
std::string LastErrorText();

}  // namespace kestrom
