// What the simulator's tests need from the operating system: the environment variables the
// library reads (set in this process, where the loaded library sees them) and the process id.
#pragma once

#include <string>

namespace kestrom::sim_test {

void SetEnvironment(const char* name, const std::string& value);
void UnsetEnvironment(const char* name);
long ProcessId();

}  // namespace kestrom::sim_test
