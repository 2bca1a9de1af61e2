#include "classification/classification.hpp"

#include <cerrno>
#include <new>

#include "classification/classification_steps.hpp"
#include "classification/one_table.hpp"
#include "classification/partitioned_pairing.hpp"
#include "platform/memory.hpp"
#include "platform/random_seed.hpp"

ClassifyOutcome classify(const LineTable& reference, const LineTable& newTable, ClassLists& lists,
                         Workers workers, std::uint64_t hashSeed, SpareMemory spare) {
  const HashKeys keys = hashKeys(hashSeed);
  // Positions in the parts are 32 bits wide, as line numbers are. On one
  // worker, a reference file whose one table fits the cache is paired there.
  constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;
  if (reference.count < kIndexLimit && newTable.count < kIndexLimit &&
      (workers > 1 || reference.count >= kOneTableBelow)) {
    return classifyInParts(reference, newTable, lists, workers, keys, {}, spare);
  }
  releaseSpare(spare);
  try {
    return classifyInOneTable(reference, newTable, lists, keys);
  } catch (const std::bad_alloc&) {
    return classifyFailure(ENOMEM);
  }
}

Failure classifyLines(LineTable& reference, LineTable& newTable, WorkerPool& pool,
                      ClassLists& lists, std::uint64_t hashSeed) {
  const Workers workers =
      reference.count + newTable.count >= kRecordsForWorkers ? Workers(pool) : Workers(1);
  // Records that lie in file order need no pointer array: the
  // classification takes it over before it takes memory of its own.
  // The hashes the cut made lie in the same block and go with it.
  const HashKeys keys = hashKeys(hashSeed);
  SpareMemory spare;
  LineTable* tables[2] = {&reference, &newTable};
  for (int f = 0; f < 2; ++f) {
    LineTable& table = *tables[f];
    const bool hashed = table.hashes != nullptr &&
                        static_cast<void*>(table.hashes) == static_cast<void*>(table.records) &&
                        sameHashKeys(table.hashKeys, keys);
    table.hashes = nullptr;
    if (table.inOrder == nullptr) continue;
    spare.blocks[f] = SpareBlock{table.records, tableArrayBytes(table), hashed};
    table.records = nullptr;
  }
  // A seed of its own for every run (the caller's): no input can be made
  // whose lines crowd into a few slots of the hash tables.
  const ClassifyOutcome outcome = classify(reference, newTable, lists, workers, hashSeed, spare);
  if (!outcome.ok) return Failure(FailureKind::comparisonMemory, outcome.error);
  releaseTableArray(reference);
  releaseTableArray(newTable);
  return {};
}
