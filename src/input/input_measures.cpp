/*
 * Measures the two inputs in two steps: one asks the file system for sizes alone, the other goes
 * through the bytes to count line feeds. The count tries up to three ways for each file, in order:
 * a read whose buffer is kept, a mapping, and a read that gives only the number. Both steps fill
 * one InputMeasures, with the reference file at index 0 and the new file at 1.
 */
#include "input/input_measures.hpp"

#include "input/mapped_input.hpp"
#include "input/record_cut.hpp"
#include "platform/file_system.hpp"
#include "platform/reading_file.hpp"

// A pipe beside a regular file of 500 bytes gives sizes {0, 500}, with `known` false and `bytes`
// 0.
InputMeasures measureInputSizes(const Settings& settings) {
  InputMeasures measures;
  if (settings.referenceName == nullptr || settings.newName == nullptr) return measures;
  const char* names[2] = {settings.referenceName, settings.newName};
  for (int file = 0; file < 2; ++file) {
    const FileFacts facts = queryFile(names[file]);
    if (facts.found && facts.regular && facts.size > 0) measures.sizes[file] = facts.size;
  }
  // Set ahead of the size check, so that inputs of unknown size get it too.
  measures.firstNumber = firstRecordNumber();
  if (measures.sizes[0] == 0 || measures.sizes[1] == 0) return measures;
  measures.bytes = measures.sizes[0] + measures.sizes[1];
  measures.known = true;
  return measures;
}

void countInputLineFeeds(const Settings& settings, const MemoryBudget& budget, Workers workers,
                         InputReadAhead (&readAheads)[2], InputMeasures& measures,
                         MappedAhead* mappedAheads) {
  const char* names[2] = {settings.referenceName, settings.newName};
  for (int file = 0; file < 2; ++file) {
    if (file == 1 && !measures.lineFeeds[0]) return;
    // A file that will be mapped is not read ahead into memory: its line
    // feeds are counted on their own.
    const InputRole role = file == 0 ? InputRole::reference : InputRole::newFile;
    // The new file is read ahead only beside a reference file that was; after one that was mapped
    // or merely counted, it goes on to the ways below.
    if ((file == 0 || readAheads[0].ready) && !inputMayBeMapped(settings, role)) {
      const std::uint64_t held = file == 0 ? 0 : readAheads[0].contents.capacity;
      readAheads[file] = readInputAhead(names[file], held, budget, workers);
      if (readAheads[file].ready) {
        measures.lineFeeds[file] = readAheads[file].lineFeeds;
        continue;
      }
    }
    if (mappedAheads != nullptr &&
        mapInputAhead(settings, role, names[file], workers, mappedAheads[file])) {
      // Taken before the release below, so that the count does not depend on the mapping.
      measures.lineFeeds[file] = mappedAheads[file].lineFeeds;
      // A file that is read after all holds no mapping meanwhile.
      if (mappedAheads[file].needsCopy) releaseMappedAhead(mappedAheads[file], true);
      continue;
    }
    // No count here for the reference file ends the loop at its next turn.
    measures.lineFeeds[file] = countLineFeeds(names[file], workers);
  }
}
