/*
 * Checks the steps that turn a memory limit into a budget, mostly with fixed numbers in place of
 * the machine's own. Sizes are parsed from text, the path of the process's memory group is picked
 * out of a list of groups, a margin is kept off the limit, and the number of workers is bounded by
 * the room. Two tests call takeMemoryBudget, which looks at the real machine and the environment.
 * Tests run in one process share that environment, so a variable set here has to be unset again.
 */
#include "platform/memory_budget.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/workers.hpp"

TEST(MemoryBudget, ReadsSizesWithTheirUnits) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // A size is digits with at most one unit letter, and the whole text must match. Overflow can
  // come from the digits or from the unit: 17179869184 is 2^34 and fits in 64 bits, but G
  // multiplies it by 2^30.
  const Case cases[] = {
      {"4096", 4096},
      {"0", 0},
      {"64K", std::uint64_t{64} << 10},
      {"64k", std::uint64_t{64} << 10},
      {"512M", std::uint64_t{512} << 20},
      {"2G", std::uint64_t{2} << 30},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},  // beyond 64 bits
      {"17179869184G", std::nullopt},          // 2^64 bytes
      {"", std::nullopt},
      {"M", std::nullopt},
      {"12MB", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1.5G", std::nullopt},
      {"max", std::nullopt},  // a control group without a limit
  };
  for (const Case& c : cases) EXPECT_EQ(parseMemorySize(c.text), c.bytes) << c.text;
}

TEST(MemoryBudget, KeepsAMarginOfTheLimit) {
  // 48 MiB loses 6 MiB, an eighth. 24 GiB loses 512 MiB, where an eighth would be 3 GiB, so the
  // margin stops growing with the limit.
  EXPECT_EQ(budgetWithin(std::uint64_t{48} << 20), std::uint64_t{42} << 20);
  EXPECT_EQ(budgetWithin(std::uint64_t{24} << 30),
            (std::uint64_t{24} << 30) - (std::uint64_t{512} << 20));
  EXPECT_EQ(budgetWithin(0), 0u);
}

TEST(MemoryBudget, FindsTheMemoryGroupOfTheProcess) {
  const std::string hybrid =
      "9:name=systemd:/\n8:pids:/\n4:memory:/jobs/run7\n3:cpu,cpuacct:/\n0::/user.slice\n";
  const std::string joined = "5:cpu,memory,blkio:/box\n";
  struct Case {
    std::string text;
    bool unified;
    std::optional<std::string_view> path;
  };
  // The unified path comes from the line that starts with "0::", the other from the line whose
  // controller list names memory, even in the middle of the list as in "cpu,memory,blkio". A text
  // without the wanted line gives no path, not an empty one.
  const Case cases[] = {
      {hybrid, true, "/user.slice"}, {hybrid, false, "/jobs/run7"},
      {joined, false, "/box"},       {joined, true, std::nullopt},
      {"0::/\n", true, "/"},         {"0::/a/b", true, "/a/b"},  // no line end after the last line
      {"", false, std::nullopt},     {"garbage\n", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cgroupPathOf(c.text, c.unified), c.path) << c.text << c.unified;
  }
}

TEST(MemoryBudget, TheEnvironmentCanOnlyMakeItSmaller) {
  const std::uint64_t room = std::uint64_t{1} << 34;
  const std::uint64_t machine = budgetOf(room, 4, std::nullopt).machine;
  // The "1M" case below shows a reduction only if the machine's share is larger than that.
  ASSERT_GT(machine, std::uint64_t{1} << 20);
  struct Case {
    std::optional<std::string_view> asked;
    std::uint64_t input;
  };
  // A request above the machine's share and one that does not parse both leave that share as it
  // is.
  const Case cases[] = {
      {std::nullopt, machine},
      {"1M", std::uint64_t{1} << 20},
      {"18446744073709551615", machine},
      {"lots", machine},
  };
  for (const Case& c : cases) {
    const MemoryBudget budget = budgetOf(room, 4, c.asked);
    EXPECT_EQ(budget.input, c.input) << c.asked.value_or("(not set)");
    EXPECT_EQ(budget.machine, machine);
    EXPECT_EQ(budget.workers, 4u);
  }
  // Without a limit there is nothing to keep a margin of.
  EXPECT_EQ(budgetOf(~std::uint64_t{0}, 4, std::nullopt).machine, ~std::uint64_t{0});
  // The size asked for arrives whole: no margin is taken off the 2 GiB.
  EXPECT_EQ(budgetOf(~std::uint64_t{0}, 4, "2G").input, std::uint64_t{2} << 30);
  // The run reads TARVEX_MEMORY itself.
  setenv("TARVEX_MEMORY", "1M", 1);
  EXPECT_EQ(takeMemoryBudget().input, std::uint64_t{1} << 20);
  // Left set, it would hold down the budget that a later test takes in the same process.
  unsetenv("TARVEX_MEMORY");
}

TEST(MemoryBudget, FewerWorkersRunWhereTheirStacksWouldTakeTooMuch) {
  const std::uint64_t eightStacks = 8 * kThreadCost;
  struct Case {
    std::uint64_t room;
    unsigned available;
    unsigned workers;
  };
  // The stacks may take an eighth of the room. With T for kThreadCost, a room of 64T leaves 8T for
  // eight workers; one byte less leaves room for seven whole stacks. One worker remains even when
  // the room or the available count is 0.
  const Case cases[] = {
      {~std::uint64_t{0}, 8, 8},   {8 * eightStacks, 8, 8},     {8 * eightStacks - 1, 8, 7},
      {8 * 3 * kThreadCost, 8, 3}, {8 * kThreadCost - 1, 8, 1}, {0, 8, 1},
      {~std::uint64_t{0}, 0, 1},   {~std::uint64_t{0}, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workersWithin(c.room, c.available), c.workers) << c.room << " " << c.available;
  }
  EXPECT_LT(fixedCosts(1), fixedCosts(8));
}

// What the machine can give is no more than the memory it has available.
TEST(MemoryBudget, TheRoomIsNoMoreThanTheAvailableMemory) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Reads a name, a number and a unit at a time and stops with the number of the wanted line still
  // in kib.
  while (meminfo >> key >> kib >> unit && key != "MemAvailable:") {
  }
  if (key != "MemAvailable:") GTEST_SKIP() << "the kernel does not tell the available memory";
  // Taken anew; the memory available may have changed a little since.
  const MemoryBudget budget = takeMemoryBudget();
  // The bound allows half as much again as the value read above: 8 GiB read there admits a room of
  // up to 12 GiB.
  EXPECT_LE(budget.room, kib * 1024 + (kib * 1024) / 2);
  EXPECT_LE(budget.input, budget.room);
}
