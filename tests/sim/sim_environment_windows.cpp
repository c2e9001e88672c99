#include <windows.h>

#include "platform/windows/wide_text.h"
#include "sim/sim_environment.h"

namespace kestrom::sim_test {

// The process's own environment block, which the library reads with GetEnvironmentVariableW.
void SetEnvironment(const char* name, const std::string& value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvironment(const char* name) { SetEnvironmentVariableW(Widen(name).c_str(), nullptr); }

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace kestrom::sim_test
