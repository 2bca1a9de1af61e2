// The result kinds and the output phase: every requested combination written
// in execution order, each family preparing its list just before its first
// requested result.
// Takes the result requests, what every result shares and the class lists;
// gives the result files.
#ifndef OUTPUT_RESULT_KINDS_HPP
#define OUTPUT_RESULT_KINDS_HPP

#include <cstdint>

#include "cmdline/result_requests.hpp"
#include "cmdline/settings.hpp"
#include "compare/classification.hpp"
#include "output/result_writer.hpp"
#include "output/work_list.hpp"
#include "platform/workers.hpp"

struct ProgressMeter;
struct Report;

// The lists the results of an in-memory run are written from.
struct ResultLists {
  ClassLists& classes;  // released as soon as no later result reads them
  WorkList& work;       // refilled by each family before its first result
  std::uint64_t highestNumber = 0;  // the larger record count of the two files
};

// What one output phase reads and where it reports.
struct ResultOutput {
  Report& report;
  const ResultRequests& requests;
  const ResultBasis& basis;
  ResultLists& lists;
  WorkerPool& workers;
};

// Each writes the result of one of the output's requests.
// z, w, g: one class list, or the work list (file or alphabetic order).
void writeSingleClassResult(const ResultOutput& out, const ResultRequest& request);
// t, b: the work list as total or both list, in file or alphabetic order.
void writeCombinedResult(const ResultOutput& out, const ResultRequest& request);
// nt, nb: the class lists merged by line number.
void writeMergedResult(const ResultOutput& out, const ResultRequest& request);
// a1, a2: the work list as listing list.
void writeListing(const ResultOutput& out, const ResultRequest& request);
// n1, n2: the same list merged with the deleted or new list by line number.
void writeNumberedListing(const ResultOutput& out, const ResultRequest& request);

// A result that could not get the memory it needed is reported like one
// that could not be created, and the next one is written.
void reportResultWithoutMemory(Report& report, const char* name);

// The output phase. Takes the result requests, what every result shares and
// the lists; writes every requested result in execution order, each one
// counted on `progress` (none when nullptr).
void writeResults(Report& report, const ResultRequests& requests, const ResultBasis& basis,
                  ResultLists& lists, WorkerPool& workers, ProgressMeter* progress = nullptr);

#endif  // OUTPUT_RESULT_KINDS_HPP
