// The platform's modal message box, used by the payment component outside service mode.
#pragma once

#include <string>

namespace kestrom {

// Shows `Mensagem` (UTF-8) to the person at the machine and waits for the acknowledgement: a
// warning message box (on POSIX one line on standard error, its line breaks turned into blanks).
void ShowModalMessage(const std::string& Mensagem);

}  // namespace kestrom
