#include "external/external_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

MemoryBudget budgetOf(std::uint64_t input) {
  MemoryBudget budget;
  budget.input = input;
  budget.machine = 4 * input;
  return budget;
}

InputMeasures measures(std::uint64_t bytes, std::optional<std::uint64_t> referenceLines,
                       std::optional<std::uint64_t> newLines) {
  InputMeasures inputs;
  inputs.known = true;
  inputs.bytes = bytes;
  inputs.lineFeeds[0] = referenceLines;
  inputs.lineFeeds[1] = newLines;
  return inputs;
}

// The records a budget of 64 MiB has room for beside 10 MiB of texts and
// what any run takes (4 MiB).
constexpr std::uint64_t kRoomOf10In64 = (50 * kMiB) / kPartitionRecordBytes;

TEST(ExternalPlan, ChoosesTheModeFromSizesAndCounts) {
  struct Case {
    std::string name;
    InputMeasures inputs;
    bool needsLineFeeds;
    bool external;
  };
  const Case cases[] = {
      {"inputs of unknown size stay in memory", InputMeasures{}, false, false},
      {"small texts fit without a count", measures(100, std::nullopt, std::nullopt), false, false},
      {"texts beyond the budget go external uncounted",
       measures(100 * kMiB, std::nullopt, std::nullopt), false, true},
      {"texts beside what any run takes go external", measures(60 * kMiB + 1, 0, 0), false, true},
      {"counted lines that fit keep the run in memory", measures(10 * kMiB, 999, 999), true, false},
      {"as many records as there is room for still fit",
       measures(10 * kMiB, kRoomOf10In64 / 2 - 1, kRoomOf10In64 - kRoomOf10In64 / 2 - 1), true,
       false},
      {"one record more goes external",
       measures(10 * kMiB, kRoomOf10In64 / 2, kRoomOf10In64 - kRoomOf10In64 / 2 - 1), true, true},
      {"a reference file that could not be counted goes external",
       measures(10 * kMiB, std::nullopt, std::nullopt), true, true},
      {"a new file that could not be counted goes external", measures(10 * kMiB, 999, std::nullopt),
       true, true},
  };
  const MemoryBudget budget = budgetOf(64 * kMiB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineFeedsNeeded(c.inputs, budget), c.needsLineFeeds);
    EXPECT_EQ(planExternalRun(c.inputs, ResultPlan{}, budget).has_value(), c.external);
  }
}

TEST(ExternalPlan, CutsTheRunWithinTheBudget) {
  ResultPlan results;
  results.byNumber = listBit(EntryClass::newLine);
  results.alphabetic = listBit(EntryClass::sameLine);
  for (const std::uint64_t budgetBytes : {std::uint64_t{4096}, 64 * kMiB, 1024 * kMiB}) {
    for (const std::uint64_t input : {budgetBytes + 1, 10 * budgetBytes, 1000 * budgetBytes}) {
      SCOPED_TRACE(std::to_string(budgetBytes) + " for " + std::to_string(input));
      const MemoryBudget budget = budgetOf(budgetBytes);
      const std::optional<ExternalPlan> plan =
          planExternalRun(measures(input, std::nullopt, std::nullopt), results, budget);
      ASSERT_TRUE(plan.has_value());
      EXPECT_GE(plan->partitions, 2u);
      EXPECT_LE(plan->partitions, 4096u);
      EXPECT_LE(plan->inputPieceBytes, budgetBytes);
      EXPECT_LE(plan->bufferBytes * plan->partitions, budgetBytes / 4 + 256 * plan->partitions);
      EXPECT_LE(plan->residentPartitions, plan->partitions);
      EXPECT_LE(plan->residentBytes, budgetBytes);
      EXPECT_EQ(plan->inputBytes, input);
      EXPECT_EQ(plan->machineBytes, budget.machine);
      EXPECT_TRUE(plan->byNumber[0]);
      EXPECT_FALSE(plan->byNumber[1] || plan->byNumber[2] || plan->alphabetic[0]);
      EXPECT_TRUE(plan->alphabetic[2]);
    }
  }
}

}  // namespace
