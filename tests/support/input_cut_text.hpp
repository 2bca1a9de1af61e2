// A text cut into line records the way a loaded input file is, for the unit
// tests of the line table, the orderings and the classification.
#ifndef TESTS_SUPPORT_INPUT_CUT_TEXT_HPP
#define TESTS_SUPPORT_INPUT_CUT_TEXT_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classification/classification.hpp"
#include "input/line_table.hpp"

// The workers of a cut, the text size from which it is made in pieces, the
// line feed search (nullptr: the one chosen for this processor), the keys
// the cut hashes the records under (nullptr: none) and whether a carriage
// return before a line feed is left out of its record (a mapped text).
struct CutWorkers {
  unsigned workers = 1;
  std::uint64_t parallelFrom = kParallelCutBytes;
  const LineFeedSearch* search = nullptr;
  const HashKeys* keys = nullptr;
  bool returnsBeforeLineFeeds = false;
};

struct CutText {
  std::unique_ptr<char[]> bytes;  // the text, zero bytes behind it
  std::uint64_t size = 0;         // bytes of the text as given
  LineTable table;
  GrowthFailure growth;

  // Cuts the first `byteCount` bytes (all of them when not given) from
  // `headerOffset` on; the table starts with the capacity `readShortfall` asks for.
  explicit CutText(const std::string& text, std::uint64_t headerOffset = 0,
                   const Grouping& grouping = {}, std::uint64_t readShortfall = 1,
                   std::optional<std::uint64_t> byteCount = std::nullopt,
                   const CutWorkers& workers = {});
  CutText(const CutText&) = delete;
  CutText& operator=(const CutText&) = delete;
  ~CutText();

  // The `length` bytes of record k of the table, as it stands.
  std::string recordText(std::uint64_t k) const;
};

// The lines, each ended by a line feed.
std::string joinLines(const std::vector<std::string>& lines);

#endif  // TESTS_SUPPORT_INPUT_CUT_TEXT_HPP
