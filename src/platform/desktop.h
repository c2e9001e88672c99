// The desktop of the machine the program runs on: message boxes, the keyboard queue and the
// foreground window, and the optional input functions looked up at start-up. On Windows these
// are the system's own calls; the POSIX stand-ins write to the standard streams or do nothing.
// Nothing in the program depends on their effect beyond what is shown to a person.
#pragma once

#include <string>

namespace kestrom {

// Sets the caption of the message boxes (the application's title). Call at start-up, before any
// other thread shows a message box.
void SetApplicationTitle(const std::string& title);

enum class MessageKind {
  kInformation,  // POSIX: the text and a line end on standard output
  kWarning,      // POSIX: the text on standard error as one line, its line breaks made blanks
  kError,        // POSIX: the text and a line end on standard error
};
// Shows `text` (UTF-8) to the person at the machine and returns once it was acknowledged:
// Windows: a modal message box with the application's title and the icon of `kind`.
// Any thread; never call it from a program running as a service (nobody sees its desktop).
void ShowMessageBox(const std::string& text, MessageKind kind);

// Removes every keyboard message waiting in the calling thread's message queue, without
// yielding to other programs. Errors are ignored. POSIX: nothing.
void FlushKeyboardQueue();

// Makes the visible top-level window of this process, when it has one, the foreground window.
// Errors are ignored. POSIX: nothing.
void BringApplicationToFront();

// The optional functions of port input/output (Inp32 and Out32 of inpout32.dll) and input
// blocking (BlockInput of user32.dll): looked up once and kept, never called. A missing library
// or function leaves its address null. POSIX: all null.
struct OptionalInputFunctions {
  void* Inp32 = nullptr;
  void* Out32 = nullptr;
  void* BlockInput = nullptr;
};
// Looks the functions up on the first call (at start-up) and returns what was found; later
// calls return the same. Any thread.
const OptionalInputFunctions& LookUpOptionalInputFunctions();

}  // namespace kestrom
