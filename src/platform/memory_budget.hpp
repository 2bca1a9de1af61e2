// Memory budget: how many bytes the input texts of a run may take, so that an
// input too large for the machine (an endless stream, a device such as
// /dev/zero) fails like a buffer that cannot be allocated instead of growing
// until the system ends the process.
#ifndef PLATFORM_MEMORY_BUDGET_HPP
#define PLATFORM_MEMORY_BUDGET_HPP

#include <cstdint>
#include <optional>
#include <string_view>

// What the machine can give the run now: the smallest of the memory
// available (MemAvailable of /proc/meminfo), the room the address-space
// limit (RLIMIT_AS) leaves beside what the process already maps, and the
// room the process's control group leaves (cgroup v2 memory.max, or v1
// memory.limit_in_bytes, less what the group uses and cannot reclaim, of its
// group and every group above it). ~0: no limit at all.
std::uint64_t machineMemoryRoom();

// The worker threads that room leaves space for: all the processors give
// (`available`), fewer when their stacks would take more than an eighth of
// the room; at least one.
unsigned workersWithin(std::uint64_t room, unsigned available);

// What a run takes beside its texts and tables with that many workers: the
// threads' stacks (the workers', the spill writer's, the spreading
// thread's, the progress line's),
// the write buffers of a result and a header file, the console and the read
// buffers.
std::uint64_t fixedCosts(unsigned workers);

// What a run may use, taken once by the driver at the start of the run
// (later the run's own memory would count against it) and handed to the
// phases that plan with it.
struct MemoryBudget {
  std::uint64_t room = ~std::uint64_t{0};  // what the machine could give
  unsigned workers = 1;                    // the workers the run starts
  // What the input may take of the room, with the fixed costs of the
  // workers and a margin left for the rest of the run: what the machine and
  // its limits allow.
  std::uint64_t machine = ~std::uint64_t{0};
  // The same, and no more than the environment variable TARVEX_MEMORY asks
  // for (bytes, or with a K, M or G suffix for powers of 1024; a value that
  // is no such number is passed over).
  std::uint64_t input = ~std::uint64_t{0};
};

// The budget of a room, the processors the run may use and the value of
// TARVEX_MEMORY (nothing: not set).
MemoryBudget budgetOf(std::uint64_t room, unsigned processors,
                      std::optional<std::string_view> asked);

// The budget of this machine now: budgetOf(machineMemoryRoom(), the
// processors the process may use, TARVEX_MEMORY).
MemoryBudget takeMemoryBudget();

// A size such as "4096", "64K", "512M" or "2G" (the suffix in either case);
// nothing for anything else.
std::optional<std::uint64_t> parseMemorySize(std::string_view text);

// What the input may take of a memory limit: the limit less an eighth of
// it, at most 512 MiB.
std::uint64_t budgetWithin(std::uint64_t limit);

// The group path of the memory controller in the text of /proc/self/cgroup:
// the cgroup v2 line ("0::/path") when `unified`, else the v1 line whose
// controllers include "memory".
std::optional<std::string_view> cgroupPathOf(std::string_view procCgroup, bool unified);

#endif  // PLATFORM_MEMORY_BUDGET_HPP
