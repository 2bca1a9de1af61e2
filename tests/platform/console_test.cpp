/*
 * Checks that the console's row and column follow the bytes written to it, while the bytes
 * themselves pass through unchanged. Each test writes to a captured console and then compares the
 * cursor position, the collected output or both. Rows and columns count from 0, and the cases
 * expect a screen of 25 rows and 80 columns unless a test sets another size. The row stops at the
 * last one, as a scrolling screen does.
 */
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cmdline_capture.hpp"

namespace {

// `startRow` is set before the write, `row` and `column` are expected after it. The column is not
// set, so each case starts at the one a new console has.
struct CursorCase {
  const char* name;
  int startRow;
  std::string bytes;
  bool utf8Columns;
  int row;
  int column;
};

}  // namespace

TEST(ConsoleCursor, LineEndsAndWrapsMoveDownAndTheLastRowScrolls) {
  const std::string line79(79, 'x');
  const std::string line80(80, 'x');
  const std::string oe = "\xC3\xB6";
  std::string forty;
  std::string eighty;
  // Each character takes two bytes: `forty` is 80 bytes but 40 characters, so it fills a row when
  // bytes are counted and half a row when characters are.
  for (int k = 0; k < 40; ++k) forty += oe;
  for (int k = 0; k < 80; ++k) eighty += oe;
  // The wrap happens with the 80th character, not with the one after it. So 80 characters end at
  // row 1, column 0, and a line end behind them moves on to row 2. On row 24 both a wrap and a
  // line end leave the row at 24 and set the column to 0.
  const std::vector<CursorCase> cases = {
      {"plain text", 0, "abc", false, 0, 3},
      {"line end", 0, "abc\n", false, 1, 0},
      {"two line ends", 3, "\n\n", false, 5, 0},
      {"79 characters stay on the row", 0, line79, false, 0, 79},
      {"79 characters and a line end", 0, line79 + "\n", false, 1, 0},
      {"last column wraps at once", 0, line80, false, 1, 0},
      {"a full row and a line end take two rows", 0, line80 + "\n", false, 2, 0},
      {"wrap then more text", 0, line80 + "ab", false, 1, 2},
      {"line end on the last row scrolls", 24, "\n", false, 24, 0},
      {"many line ends stop at the last row", 20, std::string(10, '\n'), false, 24, 0},
      {"wrap on the last row scrolls", 24, line80, false, 24, 0},
      {"text on the last row", 24, "abc", false, 24, 3},
      {"bytes count as columns without UTF-8", 0, forty, false, 1, 0},
      {"a UTF-8 character is one column", 0, forty, true, 0, 40},
      {"80 UTF-8 characters wrap", 0, eighty, true, 1, 0},
      {"code page 850 bytes are one column each", 0, "\x94\x81", false, 0, 2},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole capture;
    capture.console.row = c.startRow;
    capture.console.utf8Columns = c.utf8Columns;
    consoleWrite(capture.console, c.bytes);
    EXPECT_EQ(capture.console.row, c.row);
    EXPECT_EQ(capture.console.column, c.column);
    EXPECT_EQ(capture.text(), c.bytes);
  }
}

TEST(ConsoleCursor, ClearScreenWritesTheSequenceAndGoesToTheTop) {
  CapturedConsole capture;
  // Thirty line ends would lead to row 30; the row stops at 24, the last of the 25.
  consoleWrite(capture.console, std::string(30, '\n') + "abc");
  EXPECT_EQ(capture.console.row, 24);
  consoleClearScreen(capture.console);
  EXPECT_EQ(capture.console.row, 0);
  EXPECT_EQ(capture.console.column, 0);
  consoleWrite(capture.console, "x\n");
  EXPECT_EQ(capture.console.row, 1);
  EXPECT_EQ(capture.text(), std::string(30, '\n') + "abc\x1b[2Jx\n");
}

// A terminal clears on "\x1b[2J" but keeps its cursor where it was; only
// there the clear homes the cursor too, so the screen matches the row count.
TEST(ConsoleCursor, ClearScreenHomesTheCursorOnlyOnATerminal) {
  struct ClearCase {
    const char* name;
    bool terminal;
    std::string bytes;
  };
  const std::vector<ClearCase> cases = {
      {"pipe or file", false, "abc\n\x1b[2Jx"},
      {"terminal", true, "abc\n\x1b[2J\x1b[Hx"},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole capture;
    // Set before anything is written, because the clear chooses its sequence by this flag. The
    // tracked position goes to 0, 0 either way; only the bytes sent differ.
    capture.console.terminal = c.terminal;
    consoleWrite(capture.console, "abc\n");
    consoleClearScreen(capture.console);
    EXPECT_EQ(capture.console.row, 0);
    EXPECT_EQ(capture.console.column, 0);
    consoleWrite(capture.console, "x");
    EXPECT_EQ(capture.console.column, 1);
    EXPECT_EQ(capture.text(), c.bytes);
  }
}

TEST(ConsoleCursor, FollowsTheScreenSize) {
  CapturedConsole capture;
  capture.console.rows = 3;
  capture.console.columns = 10;
  consoleWrite(capture.console, std::string(10, 'y'));
  EXPECT_EQ(capture.console.row, 1);
  // From row 1, three line ends would reach row 4, but with 3 rows the last one is row 2.
  consoleWrite(capture.console, "\n\n\n");
  EXPECT_EQ(capture.console.row, 2);
}

TEST(ConsoleCursor, PrintfFormatsAndTracks) {
  CapturedConsole capture;
  consolePrintf(capture.console, "%s %i\n", "/zl", 3);
  consolePrintf(capture.console, "temp = %i  %s\n", 0, "");
  // A long argument has to come out whole and be counted whole, however the formatted text is
  // buffered on the way.
  const std::string longName(700, 'n');
  consolePrintf(capture.console, "%s\n", longName.c_str());
  EXPECT_EQ(capture.text(), "/zl 3\ntemp = 0  \n" + longName + "\n");
  // 700 characters fill 8 rows and 60 columns of a ninth; then the line end.
  EXPECT_EQ(capture.console.row, 2 + 8 + 1);
}
