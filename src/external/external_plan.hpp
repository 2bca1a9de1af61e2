// The plan of a run larger than memory: whether the run needs more memory
// than its budget, and then how it is cut (partitions, pieces, buffers,
// windows, the partitions kept in memory), a function of the inputs' sizes
// and line-feed counts, the result plan and the budget alone.
// Takes the input measures, the result plan and the budget; gives the plan.
#ifndef EXTERNAL_EXTERNAL_PLAN_HPP
#define EXTERNAL_EXTERNAL_PLAN_HPP

#include <cstdint>
#include <optional>

#include "compare/result_plan.hpp"
#include "input/input_measures.hpp"
#include "input/line_table.hpp"
#include "platform/memory_budget.hpp"

// A loaded partition's bookkeeping per record: the record, its number in
// the file, its pointer in a class list, and a share of the hash slots.
inline constexpr std::uint64_t kPartitionRecordBytes =
    sizeof(LineRecord) + sizeof(std::uint64_t) + 2 * sizeof(LineRecord*);

// The spare buffers that take turns with the partitions' own while the
// background writer writes full ones.
inline constexpr std::uint64_t kSpareBuffers = 4;

// How an external run is cut, from the input sizes and the memory budget.
struct ExternalPlan {
  std::uint64_t partitions = 1;
  std::uint64_t inputPieceBytes = 0;  // pieces the inputs are read in
  std::uint64_t bufferBytes = 0;      // a partition's buffer, a sequence writer's
  std::uint64_t readerBytes = 0;      // a sequence reader's window
  // The ring the new file, a stream not read yet, is read ahead into while
  // the reference file is spread (0: none).
  std::uint64_t aheadBytes = 0;
  // The partitions [0, residentPartitions) are kept in memory rather than
  // spilled, as long as their buffers take no more than `residentBytes`;
  // beyond that, one after another is spilled after all.
  std::uint64_t residentPartitions = 0;
  std::uint64_t residentBytes = 0;
  std::uint64_t inputBytes = 0;   // of both files
  std::uint64_t budgetBytes = 0;  // what the run may take
  // What one partition's records may take when it is classified: what the
  // machine allows, whatever TARVEX_MEMORY asked for.
  std::uint64_t machineBytes = 0;
  // The most one record may take (a line, a grouped record), and with it
  // the text any step of the front end holds for it: the share of the
  // budget a partition is planned for.
  std::uint64_t recordBytes = 0;
  // What a partition's records and their bookkeeping may take when it is
  // classified: a larger one (the plan could not know an input's size) is
  // classified in parts of at most this size.
  std::uint64_t partitionBytes = 1;
  // The lists some planned result reads in number order, and in
  // alphabetic order, by EntryClass; the others are not written back.
  bool byNumber[3] = {false, false, false};
  bool alphabetic[3] = {false, false, false};
};

// Whether the inputs' sizes alone leave the choice open, so that the plan
// needs their line feeds: the texts fit the budget, but not if every line
// were of one byte.
bool lineFeedsNeeded(const InputMeasures& inputs, const MemoryBudget& memory);

// The plan when the run needs more memory than its budget; nothing when it
// fits, or when an input is no regular file of known size (a pipe, a device,
// a file of /proc), which is then read into memory until it outgrows it
// (planOutgrownRun). Where
// lineFeedsNeeded, a file without a count (it could not be read) counts as
// not fitting.
std::optional<ExternalPlan> planExternalRun(const InputMeasures& inputs, const ResultPlan& results,
                                            const MemoryBudget& memory);

// What an input that outgrew the budget brought before it went to the
// external mode: the bytes read into memory and the line feeds among them
// (both 0 for a file too large for the memory left, of which nothing was
// read).
struct OutgrownStart {
  std::uint64_t readBytes = 0;
  std::uint64_t readLineFeeds = 0;
  // The new file is a stream not read yet, to be read ahead while the
  // reference file is spread: the plan sets a ring aside for it.
  bool newAhead = false;
};

// The plan of a run that goes to the external mode because an input did not
// fit into memory beside the other one (an input of unknown size that
// outgrew the budget, or a file too large for the memory left): an input of
// known size counts with its size; one of unknown size, the one that
// outgrew or one not read yet beside it, with twice what the outgrown one
// brought (`outgrown`), or the size of a file beside it where that is more,
// and at most what the disk of the spill files has free (`freeSpillBytes`).
// Its records are as long as the lines it brought. The partitions kept in
// memory are chosen for what the inputs are known to hold (the sizes and
// the bytes read, one not read yet alike), and one that outgrows its room
// is spilled after all; a partition that comes out larger than planned is
// classified in parts (`partitionBytes`).
ExternalPlan planOutgrownRun(const InputMeasures& inputs, const OutgrownStart& outgrown,
                             std::uint64_t freeSpillBytes, const ResultPlan& results,
                             const MemoryBudget& memory);

#endif  // EXTERNAL_EXTERNAL_PLAN_HPP
