/*
 * Runs a shell line through popen and collects its output up to end of file before pclose waits
 * for the shell and yields its status.
 */
#include "support/shell_output.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

ShellOutput readShellOutput(const std::string& line) {
  ShellOutput result;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int wstatus = pclose(pipe);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}
