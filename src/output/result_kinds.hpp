// The result kinds and the output phase: every requested combination written
// in execution order, each family preparing its list just before its first
// requested result.
#ifndef OUTPUT_RESULT_KINDS_HPP
#define OUTPUT_RESULT_KINDS_HPP

#include "cmdline/result_requests.hpp"

struct RunState;

// z, w, g: one class list, or the work list (file or alphabetic order).
void writeSingleClassResult(RunState& run, int executionIndex);
// t, b: the work list as total or both list, in file or alphabetic order.
void writeCombinedResult(RunState& run, int executionIndex);
// nt, nb: the class lists merged by line number.
void writeMergedResult(RunState& run, int executionIndex);
// a1, a2: the work list as listing list.
void writeListing(RunState& run, int executionIndex);
// n1, n2: the same list merged with the deleted or new list by line number.
void writeNumberedListing(RunState& run, int executionIndex);

// A result that could not get the memory it needed is reported like one
// that could not be created, and the next one is written.
void reportResultWithoutMemory(RunState& run, int executionIndex);

// Writes every requested result.
void writeResults(RunState& run);

#endif  // OUTPUT_RESULT_KINDS_HPP
