// The output phase of an external run: every requested result written from
// the partitions' class runs, merged by number or alphabetically, with the
// bytes the in-memory lists give.
#ifndef OUTPUT_EXTERNAL_RESULTS_HPP
#define OUTPUT_EXTERNAL_RESULTS_HPP

#include "compare/external_classification.hpp"

struct RunState;

void writeExternalResults(RunState& run, const ExternalClasses& classes);

#endif  // OUTPUT_EXTERNAL_RESULTS_HPP
