#include "input/loaded_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/mapped_input.hpp"
#include "input/text_filters.hpp"

Failure prepareInput(Console& console, const FailureSink& failures, const Settings& settings,
                     InputRole role, std::uint64_t heldBytes, const MemoryBudget& budget,
                     WorkerPool& workers, InputReadAhead* readAhead, LoadedInput& loaded,
                     OutgrownInput* outgrown, const HashKeys* hashKeys, MappedAhead* mappedAhead) {
  if (Failure names = checkNamesBeforeReading(settings, role)) return names;
  const char* const name = inputName(settings, role);
  const bool readAlready = readAhead != nullptr && readAhead->ready;
  if (readAlready && mappedAhead != nullptr) releaseMappedAhead(*mappedAhead);
  if (readAlready ||
      !mapInputText(settings, role, name, heldBytes, budget, workers, loaded, mappedAhead)) {
    Failure failure =
        loadInputFile(loaded, role, name, heldBytes, budget, workers, readAhead, outgrown);
    if (failure) return failure;
  }
  if (outgrown != nullptr && outgrown->happened) return {};
  InputText& text = loaded.text;
  applyTextFilters(settings.filters, text, role);
  skipHeader(settings.header, text);
  if (const std::optional<FileRequest>& headerFile = headerFileOf(settings, role)) {
    // A header file that cannot be written is reported, and the run goes on.
    const Failure header = writeHeaderFile(console, text, *headerFile);
    if (header) failures(header);
  }

  const Grouping& grouping = settings.grouping;
  const std::uint64_t body = text.byteCount - std::min(text.headerOffset, text.byteCount);
  text.zeroBytesInside = (text.mayHoldZeroBytes &&
                          std::memchr(text.bytes + text.headerOffset, '\0', body) != nullptr) ||
                         groupingCutsInside(grouping);
  // The line feeds of a mapping taken over from the mode choice are known.
  const KnownLineFeeds* const known =
      mappedAhead != nullptr && mappedAhead->known.pieces > 0 ? &mappedAhead->known : nullptr;
  const GrowthFailure growth =
      buildLineTable(loaded.table, text.bytes, text.byteCount, text.headerOffset, grouping, workers,
                     kParallelCutBytes, lineFeedSearch(), hashKeys, known,
                     text.returnsBeforeLineFeeds && recordsAreLines(grouping));
  if (loaded.table.count > 0) text.headingLength = recordAt(loaded.table, 0)->length;
  // A table that cannot hold the whole file would make its missing lines
  // look deleted or new: the run ends before any result is written. A text
  // of more records than a table numbers (one read from a pipe: a regular
  // file's records are counted before) is told apart, reported alike.
  if (growth.tooManyRecords) return Failure(FailureKind::tooManyRecords, ENOMEM);
  if (growth.happened) return Failure(FailureKind::comparisonMemory, growth.error);
  return {};
}
