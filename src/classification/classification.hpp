// Classification: every record of the two files is new (only in the new
// file), deleted (only in the reference file) or same (in both), matched by
// content, occurrence by occurrence in file order.
// Takes the two line tables; gives the class lists.
#ifndef CLASSIFICATION_CLASSIFICATION_HPP
#define CLASSIFICATION_CLASSIFICATION_HPP

#include <cstdint>

#include "classification/class_lists.hpp"
#include "input/line_hash.hpp"
#include "input/line_table.hpp"
#include "platform/random_seed.hpp"
#include "platform/workers.hpp"
#include "report/failure.hpp"

// Below this many records of both files together (or of both sides of a
// partition) the classification runs on one thread: starting the workers
// costs more than they save.
inline constexpr std::uint64_t kRecordsForWorkers = 200000;

// Below this many reference records, the classification on one worker pairs
// in one table of the reference texts, which then fits the cache; from it
// on, in parts (classification/partitioned_pairing.hpp), as on several.
inline constexpr std::uint64_t kOneTableBelow = 131072;

// Fills the three lists, each ascending by number, and marks the records.
// Requires both tables in file order (as built); a table reads its records
// through recordAt, so that one whose records lie in order needs no pointer
// array. The k-th occurrence of a
// text in the reference file is paired with its k-th occurrence in the new
// file. Works in linear time through a hash of texts keyed by `hashSeed`, on
// up to `workers` threads; the lists and marks are the same for every seed,
// only the time may differ, so a run takes a random seed that input cannot
// be made against.
// Takes `spare` over.
ClassifyOutcome classify(const LineTable& reference, const LineTable& newTable, ClassLists& lists,
                         Workers workers = 1, std::uint64_t hashSeed = 0, SpareMemory spare = {});

// The classification phase. Takes both line tables and the workers; gives
// the class lists in `lists`. The tables' pointer arrays are released (before
// the classification when the records lie in order); their records and counts
// stay. Gives the failure of a list that cannot be had. The texts are hashed
// under the keys of `hashSeed`; a table whose cut made its hashes under the
// same keys is not hashed again.
[[nodiscard]] Failure classifyLines(LineTable& reference, LineTable& newTable, WorkerPool& pool,
                                    ClassLists& lists, std::uint64_t hashSeed = randomSeed());

#endif  // CLASSIFICATION_CLASSIFICATION_HPP
