#include "platform/desktop.h"

#include <windows.h>

#include "platform/thread_annotations.h"
#include "platform/windows/wide_text.h"

namespace kestrom {
namespace {

// The keyboard messages, WM_KEYDOWN (256) to WM_UNICHAR (265).
static_assert(WM_KEYFIRST == 256 && WM_KEYLAST == 265);

Mutex g_title_mutex;
std::wstring g_title KESTROM_GUARDED_BY(g_title_mutex);

std::wstring Title() {
  MutexLock lock(g_title_mutex);
  return g_title;
}

// The address of `function` in `library`, searched for only in the program's folder and the
// system folder (never the current folder or PATH: the program runs as LocalSystem). The library
// stays loaded for the life of the process. Null when either is missing.
void* LookUp(const wchar_t* library, const char* function) {
  const HMODULE module = LoadLibraryExW(
      library, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, function));
}

BOOL CALLBACK FindOwnWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

void SetApplicationTitle(const std::string& title) {
  MutexLock lock(g_title_mutex);
  g_title = Widen(title);
}

void ShowMessageBox(const std::string& text, MessageKind kind) {
  const UINT icon = kind == MessageKind::kInformation ? MB_ICONINFORMATION
                    : kind == MessageKind::kWarning   ? MB_ICONWARNING
                                                      : MB_ICONERROR;
  MessageBoxW(nullptr, Widen(text).c_str(), Title().c_str(), MB_OK | MB_TASKMODAL | icon);
}

void FlushKeyboardQueue() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
  }
}

void BringApplicationToFront() {
  HWND window = nullptr;
  EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(&window));
  if (window != nullptr) SetForegroundWindow(window);
}

const OptionalInputFunctions& LookUpOptionalInputFunctions() {
  static const OptionalInputFunctions found = [] {
    OptionalInputFunctions functions;
    functions.Inp32 = LookUp(L"inpout32.dll", "Inp32");
    functions.Out32 = LookUp(L"inpout32.dll", "Out32");
    functions.BlockInput = LookUp(L"USER32.DLL", "BlockInput");
    return functions;
  }();
  return found;
}

}  // namespace kestrom
