// Fetching ahead: records reached through a list, a hash or an entry lie all
// over memory, so each is asked for some turns before its own, and its text
// some turns later, while the records between are worked on.
// Takes the turns of a loop; gives each its value, fetched ahead.
#ifndef PLATFORM_FETCH_AHEAD_HPP
#define PLATFORM_FETCH_AHEAD_HPP

#include <cstdint>

// How many turns ahead a record (or the entry that names it) is asked for,
// and how many its text.
inline constexpr std::uint64_t kRecordAhead = 16;
inline constexpr std::uint64_t kTextAhead = 8;

// Goes through the turns [begin, end) in order. The value of turn k is made
// by `take(k)` `Lead` turns before its own, which asks for what the value
// names; `soon(value)` sees it again `Soon` turns before its own (to ask for
// a text); `visit(k, value)` works on it in its turn and returns false to
// stop. Returns false when a visit stopped.
template <std::uint64_t Lead, std::uint64_t Soon, class Take, class SoonVisit, class Visit>
inline bool forTurnsTakenAhead(std::uint64_t begin, std::uint64_t end, Take&& take,
                               SoonVisit&& soon, Visit&& visit) {
  static_assert(Lead > 0 && (Lead & (Lead - 1)) == 0 && Soon < Lead);
  std::uint64_t ring[Lead];
  for (std::uint64_t k = begin; k < end && k < begin + Lead; ++k) ring[k % Lead] = take(k);
  for (std::uint64_t k = begin; k < end; ++k) {
    if (Soon > 0 && k + Soon < end) soon(ring[(k + Soon) % Lead]);
    const std::uint64_t value = ring[k % Lead];
    if (k + Lead < end) ring[k % Lead] = take(k + Lead);
    if (!visit(k, value)) return false;
  }
  return true;
}

#endif  // PLATFORM_FETCH_AHEAD_HPP
