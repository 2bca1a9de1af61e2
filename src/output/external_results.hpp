// The output phase of an external run: every planned result written from
// the partitions' class sequences, merged by number or alphabetically, with
// the bytes the in-memory lists give.
// Takes the result plan, what every result shares and the partitions'
// class sequences; gives the result files.
#ifndef OUTPUT_EXTERNAL_RESULTS_HPP
#define OUTPUT_EXTERNAL_RESULTS_HPP

#include "cmdline/settings.hpp"
#include "compare/external_classification.hpp"
#include "compare/result_plan.hpp"
#include "output/result_writer.hpp"

struct ProgressMeter;
struct Report;

// Takes the result plan, what every result shares and the partitions'
// class sequences; writes every planned result in execution order, each one
// counted on `progress` (none when nullptr).
void writeExternalResults(Report& report, const ResultPlan& plan, const ResultBasis& basis,
                          const ExternalClasses& classes, ProgressMeter* progress);

#endif  // OUTPUT_EXTERNAL_RESULTS_HPP
