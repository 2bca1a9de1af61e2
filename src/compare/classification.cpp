#include "compare/classification.hpp"

#include <cerrno>
#include <new>

#include "compare/classification_steps.hpp"
#include "compare/one_thread_classification.hpp"
#include "compare/parallel_classification.hpp"
#include "platform/memory.hpp"
#include "platform/random_seed.hpp"

ClassifyOutcome classify(const LineTable& reference, const LineTable& newTable, ClassLists& lists,
                         Workers workers, std::uint64_t hashSeed, SpareMemory spare) {
  // Slot positions and counts of the parallel form are 32 bits wide, as
  // line numbers are.
  constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;
  if (workers > 1 && reference.count < kIndexLimit && newTable.count < kIndexLimit) {
    // Without memory for its bookkeeping the parallel form leaves the work
    // to the one-thread form, which sets every mark anew; where two texts
    // share a hash, the one-table form, which compares texts, does it.
    const HashKeys keys = hashKeys(hashSeed);
    PartsEnd end = PartsEnd::gaveUp;
    try {
      const ClassifyOutcome outcome =
          classifyInParts(reference, newTable, lists, workers, keys, end, 64, &spare);
      if (end == PartsEnd::done) {
        releaseSpare(spare);
        return outcome;
      }
    } catch (const std::bad_alloc&) {
      if (end == PartsEnd::done) {
        releaseSpare(spare);
        return classifyFailure(ENOMEM);
      }
    }
    if (end == PartsEnd::collision) {
      releaseSpare(spare);
      return classifyInOneTable(reference, newTable, lists, keys);
    }
  }
  return classifyOnOneThread(reference, newTable, lists, hashSeed, spare);
}

Failure classifyLines(LineTable& reference, LineTable& newTable, WorkerPool& pool,
                      ClassLists& lists) {
  const Workers workers =
      reference.count + newTable.count >= kRecordsForWorkers ? Workers(pool) : Workers(1);
  // Records that lie in file order need no pointer array: the
  // classification takes it over before it takes memory of its own.
  SpareMemory spare;
  LineTable* tables[2] = {&reference, &newTable};
  for (int f = 0; f < 2; ++f) {
    if (tables[f]->inOrder == nullptr) continue;
    spare.blocks[f] = SpareBlock{tables[f]->records, tableArrayBytes(*tables[f])};
    tables[f]->records = nullptr;
  }
  // A seed of its own for every run: no input can be made whose lines crowd
  // into a few slots of the hash tables.
  const ClassifyOutcome outcome =
      classify(reference, newTable, lists, workers, randomSeed(), spare);
  if (!outcome.ok) return Failure(FailureKind::comparisonMemory, outcome.error);
  releaseTableArray(reference);
  releaseTableArray(newTable);
  return {};
}
