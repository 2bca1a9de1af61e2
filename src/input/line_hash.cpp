#include "input/line_hash.hpp"

#include <cstring>

#include "platform/random_seed.hpp"

namespace {

__extension__ typedef unsigned __int128 Wide;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// Out of line: inlined into the loops that call it, it takes their
// registers and costs more.
[[gnu::noinline]] std::uint64_t hashLine(const HashKeys& keys, const char* p, std::uint64_t n) {
  const std::uint64_t k1 = keys.k1;
  std::uint64_t h = keys.k0 ^ mix(n ^ k1, keys.k2);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 16) {
    if (n >= 4) {
      a = (load32(p) << 32) | load32(p + ((n >> 3) << 2));
      b = (load32(p + n - 4) << 32) | load32(p + n - 4 - ((n >> 3) << 2));
    } else if (n > 0) {
      const auto byte = [&](std::uint64_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
      };
      a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
    }
  } else {
    std::uint64_t i = n;
    while (i > 16) {
      h = mix(load64(p) ^ k1, load64(p + 8) ^ h);
      p += 16;
      i -= 16;
    }
    a = load64(p + i - 16);
    b = load64(p + i - 8);
  }
  return mix(k1 ^ n, mix(a ^ k1, b ^ h));
}

HashKeys hashKeys(std::uint64_t seed) {
  HashKeys keys;
  keys.k0 = nextSplitMix(seed);
  keys.k1 = nextSplitMix(seed);
  keys.k2 = nextSplitMix(seed);
  return keys;
}
