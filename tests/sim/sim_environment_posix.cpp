/*
 * Sets and clears environment variables in the test process with setenv and unsetenv, and gives
 * its process id.
 */
#include <stdlib.h>
#include <unistd.h>

#include "sim/sim_environment.h"

namespace kestrom::sim_test {

void SetEnvironment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetEnvironment(const char* name) { unsetenv(name); }

long ProcessId() { return static_cast<long>(getpid()); }

}  // namespace kestrom::sim_test
