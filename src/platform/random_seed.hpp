// Random seed: a value that differs from run to run and cannot be foreseen
// from the input, for hashes that crafted input must not be able to steer.
#ifndef PLATFORM_RANDOM_SEED_HPP
#define PLATFORM_RANDOM_SEED_HPP

#include <cstdint>

// 64 bits from the kernel's random source (getrandom); when that cannot
// answer at once (no entropy yet at boot, a kernel without it), a mix of the
// time, the process id and the randomized addresses of the process.
std::uint64_t randomSeed();

// The next value of the splitmix64 sequence at `state`, which it advances:
// distinct, well-mixed values from any start, 0 included.
std::uint64_t nextSplitMix(std::uint64_t& state);

#endif  // PLATFORM_RANDOM_SEED_HPP
