// Steps that the forms of the classification share: comparing two records'
// texts, making a list, asking for a text's cache lines.
// Takes records and lists; gives their comparison, the allocated lists.
#ifndef CLASSIFICATION_CLASSIFICATION_STEPS_HPP
#define CLASSIFICATION_CLASSIFICATION_STEPS_HPP

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "classification/class_lists.hpp"
#include "input/line_table.hpp"
#include "platform/memory.hpp"

inline bool sameText(const LineRecord& a, const LineRecord& b) {
  return a.length == b.length &&
         (a.length == 0 ||
          std::memcmp(a.text(), b.text(), static_cast<std::size_t>(a.length)) == 0);
}

// Room for `entries` entries (at least 256); false (errno set) without it.
inline bool allocateList(ClassList& list, std::uint64_t entries) {
  list.capacity = std::max<std::uint64_t>(256, entries + 1);
  list.entries = static_cast<LineRecord**>(allocateBulk(list.capacity * sizeof(LineRecord*)));
  list.count = 0;
  return list.entries != nullptr;
}

inline ClassifyOutcome classifyFailure(int error = errno) {
  ClassifyOutcome outcome;
  outcome.ok = false;
  outcome.error = error;
  return outcome;
}

// Asks for the cache lines of a text (up to three; the rest follows while
// the first are compared). The compiler takes a prefetch for a step without
// effect: a function that does nothing else (a visitor that only asks for a
// text) counts as one without effect, and its calls are dropped before it
// is inlined. The empty statement that it must keep keeps the prefetches.
inline void fetchText(const char* text, std::uint64_t length) {
  __builtin_prefetch(text);
  if (length > 48) __builtin_prefetch(text + 64);
  if (length > 112) __builtin_prefetch(text + 128);
  asm volatile("");
}

#endif  // CLASSIFICATION_CLASSIFICATION_STEPS_HPP
