/*
 * Collects eight seeds in a set, where a repeated one would lower the size.
 */
#include "platform/random_seed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

TEST(RandomSeed, EveryCallGivesAnotherSeed) {
  std::set<std::uint64_t> seeds;
  for (int k = 0; k < 8; ++k) seeds.insert(randomSeed());
  EXPECT_EQ(seeds.size(), 8u);
}

}  // namespace
