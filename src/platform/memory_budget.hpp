// Memory budget: how many bytes the input texts of a run may take, so that an
// input too large for the machine (an endless stream, a device such as
// /dev/zero) fails like a buffer that cannot be allocated instead of growing
// until the system ends the process.
#ifndef PLATFORM_MEMORY_BUDGET_HPP
#define PLATFORM_MEMORY_BUDGET_HPP

#include <cstdint>
#include <optional>
#include <string_view>

// What the machine can give the run, taken once, at the first call (the
// start of the run): the smallest of the memory available (MemAvailable of
// /proc/meminfo), the room the address-space limit (RLIMIT_AS) leaves beside
// what the process already maps, and the room the process's control group
// leaves (cgroup v2 memory.max, or v1 memory.limit_in_bytes, less what the
// group uses and cannot reclaim, of its group and every group above it).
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

// The workers a run starts: workersWithin(machineMemoryRoom(), the
// processors it may use).
unsigned budgetedWorkers();

// What the input may take of the room, with the fixed costs of the
// budgeted workers and a margin left for the rest of the run; and no more
// than the environment variable TARVEX_MEMORY asks for (bytes, or with a K,
// M or G suffix for powers of 1024; a value that is no such number is passed
// over).
std::uint64_t memoryBudget();

// The same without TARVEX_MEMORY: what the machine and its limits allow.
std::uint64_t machineMemoryBudget();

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
