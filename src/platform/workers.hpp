// Worker threads for the few bulk steps of a run that split into independent
// parts: reading a large file, hashing and pairing records, sorting buckets.
// Every part writes only memory of its own; the caller waits for all of them.
#ifndef PLATFORM_WORKERS_HPP
#define PLATFORM_WORKERS_HPP

#include <cstdint>
#include <functional>

// The number of threads worth running: the processors this process may use
// (its affinity mask, so that a run pinned to one core stays on one thread),
// at most `kMaxWorkers`.
inline constexpr unsigned kMaxWorkers = 8;
unsigned availableWorkers();

// Calls part(0) ... part(parts - 1), on up to `workers` threads (the calling
// thread is one of them), and returns when every call has returned. With one
// worker, or when a thread cannot be started, the parts run on the calling
// thread in order. A part must not throw.
void runParts(unsigned workers, std::uint64_t parts, const std::function<void(std::uint64_t)>& part);

#endif  // PLATFORM_WORKERS_HPP
