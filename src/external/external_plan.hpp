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

// A loaded partition's bookkeeping per record: the record, its pointers in
// the table and a class list, and a share of the hash slots.
inline constexpr std::uint64_t kPartitionRecordBytes = sizeof(LineRecord) + 3 * sizeof(LineRecord*);

// The spare buffers that take turns with the partitions' own while the
// background writer writes full ones.
inline constexpr std::uint64_t kSpareBuffers = 4;

// How an external run is cut, from the input sizes and the memory budget.
struct ExternalPlan {
  std::uint64_t partitions = 1;
  std::uint64_t inputPieceBytes = 0;  // pieces the inputs are read in
  std::uint64_t bufferBytes = 0;      // a partition's buffer, a sequence writer's
  std::uint64_t readerBytes = 0;      // a sequence reader's window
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
// a file of /proc), which is then read into memory as ever. Where
// lineFeedsNeeded, a file without a count (it could not be read) counts as
// not fitting.
std::optional<ExternalPlan> planExternalRun(const InputMeasures& inputs, const ResultPlan& results,
                                            const MemoryBudget& memory);

#endif  // EXTERNAL_EXTERNAL_PLAN_HPP
