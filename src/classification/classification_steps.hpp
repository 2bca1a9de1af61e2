// Steps that the forms of the classification share: comparing two records'
// texts, making a list.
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

#endif  // CLASSIFICATION_CLASSIFICATION_STEPS_HPP
