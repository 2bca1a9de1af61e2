// Runs the built program on a pseudo-terminal of 25 rows and 80 columns (or
// as many as asked for), as from an interactive shell: standard input, output and error are the
// terminal unless redirected to a pipe or a file.
#ifndef TESTS_SUPPORT_TERMINAL_RUN_HPP
#define TESTS_SUPPORT_TERMINAL_RUN_HPP

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class Output { terminal, pipe, file };

struct TerminalProgram {
  std::vector<std::string> arguments;    // after the program name
  std::optional<std::string> lang;       // LANG; nothing = unset
  std::vector<std::string> environment;  // further "NAME=value" entries
  std::string directory;                 // working directory; empty = the test's
  std::string keys;                      // typed ahead: each key wait takes the next one
  Output output = Output::terminal;      // where standard output goes
  bool errorToPipe = false;              // standard error a pipe instead of the terminal
  unsigned short columns = 80;           // the terminal's width
  // Called once the program has started, with its process id; it may block
  // for a while (it feeds a FIFO the program reads, say).
  std::function<void(int pid)> whileRunning;
};

struct TerminalRun {
  int status = -1;
  std::string terminal;    // what reached the terminal
  std::string redirected;  // what reached the pipe or file of standard output
  std::string error;       // what reached the pipe of standard error
};

// The terminal passes the bytes through unchanged (no echo, no CR before LF),
// so they can be compared whole. A program that has not ended after 30 s is
// killed and the test fails.
TerminalRun runOnTerminal(const TerminalProgram& program);

#endif  // TESTS_SUPPORT_TERMINAL_RUN_HPP
