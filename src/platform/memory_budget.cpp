#include "platform/memory_budget.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/environment.hpp"
#include "platform/workers.hpp"

namespace {

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// A small file of /proc or /sys read whole into `buffer`; empty when it
// cannot be read.
std::string_view readSmallFile(const char* name, char* buffer, std::size_t size) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = read(fd, buffer + total, size - total);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  close(fd);
  return std::string_view(buffer, total);
}

// A number file of a control group: a number of bytes, or "max".
std::uint64_t groupNumber(const char* name) {
  char buffer[64];
  std::string_view text = readSmallFile(name, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::optional<std::uint64_t> bytes = parseMemorySize(text);
  return bytes ? *bytes : kNoLimit;
}

// The value of `key` in a "key value" file such as memory.stat or
// /proc/meminfo (with `unit` bytes a unit), or nothing.
std::optional<std::uint64_t> keyedValue(const char* name, std::string_view key,
                                        std::uint64_t unit) {
  char buffer[8192];
  std::string_view text = readSmallFile(name, buffer, sizeof buffer);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    if (line.empty() || (line[0] != ' ' && line[0] != ':')) continue;
    line.remove_prefix(line.find_first_not_of(": \t") == std::string_view::npos
                           ? line.size()
                           : line.find_first_not_of(": \t"));
    line = line.substr(0, line.find_first_not_of("0123456789"));
    const std::optional<std::uint64_t> value = parseMemorySize(line);
    if (value && *value <= kNoLimit / unit) return *value * unit;
    return std::nullopt;
  }
  return std::nullopt;
}

// The names of a control group's files in `name` (4096 bytes), put together
// without allocating: the room is taken while memory may be short.
bool groupFileName(char* name, std::string_view root, std::string_view group,
                   std::string_view file) {
  if (root.size() + group.size() + file.size() + 2 > 4096) return false;
  char* at = name;
  for (const std::string_view part : {root, group, std::string_view("/"), file}) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  *at = '\0';
  return true;
}

struct GroupFiles {
  std::string_view limit;        // "memory.max"
  std::string_view usage;        // "memory.current"
  std::string_view reclaimable;  // the key in memory.stat of file pages that can go
};

// The smallest room of the group and the groups above it: its limit less
// what it uses and cannot reclaim.
std::uint64_t smallestGroupRoom(std::string_view root, std::string_view group,
                                const GroupFiles& files) {
  char name[4096];
  std::uint64_t smallest = kNoLimit;
  for (;;) {
    while (!group.empty() && group.back() == '/') group.remove_suffix(1);
    if (groupFileName(name, root, group, files.limit)) {
      const std::uint64_t limit = groupNumber(name);
      std::uint64_t used = 0;
      if (limit != kNoLimit && groupFileName(name, root, group, files.usage)) {
        const std::uint64_t usage = groupNumber(name);
        used = usage == kNoLimit ? 0 : usage;
        if (groupFileName(name, root, group, "memory.stat")) {
          used -= std::min(used, keyedValue(name, files.reclaimable, 1).value_or(0));
        }
      }
      smallest = std::min(smallest, limit - std::min(limit, used));
    }
    const std::size_t slash = group.rfind('/');
    if (group.empty() || slash == std::string_view::npos) break;
    group = group.substr(0, slash);
  }
  return smallest;
}

std::uint64_t controlGroupRoom() {
  char buffer[4096];
  const std::string_view groups = readSmallFile("/proc/self/cgroup", buffer, sizeof buffer);
  std::uint64_t smallest = kNoLimit;
  if (const auto path = cgroupPathOf(groups, true)) {
    const GroupFiles files{"memory.max", "memory.current", "inactive_file"};
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      smallest = std::min(smallest, smallestGroupRoom(root, *path, files));
    }
  }
  if (const auto path = cgroupPathOf(groups, false)) {
    const GroupFiles files{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
    smallest = std::min(smallest, smallestGroupRoom("/sys/fs/cgroup/memory", *path, files));
  }
  return smallest;
}

// MemAvailable, or the physical memory where the kernel does not tell it.
std::uint64_t availableMemory() {
  if (const auto available = keyedValue("/proc/meminfo", "MemAvailable", 1024)) return *available;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kNoLimit;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The address space the limit leaves beside what the process maps now.
std::uint64_t addressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  const auto bytes = static_cast<std::uint64_t>(limit.rlim_cur);
  const std::uint64_t mapped = keyedValue("/proc/self/status", "VmSize", 1024).value_or(0);
  return bytes - std::min(bytes, mapped);
}

}  // namespace

std::optional<std::uint64_t> parseMemorySize(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k': unit = std::uint64_t{1} << 10; break;
      case 'M':
      case 'm': unit = std::uint64_t{1} << 20; break;
      case 'G':
      case 'g': unit = std::uint64_t{1} << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kNoLimit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > kNoLimit / unit) return std::nullopt;
  return value * unit;
}

std::uint64_t budgetWithin(std::uint64_t limit) {
  return limit - std::min(limit / 8, std::uint64_t{512} << 20);
}

std::optional<std::string_view> cgroupPathOf(std::string_view procCgroup, bool unified) {
  while (!procCgroup.empty()) {
    const std::size_t end = std::min(procCgroup.find('\n'), procCgroup.size());
    const std::string_view line = procCgroup.substr(0, end);
    procCgroup.remove_prefix(std::min(end + 1, procCgroup.size()));
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (unified) {
      if (id == "0" && controllers.empty()) return path;
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      if (controllers.substr(0, comma) == "memory") return path;
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  }
  return std::nullopt;
}

std::uint64_t machineMemoryRoom() {
  return std::min({availableMemory(), addressSpaceRoom(), controlGroupRoom()});
}

unsigned workersWithin(std::uint64_t room, unsigned available) {
  unsigned workers = available < 1 ? 1 : available;
  while (workers > 1 && workers * kThreadCost > room / 8) --workers;
  return workers;
}

std::uint64_t fixedCosts(unsigned workers) {
  // The helpers of the calling thread (workers - 1), the spill writer, the
  // spreading thread of the larger-than-memory mode and the progress line
  // each have a thread of their own (the spill closer takes the writer's
  // place once that has stopped); two text files, the console and a read
  // probe.
  constexpr std::uint64_t kBuffers = std::uint64_t{4} << 20;
  return (std::uint64_t{workers} + 2) * kThreadCost + kBuffers;
}

MemoryBudget budgetOf(std::uint64_t room, unsigned processors,
                      std::optional<std::string_view> asked) {
  MemoryBudget budget;
  budget.room = room;
  budget.workers = workersWithin(room, processors);
  budget.machine =
      room == kNoLimit ? kNoLimit : budgetWithin(room - std::min(room, fixedCosts(budget.workers)));
  budget.input = budget.machine;
  if (asked) {
    if (const auto bytes = parseMemorySize(*asked)) budget.input = std::min(budget.input, *bytes);
  }
  return budget;
}

MemoryBudget takeMemoryBudget() {
  return budgetOf(machineMemoryRoom(), availableWorkers(), environmentValue("TARVEX_MEMORY"));
}
