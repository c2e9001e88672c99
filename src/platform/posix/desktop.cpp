/*
 * POSIX forms of the desktop calls. Only ShowMessageBox has an effect: it writes the text to a
 * standard stream and flushes it at once. The title, keyboard and window calls do nothing.
 */
#include "platform/desktop.h"

#include <cstdio>

namespace kestrom {

void SetApplicationTitle(const std::string&) {}

void ShowMessageBox(const std::string& text, MessageKind kind) {
  std::string line;
  line.reserve(text.size() + 1);
  if (kind == MessageKind::kWarning) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // A CRLF pair becomes one blank, not two: "a\r\nb" prints as "a b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      line += (c == '\r' || c == '\n') ? ' ' : c;
    }
  } else {
    line = text;
  }
  line += '\n';
  FILE* stream = kind == MessageKind::kInformation ? stdout : stderr;
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

void FlushKeyboardQueue() {}

void BringApplicationToFront() {}

const OptionalInputFunctions& LookUpOptionalInputFunctions() {
  static const OptionalInputFunctions none;
  return none;
}

}  // namespace kestrom
