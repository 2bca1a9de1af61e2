// The block removal of the text filters over a whole text at once, as the
// tests and fuzz targets take it: one piece that is the last.
#ifndef TESTS_SUPPORT_BLOCK_FILTER_HPP
#define TESTS_SUPPORT_BLOCK_FILTER_HPP

#include <cstdint>
#include <string_view>

#include "input/text_filters.hpp"

// Removes every block from a begin key to the next end key; an unclosed block
// runs to the end of the text. The search for the next block starts right
// after the removed one. Writes a zero byte behind what remains and returns
// its byte count; without both keys the text stays as it is.
inline std::uint64_t dropBlocks(char* text, std::uint64_t count, std::string_view begin,
                                std::string_view end) {
  if (begin.empty() || end.empty()) return count;
  bool open = false;
  const PieceStep step = dropBlocksInPiece(text, count, begin, end, open, true);
  text[step.kept] = '\0';
  return step.kept;
}

#endif  // TESTS_SUPPORT_BLOCK_FILTER_HPP
