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
                       std::optional<std::uint64_t> newLines, std::uint64_t firstNumber = 1) {
  InputMeasures inputs;
  inputs.known = true;
  inputs.bytes = bytes;
  inputs.sizes[0] = bytes / 2;
  inputs.sizes[1] = bytes - bytes / 2;
  inputs.firstNumber = firstNumber;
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
      // Where the count starts near the numbers a line table holds (the
      // test builds' switch), a file larger than the numbers left is counted,
      // and one with more lines than numbers left goes external (a line feed
      // may open one more record behind it).
      {"small files below the last number stay uncounted",
       measures(200, std::nullopt, std::nullopt, 4294967296 - 1000), false, false},
      {"records up to the last number stay in memory", measures(200, 59, 5, 4294967296 - 60), true,
       false},
      {"one line more than numbers left goes external", measures(200, 60, 5, 4294967296 - 60), true,
       true},
      {"the new file's lines count alike", measures(200, 5, 60, 4294967296 - 60), true, true},
      {"a count that starts past the last number goes external", measures(200, 9, 5, 4294967296),
       true, true},
      {"a count that starts far beyond", measures(200, 0, 0, std::uint64_t{1} << 62), true, true},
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

namespace {

InputMeasures sizesOf(std::optional<std::uint64_t> reference,
                      std::optional<std::uint64_t> newFile) {
  InputMeasures inputs;
  inputs.sizes[0] = reference.value_or(0);
  inputs.sizes[1] = newFile.value_or(0);
  return inputs;
}

}  // namespace

// An input of unknown size counts with twice what the outgrown one brought,
// at least a budget, or the size of a file beside it where that is more,
// and no more than the disk has free; the plan of known sizes is kept for
// the others. A record may take the budget and a partition a quarter of
// it, each at least a floor of its own.
TEST(ExternalPlan, PlansAnOutgrownInputForWhatItMayBe) {
  struct Case {
    std::string name;
    InputMeasures inputs;
    std::uint64_t readBytes;
    std::uint64_t freeBytes;
    std::uint64_t plannedAs;  // the bytes of both inputs the plan is made for
  };
  const std::uint64_t budget = 64 * kMiB;
  const Case cases[] = {
      {"one pipe beside a file", sizesOf(10 * kMiB, std::nullopt), 32 * kMiB, ~std::uint64_t{0},
       10 * kMiB + budget},
      {"two pipes", sizesOf(std::nullopt, std::nullopt), 32 * kMiB, ~std::uint64_t{0}, 2 * budget},
      {"a pipe beside a larger file is planned as large", sizesOf(std::nullopt, 200 * kMiB),
       32 * kMiB, ~std::uint64_t{0}, 400 * kMiB},
      {"a pipe that brought more than a budget", sizesOf(std::nullopt, kMiB), 100 * kMiB,
       ~std::uint64_t{0}, 201 * kMiB},
      {"a pipe that brought nothing", sizesOf(std::nullopt, kMiB), 0, ~std::uint64_t{0},
       kMiB + budget},
      {"a small disk", sizesOf(std::nullopt, kMiB), 32 * kMiB, 50 * kMiB, 51 * kMiB},
      {"a file too large for the memory left", sizesOf(500 * kMiB, kMiB), 0, ~std::uint64_t{0},
       501 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExternalPlan plan = planOutgrownRun(c.inputs, OutgrownStart{c.readBytes, 0}, c.freeBytes,
                                              ResultPlan{}, budgetOf(budget));
    InputMeasures known;
    known.known = true;
    known.bytes = c.plannedAs;
    const std::optional<ExternalPlan> same = planExternalRun(known, ResultPlan{}, budgetOf(budget));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(plan.partitions, same->partitions);
    EXPECT_EQ(plan.bufferBytes, same->bufferBytes);
    EXPECT_EQ(plan.inputBytes, c.plannedAs);
    EXPECT_EQ(plan.recordBytes, budget);
    EXPECT_EQ(plan.partitionBytes, budget / 4);
  }
  // The floors of a tiny budget.
  const ExternalPlan tiny = planOutgrownRun(sizesOf(std::nullopt, 1), OutgrownStart{100, 0},
                                            ~std::uint64_t{0}, ResultPlan{}, budgetOf(4096));
  EXPECT_EQ(tiny.recordBytes, kMiB);
  EXPECT_EQ(tiny.partitionBytes, 4 * kMiB);
}

// The partitions kept in memory are as many as what the inputs hold at least
// leaves room for (the bytes read, a pipe not read yet alike), and short
// lines read plan the partitions for their records' bookkeeping.
TEST(ExternalPlan, PlansAnOutgrownInputFromWhatItBrought) {
  const std::uint64_t budget = 64 * kMiB;
  const MemoryBudget memory = budgetOf(budget);
  const InputMeasures pipes = sizesOf(std::nullopt, std::nullopt);
  const ExternalPlan plan =
      planOutgrownRun(pipes, OutgrownStart{32 * kMiB, 0}, ~std::uint64_t{0}, ResultPlan{}, memory);
  EXPECT_GT(plan.residentPartitions, 0u);
  EXPECT_LT(plan.residentPartitions, plan.partitions);
  const std::uint64_t kept =
      plan.residentPartitions * ((64 * kMiB + 8 * kMiB) / plan.partitions + plan.bufferBytes);
  EXPECT_LE(kept, plan.residentBytes);
  EXPECT_GT(kept + (72 * kMiB) / plan.partitions + plan.bufferBytes, plan.residentBytes);
  // Lines of 60 bytes take less bookkeeping than their bytes; lines of 4
  // bytes take more, and more partitions.
  const ExternalPlan longLines = planOutgrownRun(pipes, OutgrownStart{32 * kMiB, 32 * kMiB / 60},
                                                 ~std::uint64_t{0}, ResultPlan{}, memory);
  EXPECT_EQ(longLines.partitions, plan.partitions);
  const ExternalPlan shortLines = planOutgrownRun(pipes, OutgrownStart{32 * kMiB, 8 * kMiB},
                                                  ~std::uint64_t{0}, ResultPlan{}, memory);
  EXPECT_GT(shortLines.partitions, plan.partitions);
}
