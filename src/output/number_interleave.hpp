// The interleave by number of lists that are strictly ascending by number,
// read through cursors of either mode: at every number the record of each
// list that has it, the lists in their given order; in reverse from the
// highest number down, the lists in the same order. Going from one number
// to the next that any list holds gives the order of a clock that steps
// through every number.
#ifndef OUTPUT_NUMBER_INTERLEAVE_HPP
#define OUTPUT_NUMBER_INTERLEAVE_HPP

#include <cstdint>

#include "input/line_table.hpp"

// A cursor: done(), front() (the record it stands at), number() (its
// number), next(). emit(k, record, number) is called for every record, k the
// list's position.
template <typename Cursor, typename Emit>
void interleaveByNumber(Cursor* cursors, int count, bool reverse, const Emit& emit) {
  for (;;) {
    bool found = false;
    std::uint64_t next = 0;
    for (int k = 0; k < count; ++k) {
      if (cursors[k].done()) continue;
      const std::uint64_t number = cursors[k].number();
      if (!found || (reverse ? number > next : number < next)) next = number;
      found = true;
    }
    if (!found) return;
    for (int k = 0; k < count; ++k) {
      if (!cursors[k].done() && cursors[k].number() == next) {
        emit(k, cursors[k].front(), next);
        cursors[k].next();
      }
    }
  }
}

#endif  // OUTPUT_NUMBER_INTERLEAVE_HPP
