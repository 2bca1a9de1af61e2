// The merge of a run larger than memory: every planned result written from
// the partitions' class sequences, merged by number or alphabetically, with
// the bytes the in-memory lists give.
// Takes the result plan, what every result shares and the partitions'
// class sequences; gives the result files.
#ifndef EXTERNAL_EXTERNAL_MERGE_HPP
#define EXTERNAL_EXTERNAL_MERGE_HPP

#include "compare/result_plan.hpp"
#include "external/partition_classification.hpp"
#include "output/result_writer.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

struct ProgressMeter;
struct Console;

// Takes the result plan, what every result shares and the partitions'
// class sequences; writes every planned result in execution order (a long
// merge cut into ranges on the `workers`), each one
// counted on `progress` (none when nullptr). A result that cannot be
// written is handed to `failures` and the next one is written.
[[nodiscard]] Failure writeExternalResults(Console& console, const FailureSink& failures,
                                           const ResultPlan& plan, const ResultBasis& basis,
                                           const ExternalClasses& classes, Workers workers,
                                           ProgressMeter* progress);

#endif  // EXTERNAL_EXTERNAL_MERGE_HPP
