// What a terminal of a given width shows after it got some bytes: its rows
// from the first one written (nothing scrolls away), each without the blanks
// at its end, and no empty rows after the last one written.
#ifndef TESTS_SUPPORT_TERMINAL_SCREEN_HPP
#define TESTS_SUPPORT_TERMINAL_SCREEN_HPP

#include <string>
#include <string_view>
#include <vector>

// The terminal works like the usual ones: a character in the last column
// leaves the cursor there until the next character, which goes to the start
// of the next row; "\r" goes to the start of the row; "\n" to the start of
// the next row (as with the line discipline's CR before LF); "ESC [ K" erases
// from the cursor to the end of the row. Other escape sequences are passed
// over. A UTF-8 character takes one column.
std::vector<std::string> terminalScreen(std::string_view bytes, int columns);

// The rows one to a line, for a failure's message.
std::string showScreen(const std::vector<std::string>& rows);

#endif  // TESTS_SUPPORT_TERMINAL_SCREEN_HPP
