// Text filters: in-place rewrites of a loaded text before headers are skipped
// and lines are cut. Each takes the text and its byte count, works in one
// forward pass, never grows the text, writes a zero byte behind what remains
// and returns the new byte count.
// As a phase: takes the filter settings and a loaded text; gives the text
// filtered in place.
#ifndef INPUT_TEXT_FILTERS_HPP
#define INPUT_TEXT_FILTERS_HPP

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/settings.hpp"

// Removes every block from a begin key to the next end key; an unclosed block
// runs to the end of the text. The search for the next block starts right
// after the removed one. Done over one piece of a text whose pieces come one
// after the other: `open` tells whether a block begun in an earlier piece is still open
// and is updated; unless the piece is the `last`, the bytes at its end that
// may start a key stay unused. The kept bytes move to the front of the piece
// (no zero byte is written behind them); `used` bytes of it are done with.
struct PieceStep {
  std::uint64_t kept = 0;
  std::uint64_t used = 0;
};
PieceStep dropBlocksInPiece(char* text, std::uint64_t count, std::string_view begin,
                            std::string_view end, bool& open, bool last);

// Removes every line but the first whose first byte above 0x20 starts the key.
std::uint64_t dropKeyLines(char* text, std::uint64_t count, std::string_view key);

// Cuts every line at the first occurrence of the key; the line feed stays.
std::uint64_t cutAtKey(char* text, std::uint64_t count, std::string_view key);

// Turns every run of two or more line feeds into one.
std::uint64_t dropEmptyLines(char* text, std::uint64_t count);

// Turns every tab into a blank.
std::uint64_t tabsToBlanks(char* text, std::uint64_t count);

// Turns every run of two or more blanks into one.
std::uint64_t squeezeBlanks(char* text, std::uint64_t count);

struct InputText;
enum class InputRole;

enum class TextFilter { blocks, keyLines, lineTails, emptyLines, tabs, blanks };

// The filters in the order of the file's role: reference file: blocks, key
// lines, line tails, empty lines, tabs, blanks; new file: empty lines, tabs,
// blanks, blocks, key lines, line tails.
std::array<TextFilter, 6> filterOrder(InputRole role);

// One filter over a text that may come in pieces, with what it must know of
// the pieces before.
struct FilterStep {
  TextFilter kind = TextFilter::tabs;
  std::string_view key;
  std::string_view endKey;  // of a block
  bool keyHoldsLineFeed = false;
  bool blockOpen = false;         // a begin key was found, its end key not yet
  bool firstLineDone = false;     // the text's first line, which always stays, has passed
  bool previousLineFeed = false;  // the last byte the step got was a line feed
  bool previousBlank = false;     // ... a blank
};

// The filters the settings ask for, in the order of the file's role. A
// filter that leaves every text as it is (a key filter with an empty key)
// takes no step.
struct FilterSteps {
  std::array<FilterStep, 6> steps;
  int count = 0;
};
FilterSteps filterSteps(const TextFilterSettings& filters, InputRole role);

// Runs one filter over a piece of the text, its pieces one after the other
// (`last`: no more text follows; a whole text is one last piece). The kept
// bytes move to the front of the piece; the `used` bytes are done with, the
// rest must come again at the front of the next piece. Unless it is the
// first, a piece must have a writable byte in front of it, and every piece
// one behind it; both are given back as they were, and no zero byte is
// left behind the kept bytes.
PieceStep filterPiece(FilterStep& step, char* text, std::uint64_t count, bool last);

// Takes the filter settings and a loaded text of the given role; applies the
// filters asked for, in the order of the role, in place (byteCount shrinks),
// as one last piece each.
void applyTextFilters(const TextFilterSettings& filters, InputText& text, InputRole role);

#endif  // INPUT_TEXT_FILTERS_HPP
