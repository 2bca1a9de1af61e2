// Runs a line of the shell and gives back its exit status and everything it
// wrote to its standard output (standard error too, where the line sends it
// there with 2>&1).
#ifndef TESTS_SUPPORT_SHELL_OUTPUT_HPP
#define TESTS_SUPPORT_SHELL_OUTPUT_HPP

#include <string>

struct ShellOutput {
  int status = -1;  // the exit status; -1 when the shell was killed
  std::string out;
};

ShellOutput readShellOutput(const std::string& line);

#endif
