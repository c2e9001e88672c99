// Runs shell commands for the tests of the deployment scripts (POSIX only).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kestrom::test {

struct Outcome {
  int status;          // the exit status
  std::string output;  // standard output and standard error
};

// Runs `command` in a shell and gives its exit status and what it wrote.
inline Outcome RunShell(const std::string& command) {
  Outcome outcome{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace kestrom::test
