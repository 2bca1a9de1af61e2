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

// The 16 bytes at `p` under the pair of keys `lane`. The value is made
// there and then: left to itself the compiler holds both halves of every
// product to the end, runs out of registers and saves them on the stack.
std::uint64_t block(const std::uint64_t* lane, const char* p) {
  std::uint64_t value = mix(load64(p) ^ lane[0], load64(p + 8) ^ lane[1]);
  asm("" : "+r"(value));
  return value;
}

// The hash of a text from the two sums of its blocks and its length.
std::uint64_t finish(const HashKeys& keys, std::uint64_t a, std::uint64_t b, std::uint64_t n) {
  return mix(keys.k0 ^ n, mix(a ^ keys.k1, b ^ keys.k2));
}

// A text of more than 128 bytes, in four chains of 16-byte blocks side by
// side (a chain keeps the order of its blocks), the last 64 bytes in a round
// of their own.
[[gnu::noinline]] std::uint64_t longText(const HashKeys& keys, const char* p, std::uint64_t n) {
  const std::uint64_t* lanes = keys.lanes;
  std::uint64_t c0 = keys.k0 ^ lanes[8];
  std::uint64_t c1 = keys.k0 ^ lanes[10];
  std::uint64_t c2 = keys.k0 ^ lanes[12];
  std::uint64_t c3 = keys.k0 ^ lanes[14];
  const char* q = p;
  std::uint64_t i = n;
  do {
    c0 = mix(load64(q) ^ lanes[0], load64(q + 8) ^ c0);
    c1 = mix(load64(q + 16) ^ lanes[2], load64(q + 24) ^ c1);
    c2 = mix(load64(q + 32) ^ lanes[4], load64(q + 40) ^ c2);
    c3 = mix(load64(q + 48) ^ lanes[6], load64(q + 56) ^ c3);
    q += 64;
    i -= 64;
  } while (i > 64);
  q = p + n - 64;
  c0 = mix(load64(q) ^ lanes[1], load64(q + 8) ^ c0);
  c1 = mix(load64(q + 16) ^ lanes[3], load64(q + 24) ^ c1);
  c2 = mix(load64(q + 32) ^ lanes[5], load64(q + 40) ^ c2);
  c3 = mix(load64(q + 48) ^ lanes[7], load64(q + 56) ^ c3);
  return finish(keys, (c0 + c1) ^ (c2 + c3), 0, n);
}

// A text of more than 64 bytes: of up to 128 in eight blocks, bytes 0-63
// and the last 64.
[[gnu::noinline]] std::uint64_t longerText(const HashKeys& keys, const char* p, std::uint64_t n) {
  if (n > 128) return longText(keys, p, n);
  const std::uint64_t* lanes = keys.lanes;
  const char* end = p + n;
  std::uint64_t a = block(lanes, p);
  a += block(lanes + 2, p + 16);
  a += block(lanes + 4, p + 32);
  a += block(lanes + 6, p + 48);
  std::uint64_t b = block(lanes + 8, end - 64);
  b += block(lanes + 10, end - 48);
  b += block(lanes + 12, end - 32);
  b += block(lanes + 14, end - 16);
  return finish(keys, a, b, n);
}

}  // namespace

// Out of line: inlined into the loops that call it, it takes their
// registers and costs more. Texts of up to 128 bytes take no loop: their
// 16-byte blocks, at offsets that depend on the length alone and overlap
// where the text is shorter than the blocks, are mixed side by side, each
// under keys of its own, and summed; the length comes in at the end.
[[gnu::noinline]] std::uint64_t hashLine(const HashKeys& keys, const char* p, std::uint64_t n) {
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
    return finish(keys, a, b, n);
  }
  if (n > 64) return longerText(keys, p, n);
  // Bytes 0-31 and the last 32, or the first and last 16 twice over.
  const std::uint64_t* lanes = keys.lanes;
  const std::uint64_t second = n > 32 ? 16 : n - 16;
  const std::uint64_t third = n > 32 ? n - 32 : 0;
  a = block(lanes, p);
  a += block(lanes + 2, p + second);
  b = block(lanes + 4, p + third);
  b += block(lanes + 6, p + n - 16);
  return finish(keys, a, b, n);
}

bool sameHashKeys(const HashKeys& a, const HashKeys& b) {
  return std::memcmp(&a, &b, sizeof(HashKeys)) == 0;
}

HashKeys hashKeys(std::uint64_t seed) {
  HashKeys keys;
  keys.k0 = nextSplitMix(seed);
  keys.k1 = nextSplitMix(seed);
  keys.k2 = nextSplitMix(seed);
  for (std::uint64_t& lane : keys.lanes) lane = nextSplitMix(seed);
  return keys;
}
