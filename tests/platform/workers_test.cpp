#include "platform/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(Workers, EveryPartRunsOnceWhateverTheNumberOfWorkers) {
  for (unsigned workers : {0u, 1u, 3u, 8u, 40u}) {
    for (std::uint64_t parts : {0u, 1u, 2u, 7u, 100u}) {
      std::vector<std::atomic<int>> calls(parts);
      runParts(workers, parts, [&](std::uint64_t i) { calls[i].fetch_add(1); });
      for (std::uint64_t i = 0; i < parts; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << workers << " workers, part " << i << " of " << parts;
      }
    }
  }
}

TEST(Workers, AtLeastOneAndAtMostTheLimit) {
  const unsigned workers = availableWorkers();
  EXPECT_GE(workers, 1u);
  EXPECT_LE(workers, kMaxWorkers);
}
