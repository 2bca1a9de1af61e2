// Long results formatted on several threads, for both modes: the entries
// are cut into stretches that are formatted independently, and written in
// their order.
#ifndef OUTPUT_STRETCH_ROUNDS_HPP
#define OUTPUT_STRETCH_ROUNDS_HPP

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/text_file.hpp"
#include "platform/workers.hpp"

// Each round of a few stretches is formatted into texts in memory of their
// own. While the workers format a round, one of them writes the texts of
// the round before in order, so that writing and formatting overlap; two
// sets of texts take turns. A stretch whose text
// could not get the memory it needed is formatted straight into the file in
// its turn, as on one thread. `format(text, s)` formats stretch s; it must
// not throw but std::bad_alloc.
template <typename FormatStretch>
void formatInStretches(TextFile& file, std::uint64_t stretchCount, Workers workers,
                       const FormatStretch& format) {
  const std::uint64_t perRound = workers;
  std::vector<std::string> memoryTexts;
  std::vector<TextFile> texts;
  std::vector<std::uint8_t> formatted;
  try {
    memoryTexts.resize(2 * perRound);
    texts = std::vector<TextFile>(2 * perRound);
    formatted.resize(2 * perRound);
    for (std::uint64_t i = 0; i < 2 * perRound; ++i) openMemoryText(texts[i], memoryTexts[i]);
  } catch (const std::bad_alloc&) {
    for (std::uint64_t s = 0; s < stretchCount; ++s) format(file, s);
    return;
  }
  // Writes the round of stretches from `first` on, kept in text set `set`;
  // a stretch written into a real file allocates nothing and cannot throw.
  auto writeRound = [&](std::uint64_t first, std::uint64_t set) {
    const std::uint64_t inRound = std::min(perRound, stretchCount - first);
    for (std::uint64_t i = 0; i < inRound; ++i) {
      const std::uint64_t slot = set * perRound + i;
      if (formatted[slot] != 0) {
        writeMemoryText(file, texts[slot]);
      } else {
        format(file, first + i);
      }
    }
  };
  std::uint64_t first = 0;
  std::uint64_t set = 0;
  for (; first < stretchCount; first += perRound, set = 1 - set) {
    const std::uint64_t inRound = std::min(perRound, stretchCount - first);
    // With a round before, part 0 writes it; the other parts format this one.
    const std::uint64_t writing = first > 0 ? 1 : 0;
    runParts(workers, inRound + writing, [&](std::uint64_t part) {
      if (part < writing) {
        writeRound(first - perRound, 1 - set);
        return;
      }
      const std::uint64_t slot = set * perRound + part - writing;
      formatted[slot] = 0;
      try {
        clearMemoryText(texts[slot]);
        format(texts[slot], first + part - writing);
        formatted[slot] = 1;
      } catch (const std::bad_alloc&) {
        // formatted into the file when its round is written
      }
    });
  }
  if (stretchCount > 0) writeRound(first - perRound, 1 - set);
}

#endif  // OUTPUT_STRETCH_ROUNDS_HPP
