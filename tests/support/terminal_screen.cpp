#include "support/terminal_screen.hpp"

#include <cstddef>

namespace {

struct Screen {
  int columns;
  std::vector<std::vector<std::string>> cells;  // a row's characters, one cell each
  std::size_t row = 0;
  int column = 0;
  bool wrapPending = false;  // a character stands in the last column

  std::vector<std::string>& current() {
    if (cells.size() <= row) cells.resize(row + 1);
    std::vector<std::string>& cellsOfRow = cells[row];
    if (cellsOfRow.size() < static_cast<std::size_t>(columns)) {
      cellsOfRow.resize(static_cast<std::size_t>(columns), " ");
    }
    return cellsOfRow;
  }

  void put(std::string character) {
    if (wrapPending) {
      ++row;
      column = 0;
      wrapPending = false;
    }
    current()[static_cast<std::size_t>(column)] = std::move(character);
    if (column == columns - 1) {
      wrapPending = true;
    } else {
      ++column;
    }
  }

  void eraseToEnd() {
    std::vector<std::string>& cellsOfRow = current();
    for (int k = column; k < columns; ++k) cellsOfRow[static_cast<std::size_t>(k)] = " ";
    wrapPending = false;
  }
};

}  // namespace

std::vector<std::string> terminalScreen(std::string_view bytes, int columns) {
  Screen screen{columns, {}};
  std::size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\r') {
      screen.column = 0;
      screen.wrapPending = false;
      ++at;
    } else if (byte == '\n') {
      ++screen.row;
      screen.column = 0;
      screen.wrapPending = false;
      ++at;
    } else if (byte == 0x1b && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      if (end < bytes.size() && bytes[end] == 'K' && end == at + 2) screen.eraseToEnd();
      at = end + 1;
    } else if (byte < 0x20 || byte == 0x7f) {
      ++at;
    } else {
      std::size_t length = 1;
      while (byte >= 0xc0 && at + length < bytes.size() &&
             (static_cast<unsigned char>(bytes[at + length]) & 0xc0) == 0x80) {
        ++length;
      }
      screen.put(std::string(bytes.substr(at, length)));
      at += length;
    }
  }
  std::vector<std::string> rows;
  for (const std::vector<std::string>& cellsOfRow : screen.cells) {
    std::string text;
    for (const std::string& cell : cellsOfRow) text += cell;
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string showScreen(const std::vector<std::string>& rows) {
  std::string shown;
  for (const std::string& row : rows) shown += "|" + row + "|\n";
  return shown;
}
