// Worker threads for the few bulk steps of a run that split into independent
// parts: reading a large file, cutting and pairing records, sorting buckets,
// formatting results. Every part writes only memory of its own; the caller
// waits for all of them.
#ifndef PLATFORM_WORKERS_HPP
#define PLATFORM_WORKERS_HPP

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "platform/background_thread.hpp"

// The number of threads worth running: the processors this process may use
// (its affinity mask, so that a run pinned to one core stays on one thread),
// at most `kMaxWorkers`.
inline constexpr unsigned kMaxWorkers = 16;
unsigned availableWorkers();

// The stack of every thread the program starts (its parts keep little on
// the stack), and what a thread takes of memory in all: its stack, guard
// page, thread-local data and allocator caches.
inline constexpr std::uint64_t kThreadStackBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kThreadCost = kThreadStackBytes + (std::uint64_t{256} << 10);

// Called at the start, before any thread runs: new threads get stacks of
// kThreadStackBytes instead of the stack limit's 8 MiB, and every thread
// allocates from the allocator's one main arena, so that a thread does not
// reserve an arena of 64 MiB of address space of its own (the steps' parts
// allocate next to nothing). Builds with sanitizers keep their own stacks.
void limitThreadCosts();

// Where part `part` of `parts` nearly equal parts of [0, size) starts; part
// `parts` starts at `size`. The first size % parts parts are one longer.
inline std::uint64_t splitPoint(std::uint64_t size, std::uint64_t parts, std::uint64_t part) {
  return size / parts * part + (part < size % parts ? part : size % parts);
}

// A part of a step: called with the step's context and the part's index.
using PartCall = void (*)(const void* context, std::uint64_t part);

// Threads kept for a whole run: started by the first step that needs them,
// asleep between steps, stopped when the pool goes.
struct WorkerPool {
  unsigned count = 1;  // threads that take parts, the calling thread included
  bool started = false;
  // The pool's state is under control.lock; control.changed says that a
  // step has begun, or that the pool stops.
  ThreadControl control;
  std::condition_variable finished;  // the last helper is through with a step
  PartCall call = nullptr;
  const void* context = nullptr;
  std::uint64_t parts = 0;
  std::atomic<std::uint64_t> next{0};
  std::uint64_t step = 0;
  unsigned busy = 0;  // helpers not yet through with the step
  // Last, so that the threads are stopped while the rest is still there.
  std::vector<BackgroundThread> threads;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
};

// Who takes the parts of a step: a number of threads started for the step
// alone, or the threads of a pool. Converts to and from its number, so that
// a count can be passed where workers are asked for.
struct Workers {
  unsigned count = 1;
  WorkerPool* pool = nullptr;
  Workers(unsigned threads = 1) : count(threads) {}  // NOLINT: a count is a set of workers
  Workers(WorkerPool& kept) : count(kept.count), pool(&kept) {}  // NOLINT
  operator unsigned() const { return count; }                    // NOLINT
};

// Calls part(context, 0) ... part(context, parts - 1), on up to
// `workers.count` threads (the calling thread is one of them), and returns
// when every call has returned. With one worker, or when no thread can be
// started, the parts run on the calling thread in order. Once a pool's
// threads run, a step allocates nothing. A part must not throw.
void runParts(Workers workers, std::uint64_t parts, PartCall part, const void* context);

template <typename Part>
void runParts(Workers workers, std::uint64_t parts, const Part& part) {
  runParts(
      workers, parts,
      [](const void* context, std::uint64_t i) { (*static_cast<const Part*>(context))(i); }, &part);
}

#endif  // PLATFORM_WORKERS_HPP
