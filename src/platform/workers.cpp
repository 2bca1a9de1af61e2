#include "platform/workers.hpp"

#include <sched.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

unsigned availableWorkers() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  int count = 1;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = CPU_COUNT(&mask);
  if (count < 1) count = 1;
  return static_cast<unsigned>(count) < kMaxWorkers ? static_cast<unsigned>(count) : kMaxWorkers;
}

void runParts(unsigned workers, std::uint64_t parts, const std::function<void(std::uint64_t)>& part) {
  if (workers > parts) workers = static_cast<unsigned>(parts);
  if (workers <= 1) {
    for (std::uint64_t i = 0; i < parts; ++i) part(i);
    return;
  }
  // Parts are handed out one at a time, so a slow part does not hold up the
  // others' share.
  std::atomic<std::uint64_t> next{0};
  auto work = [&] {
    for (std::uint64_t i = next.fetch_add(1, std::memory_order_relaxed); i < parts;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      part(i);
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::exception&) {
    // The threads started so far and this one share the parts.
  }
  work();
  for (std::thread& thread : threads) thread.join();
}
