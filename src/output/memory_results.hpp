// The output phase of a run in memory: every planned result written in
// execution order from the class lists, each family of results reading the
// work list it fills (and sorts) before its first result.
// Takes the result plan, what every result shares and the class lists;
// gives the result files.
#ifndef OUTPUT_MEMORY_RESULTS_HPP
#define OUTPUT_MEMORY_RESULTS_HPP

#include <cstdint>

#include "classification/classification.hpp"
#include "compare/result_plan.hpp"
#include "output/result_writer.hpp"
#include "output/work_list.hpp"
#include "platform/workers.hpp"

struct ProgressMeter;
struct Console;

// The lists the results of an in-memory run are written from.
struct ResultLists {
  ClassLists& classes;              // each released as soon as no later result reads it
  WorkList& work;                   // refilled by each family before its first result
  std::uint64_t highestNumber = 0;  // the highest number of a record of either file
};

// The output phase. Takes the result plan, what every result shares and the
// lists; writes every planned result: those in file and alphabetic order
// from their family's work list, those in number order from the class
// lists, one list walked or several interleaved by number. Each result is
// counted on `progress` (none when nullptr). A result that cannot be
// written is handed to `failures` and the next one is written; gives the
// failure that ends the run (a work list that cannot be made).
[[nodiscard]] Failure writeResults(Console& console, const FailureSink& failures,
                                   const ResultPlan& plan, const ResultBasis& basis,
                                   ResultLists& lists, WorkerPool& workers,
                                   ProgressMeter* progress = nullptr);

#endif  // OUTPUT_MEMORY_RESULTS_HPP
