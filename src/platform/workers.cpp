/*
 * Spreads a step's parts over the calling thread and helper threads, and sets how many threads are
 * worth running and what each one costs. runParts runs a step inline when one worker is enough,
 * else passes it to a kept pool or to one built for the call. runInPool publishes the step under
 * the lock, wakes the helpers, takes parts itself and returns once busy is back to zero.
 */
#include "platform/workers.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <exception>
#include <mutex>

void limitThreadCosts() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
      pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
  }
#endif
}

unsigned availableWorkers() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  int count = 1;
  // Where the mask cannot be read, count stays 1. A mask of 64 processors gives 16, the cap.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = CPU_COUNT(&mask);
  if (count < 1) count = 1;
  return static_cast<unsigned>(count) < kMaxWorkers ? static_cast<unsigned>(count) : kMaxWorkers;
}

namespace {

// Parts are handed out one at a time, so that a slow part does not hold up
// the others' share.
void takeParts(std::atomic<std::uint64_t>& next, std::uint64_t parts, PartCall part,
               const void* context) {
  // Relaxed order is enough because the counter only hands out indexes; the step's data passes
  // through the pool's lock. Each thread overshoots once: 3 parts on 2 threads leave next at 5.
  for (std::uint64_t i = next.fetch_add(1, std::memory_order_relaxed); i < parts;
       i = next.fetch_add(1, std::memory_order_relaxed)) {
    part(context, i);
  }
}

void serveSteps(WorkerPool& pool) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> guard(pool.control.lock);
  for (;;) {
    // A helper that gets here after the step was announced still finds step different from seen,
    // so it does not sleep through it.
    pool.control.changed.wait(guard, [&] { return pool.control.stopping || pool.step != seen; });
    if (pool.control.stopping) return;
    seen = pool.step;
    const PartCall call = pool.call;
    const void* context = pool.context;
    const std::uint64_t parts = pool.parts;
    guard.unlock();
    takeParts(pool.next, parts, call, context);
    guard.lock();
    if (--pool.busy == 0) pool.finished.notify_one();
  }
}

void startPool(WorkerPool& pool) {
  pool.started = true;
  // Where a thread cannot be started, the threads started so far and the
  // caller share the parts.
  try {
    // Room for every helper up front, so that emplace_back does not move threads that already run.
    pool.threads.reserve(pool.count - 1);
  } catch (const std::exception&) {
    return;
  }
  for (unsigned t = 1; t < pool.count; ++t) {
    BackgroundThread& thread = pool.threads.emplace_back();
    if (thread.start(pool.control, [&pool] { serveSteps(pool); }) != 0) {
      pool.threads.pop_back();
      return;
    }
  }
}

void runInPool(WorkerPool& pool, std::uint64_t parts, PartCall part, const void* context) {
  if (!pool.started) startPool(pool);
  if (pool.threads.empty()) {
    for (std::uint64_t i = 0; i < parts; ++i) part(context, i);
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(pool.control.lock);
    pool.call = part;
    pool.context = context;
    pool.parts = parts;
    pool.next.store(0, std::memory_order_relaxed);
    // Every helper is counted, even with fewer parts than helpers, so none is still drawing from
    // next when a later step resets it.
    pool.busy = static_cast<unsigned>(pool.threads.size());
    ++pool.step;
  }
  pool.control.changed.notify_all();
  takeParts(pool.next, parts, part, context);
  std::unique_lock<std::mutex> guard(pool.control.lock);
  pool.finished.wait(guard, [&] { return pool.busy == 0; });
  pool.call = nullptr;
  pool.context = nullptr;
}

}  // namespace

void runParts(Workers workers, std::uint64_t parts, PartCall part, const void* context) {
  unsigned count = workers.count;
  if (count > parts) count = static_cast<unsigned>(parts);
  if (count <= 1) {
    for (std::uint64_t i = 0; i < parts; ++i) part(context, i);
    return;
  }
  if (workers.pool != nullptr) {
    runInPool(*workers.pool, parts, part, context);
    return;
  }
  // Threads for this step alone, stopped when it is done.
  WorkerPool pool;
  pool.count = count;
  runInPool(pool, parts, part, context);
}
