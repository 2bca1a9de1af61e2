/*
 * Sends text to standard output and keeps count of where the cursor stands. consolePrintf formats
 * and hands over to consoleWrite, which writes the bytes and moves the position through advance. A
 * failed write or flush only sets `failed`; the calls return normally.
 */
#include "platform/console.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <string>

#include "platform/progress_meter.hpp"

Console openConsole() {
  // A reader that goes away fails the writes to it instead of ending the
  // program: the results are still written, and the failure is seen.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  Console console;
  console.terminal = isatty(STDOUT_FILENO) != 0;
  winsize size{};
  // A terminal reporting zero rows or columns keeps the defaults.
  if (console.terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    console.rows = size.ws_row;
    console.columns = size.ws_col;
  }
  return console;
}

namespace {

void advance(Console& console, unsigned char byte) {
  if (byte == '\n') {
    console.column = 0;
    if (console.row < console.rows - 1) ++console.row;
    return;
  }
  // With utf8Columns, C3 A9 counts as one column: the lead byte moves the cursor, the continuation
  // byte does not.
  if (console.utf8Columns && byte >= 0x80 && byte < 0xC0) return;
  ++console.column;
  if (console.column >= console.columns) {
    console.column = 0;
    if (console.row < console.rows - 1) ++console.row;
  }
}

}  // namespace

void consoleWrite(Console& console, std::string_view bytes) {
  if (bytes.empty()) return;
  // The progress line is held before any byte goes out; the release afterwards is told whether the
  // cursor stands mid-line on a terminal.
  progressHold(console.progress);
  if (std::fwrite(bytes.data(), 1, bytes.size(), console.out) != bytes.size()) {
    console.failed = true;
  }
  for (char c : bytes) advance(console, static_cast<unsigned char>(c));
  progressRelease(console.progress, console.terminal && console.column != 0);
}

void consolePrintf(Console& console, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(copy);
    return;
  }
  // Up to 511 characters fit beside the closing zero byte.
  if (static_cast<std::size_t>(needed) < sizeof small) {
    consoleWrite(console, std::string_view(small, static_cast<std::size_t>(needed)));
  } else {
    std::string large(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, copy);
    large.resize(static_cast<std::size_t>(needed));
    consoleWrite(console, large);
  }
  va_end(copy);
}

void consoleClearScreen(Console& console) {
  static constexpr std::string_view kClear = "\x1b[2J";
  static constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
  const std::string_view sequence = console.terminal ? kClearAndHome : kClear;
  // Written directly, since consoleWrite would count the escape bytes as columns.
  if (std::fwrite(sequence.data(), 1, sequence.size(), console.out) != sequence.size()) {
    console.failed = true;
  }
  console.row = 0;
  console.column = 0;
}

void consoleFlush(Console& console) {
  if (std::fflush(console.out) != 0) console.failed = true;
}

void waitForKey(Console& console) {
  // Shows any buffered prompt before the program blocks.
  consoleFlush(console);
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Without ICANON a key arrives before Enter is pressed; VMIN 1 and VTIME 0 make read wait for
  // one byte without a time limit.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key = 0;
  [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  // Restores line input and echo, even when read failed.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
