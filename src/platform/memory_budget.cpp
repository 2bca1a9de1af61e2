#include "platform/memory_budget.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/environment.hpp"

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

// A limit file of a control group: a number of bytes, or "max".
std::uint64_t groupLimit(const char* name) {
  char buffer[64];
  std::string_view text = readSmallFile(name, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::optional<std::uint64_t> bytes = parseMemorySize(text);
  return bytes ? *bytes : kNoLimit;
}

// The smallest limit of the group and the groups above it. The names are
// put together without allocating: the budget is taken while memory may be
// short.
std::uint64_t smallestGroupLimit(std::string_view root, std::string_view group,
                                 std::string_view file) {
  char name[4096];
  std::uint64_t smallest = kNoLimit;
  for (;;) {
    while (!group.empty() && group.back() == '/') group.remove_suffix(1);
    if (root.size() + group.size() + file.size() + 2 <= sizeof name) {
      char* at = name;
      for (const std::string_view part : {root, group, std::string_view("/"), file}) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
      }
      *at = '\0';
      smallest = std::min(smallest, groupLimit(name));
    }
    const std::size_t slash = group.rfind('/');
    if (group.empty() || slash == std::string_view::npos) break;
    group = group.substr(0, slash);
  }
  return smallest;
}

std::uint64_t controlGroupLimit() {
  char buffer[4096];
  const std::string_view groups = readSmallFile("/proc/self/cgroup", buffer, sizeof buffer);
  std::uint64_t smallest = kNoLimit;
  if (const auto path = cgroupPathOf(groups, true)) {
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      smallest = std::min(smallest, smallestGroupLimit(root, *path, "memory.max"));
    }
  }
  if (const auto path = cgroupPathOf(groups, false)) {
    smallest = std::min(smallest,
                        smallestGroupLimit("/sys/fs/cgroup/memory", *path, "memory.limit_in_bytes"));
  }
  return smallest;
}

std::uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kNoLimit;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> parseMemorySize(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': unit = std::uint64_t{1} << 10; break;
      case 'M': case 'm': unit = std::uint64_t{1} << 20; break;
      case 'G': case 'g': unit = std::uint64_t{1} << 30; break;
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

std::uint64_t machineMemoryBudget() {
  const std::uint64_t limit =
      std::min({physicalMemory(), addressSpaceLimit(), controlGroupLimit()});
  return limit == kNoLimit ? kNoLimit : budgetWithin(limit);
}

std::uint64_t memoryBudget() {
  std::uint64_t budget = machineMemoryBudget();
  if (const auto asked = environmentValue("TARVEX_MEMORY")) {
    if (const auto bytes = parseMemorySize(*asked)) budget = std::min(budget, *bytes);
  }
  return budget;
}
