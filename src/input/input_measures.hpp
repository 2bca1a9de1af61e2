// The measures of the two inputs by which the run's mode is chosen: their
// sizes and, where the sizes alone leave the choice open, their line feeds,
// counted by reading each file into the buffer a run in memory keeps.
// Takes the settings (the inputs' names); gives sizes and counts as plain
// numbers.
#ifndef INPUT_INPUT_MEASURES_HPP
#define INPUT_INPUT_MEASURES_HPP

#include <cstdint>
#include <optional>

#include "input/file_loading.hpp"
#include "input/mapped_input.hpp"
#include "platform/memory_budget.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

struct InputMeasures {
  // Both inputs are named regular files of known, non-zero size; where they
  // are not, the inputs are read into memory as ever.
  bool known = false;
  std::uint64_t bytes = 0;  // of both files, where known
  // The size of each input that is a named regular file of known, non-zero
  // size (reference, new); 0 for one of unknown size (a pipe, a FIFO, a
  // device, a file of /proc) or one that is not there.
  std::uint64_t sizes[2] = {0, 0};
  std::uint64_t firstNumber = 1;  // of a text's first record (input/record_cut.hpp)
  // The line feeds of the reference file and of the new file, where they
  // were counted; a file that could not be read has none, and the new file
  // is not counted after a reference file that could not be.
  std::optional<std::uint64_t> lineFeeds[2];
};

// The sizes of both inputs, as the file system tells them; no file is read.
InputMeasures measureInputSizes(const Settings& settings);

// Counts the line feeds of both inputs into `measures`. Each file is read
// into the buffer the run keeps when it stays in memory (`readAheads`,
// reference then new file), the new file only beside the reference file's
// buffer; a file that cannot be read ahead is counted by a read of its own.
// A file that may be mapped is mapped instead (`mappedAheads`, where given)
// and counted through its mapping.
void countInputLineFeeds(const Settings& settings, const MemoryBudget& budget, Workers workers,
                         InputReadAhead (&readAheads)[2], InputMeasures& measures,
                         MappedAhead* mappedAheads = nullptr);

#endif  // INPUT_INPUT_MEASURES_HPP
