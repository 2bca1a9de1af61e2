#include "platform/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

void expectEveryPartOnce(Workers workers, std::uint64_t parts, const char* what) {
  std::vector<std::atomic<int>> calls(parts);
  runParts(workers, parts, [&](std::uint64_t i) { calls[i].fetch_add(1); });
  for (std::uint64_t i = 0; i < parts; ++i) {
    EXPECT_EQ(calls[i].load(), 1) << what << ", " << workers.count << " workers, part " << i
                                  << " of " << parts;
  }
}

}  // namespace

TEST(Workers, EveryPartRunsOnceWhateverTheNumberOfWorkers) {
  for (unsigned workers : {0u, 1u, 3u, 8u, 40u}) {
    for (std::uint64_t parts : {0u, 1u, 2u, 7u, 100u}) {
      expectEveryPartOnce(workers, parts, "threads of their own");
    }
  }
}

TEST(Workers, APoolServesStepAfterStepAndStopsWhenItGoes) {
  // The same threads take the parts of one step after another, steps with
  // fewer parts than threads among them.
  for (unsigned count : {1u, 3u, 8u}) {
    WorkerPool pool;
    pool.count = count;
    for (int step = 0; step < 50; ++step) {
      expectEveryPartOnce(pool, static_cast<std::uint64_t>(step % 7) * 5, "pool");
    }
    EXPECT_EQ(pool.threads.size(), count - 1);
  }
  WorkerPool unused;  // a pool that never ran a step has no threads to stop
  unused.count = 4;
}

TEST(Workers, AtLeastOneAndAtMostTheLimit) {
  const unsigned workers = availableWorkers();
  EXPECT_GE(workers, 1u);
  EXPECT_LE(workers, kMaxWorkers);
}
