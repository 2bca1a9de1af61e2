/*
 * Asks the kernel for a 64-bit seed without waiting, and otherwise chains local values through
 * nextSplitMix. The generator's whole state is the caller's one integer.
 */
#include "platform/random_seed.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

std::uint64_t nextSplitMix(std::uint64_t& state) {
  // The step is odd, so the state passes through all 2^64 values before it repeats; the mixing
  // below can be undone, so different states give different results.
  state += 0x9e3779b97f4a7c15ull;
  std::uint64_t x = state;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::uint64_t randomSeed() {
  std::uint64_t seed = 0;
  for (;;) {
    const ssize_t got = getrandom(&seed, sizeof seed, GRND_NONBLOCK);
    if (got == static_cast<ssize_t>(sizeof seed)) return seed;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  // Each value moves the state by its own bits before the next is added.
  const int local = 0;
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  state = nextSplitMix(state) ^
          static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  state = nextSplitMix(state) ^ static_cast<std::uint64_t>(getpid());
  state = nextSplitMix(state) ^ reinterpret_cast<std::uintptr_t>(&local);
  state = nextSplitMix(state) ^ reinterpret_cast<std::uintptr_t>(&randomSeed);
  return nextSplitMix(state);
}
