/*
 * Turns the requested results into a plan that says which class lists each result reads, in which
 * order, and when a list is no longer needed. planResults first places the requests by their
 * execution index, so the plan follows the combination table and not the order of asking. planOne
 * then settles each result from its letters alone, and the same loop adds what depends on its
 * neighbours: shared families, and the last reader of each class list.
 */
#include "compare/result_plan.hpp"

#include <initializer_list>

namespace {

constexpr bool has(int mask, int letters) { return (mask & letters) != 0; }

void setLists(PlannedResult& result, std::initializer_list<EntryClass> lists) {
  result.listCount = 0;
  for (const EntryClass list : lists) {
    result.lists[static_cast<std::size_t>(result.listCount++)] = list;
  }
}

// Gives the lists without their order, while sameLists below also compares the order: {own,
// sameLine} and {sameLine, own} give equal sets but are not the same lists.
ListSet listsOf(const PlannedResult& result) {
  ListSet set = 0;
  for (int k = 0; k < result.listCount; ++k) {
    set |= listBit(result.lists[static_cast<std::size_t>(k)]);
  }
  return set;
}

bool sameLists(const PlannedResult& a, const PlannedResult& b) {
  if (a.listCount != b.listCount) return false;
  for (int k = 0; k < a.listCount; ++k) {
    if (a.lists[static_cast<std::size_t>(k)] != b.lists[static_cast<std::size_t>(k)]) return false;
  }
  return true;
}

// What one result reads, from its letters alone.
PlannedResult planOne(const ResultRequest& request) {
  const int index = request.executionIndex;
  // The index is not checked here; planResults passes on only requests whose index lies within the
  // table.
  const Combination& c = combinationTable()[static_cast<std::size_t>(index)];
  const int m = c.mask;
  PlannedResult r;
  // The plan keeps a pointer to the request, so the requests must outlive it.
  r.request = &request;
  r.index = index;
  r.name = c.name;
  r.order = has(m, kLetterA)   ? ListOrder::alphabetic
            : has(m, kLetterN) ? ListOrder::number
                               : ListOrder::file;
  r.reverse = has(m, kLetterR);
  r.numbers = has(m, kLetterL);
  r.markers = has(m, kLetterH);
  r.shortRule = c.shortRule;
  r.formats = c.formats;
  // The first letter that matches decides, so the order of these tests matters when a mask holds
  // several of them.
  if (has(m, kLetterZ)) {
    setLists(r, {EntryClass::newLine});
  } else if (has(m, kLetterW)) {
    setLists(r, {EntryClass::deletedLine});
  } else if (has(m, kLetterG)) {
    setLists(r, {EntryClass::sameLine});
  } else if (has(m, kLetterT)) {
    setLists(r, {EntryClass::newLine, EntryClass::deletedLine, EntryClass::sameLine});
  } else if (has(m, kLetterB)) {
    setLists(r, {EntryClass::newLine, EntryClass::deletedLine});
  } else {
    // A whole file is its own lines without partner and the same lines; by
    // number the same record comes first where both have a number.
    r.wholeFile = true;
    const EntryClass own = has(m, kLetter1) ? EntryClass::deletedLine : EntryClass::newLine;
    if (r.order == ListOrder::number) {
      setLists(r, {EntryClass::sameLine, own});
    } else {
      setLists(r, {own, EntryClass::sameLine});
    }
  }
  r.interleaved = r.order == ListOrder::number && r.listCount > 1;
  return r;
}

}  // namespace

ResultPlan planResults(const ResultRequests& requests) {
  std::array<const ResultRequest*, kCombinationCount> requested{};
  for (int k = 0; k < requests.count; ++k) {
    const ResultRequest& request = requests.list[static_cast<std::size_t>(k)];
    const int index = request.executionIndex;
    if (index >= 0 && index < kCombinationCount) {
      // Of two requests with the same index, the later one replaces the earlier, so an index
      // appears at most once in the plan.
      requested[static_cast<std::size_t>(index)] = &request;
    }
  }
  ResultPlan plan;
  int lastReader[3] = {-1, -1, -1};
  int families = 0;
  const PlannedResult* familyFirst = nullptr;
  bool familySorted = false;
  for (int index = 0; index < kCombinationCount; ++index) {
    const ResultRequest* request = requested[static_cast<std::size_t>(index)];
    if (request == nullptr) continue;
    const int position = plan.count++;
    PlannedResult& r = plan.entries[static_cast<std::size_t>(position)];
    r = planOne(*request);
    if (r.order != ListOrder::number) {
      // Compared with the family's first result only. Results in number order in between do not
      // end a family, but lists that return after a different family start a new one.
      if (familyFirst == nullptr || !sameLists(*familyFirst, r)) {
        r.fillsList = true;
        familyFirst = &r;
        familySorted = false;
        ++families;
      }
      r.family = families - 1;
      // Only the first alphabetic result of a family sorts; later ones find the list sorted.
      if (r.order == ListOrder::alphabetic && !familySorted) {
        r.sortsList = true;
        familySorted = true;
      }
    }
    // The class lists themselves are read by a result in number order and
    // by the fill of a family's list.
    if (r.order == ListOrder::number || r.fillsList) {
      for (int k = 0; k < r.listCount; ++k) {
        // Positions rise, so the last write wins: if results 0 and 2 read a list, 2 remains and
        // releases it. Later members of a family do not count, as they use the list already
        // filled.
        lastReader[static_cast<int>(r.lists[static_cast<std::size_t>(k)])] = position;
      }
    }
    (r.order == ListOrder::alphabetic ? plan.alphabetic : plan.byNumber) |= listsOf(r);
  }
  for (int list = 0; list < 3; ++list) {
    const ListSet bit = listBit(static_cast<EntryClass>(list));
    // A negative entry means that no planned result needs this class list, since each family's
    // first result reads the lists for the whole family.
    if (lastReader[list] < 0) {
      plan.unread |= bit;
    } else {
      plan.entries[static_cast<std::size_t>(lastReader[list])].released |= bit;
    }
  }
  return plan;
}
