// Console: standard output with the cursor position tracked by the program,
// the screen size, the clear-screen sequence and a key wait without echo.
// Every text the program shows goes through here, so the help pager can ask
// for the cursor row at any time.
#ifndef PLATFORM_CONSOLE_HPP
#define PLATFORM_CONSOLE_HPP

#include <cstdio>
#include <string_view>

struct ProgressMeter;

struct Console {
  std::FILE* out = stdout;
  int rows = 25;
  int columns = 80;
  int row = 0;     // 0 = top line
  int column = 0;  // 0 = first column
  // When set, UTF-8 continuation bytes take no column of their own.
  bool utf8Columns = false;
  // Set when a write to `out` failed.
  bool failed = false;
  // Standard output is a terminal: a clear also homes the cursor there.
  bool terminal = false;
  // The progress line on standard error, erased before every write; none
  // when nullptr.
  ProgressMeter* progress = nullptr;
};

// A console on standard output: rows and columns from the terminal when
// standard output is one, else 25 rows and 80 columns. SIGPIPE is ignored
// from then on, so that a closed pipe is a failed write (`failed`).
Console openConsole();

// Writes the bytes and moves the tracked cursor: a line feed goes to the start
// of the next row, a character in the last column wraps at once, and the row
// never passes the last row (the screen scrolls).
void consoleWrite(Console& console, std::string_view bytes);

// printf-style output through consoleWrite.
void consolePrintf(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "\x1b[2J" and puts the tracked cursor at the top left corner. A
// terminal clears on that sequence but leaves its cursor where it was, so on
// a terminal "\x1b[H" follows and moves the cursor where the count says it is.
void consoleClearScreen(Console& console);

void consoleFlush(Console& console);

// Waits for one key press, read without echo, when standard input is a
// terminal; returns at once otherwise (scripts and CI never block).
void waitForKey(Console& console);

#endif  // PLATFORM_CONSOLE_HPP
