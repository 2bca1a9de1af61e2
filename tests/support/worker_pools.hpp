// Worker threads kept for the whole test process, one pool a thread count, as
// a run keeps its pool: the threaded unit tests run thousands of small steps,
// and threads started for each step would take most of their time. In a
// child process (fork) the parent's threads do not exist; there every step
// starts threads of its own. A pool serves one caller at a time: for tests
// that run their steps from one thread.
#ifndef TESTS_SUPPORT_WORKER_POOLS_HPP
#define TESTS_SUPPORT_WORKER_POOLS_HPP

#include <unistd.h>

#include <map>

#include "platform/workers.hpp"

inline Workers pooledWorkers(unsigned count) {
  static const pid_t owner = getpid();
  if (count <= 1 || getpid() != owner) return Workers(count);
  static std::map<unsigned, WorkerPool> pools;
  WorkerPool& pool = pools[count];
  pool.count = count;
  return Workers(pool);
}

#endif  // TESTS_SUPPORT_WORKER_POOLS_HPP
