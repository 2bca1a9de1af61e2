// The result plan: for every requested result, in the order the results are
// written, which class lists it reads, in which order, how its entries look
// and which results share one prepared list; made once from the result
// requests. The writers of both modes follow it, and the external planner
// writes back only the runs it reads.
#ifndef COMPARE_RESULT_PLAN_HPP
#define COMPARE_RESULT_PLAN_HPP

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/combinations.hpp"
#include "settings/settings.hpp"

// A set of class lists, one bit a list (by EntryClass: new, deleted, same).
using ListSet = std::uint8_t;

constexpr ListSet listBit(EntryClass list) {
  return static_cast<ListSet>(1u << static_cast<unsigned>(list));
}

enum class ListOrder : std::uint8_t {
  // The lists one after another, each by ascending number.
  file,
  // The records of the lists together in alphabetic order; records that
  // the ordering ranks equal come in list order.
  alphabetic,
  // The lists by ascending number, interleaved: at every number the record
  // of each list that has it, the lists in their order.
  number,
};

struct PlannedResult {
  const ResultRequest* request = nullptr;  // its request, with its result file
  int index = 0;                           // execution index: the combination's place in the table
  std::string_view name;                   // the combination's letters
  std::array<EntryClass, 3> lists{};       // the lists read, in list order
  int listCount = 0;
  ListOrder order = ListOrder::file;
  // Reversed: the exact reverse of the order; interleaved lists keep their
  // list order at one number.
  bool reverse = false;
  bool interleaved = false;  // number order over more than one list
  bool wholeFile = false;    // one whole input file (letters 1 and 2)

  // How each entry is written: with its number, with markers, the short
  // rule, and the line format by the list an entry comes from (one format
  // for all lists unless the result is interleaved).
  bool numbers = false;
  bool markers = false;
  ShortRule shortRule = ShortRule::none;
  std::array<std::string_view, 3> formats{};

  // The results in file and alphabetic order read one prepared list: the
  // results of one family read the same lists in the same list order, the
  // family's first result fills it and its first result in alphabetic
  // order sorts it. -1 for the results in number order, which read the
  // class lists themselves.
  int family = -1;
  bool fillsList = false;
  bool sortsList = false;

  // Class lists that no later result reads: they may go after this result
  // has read them (after the fill of its family's list, before the sort).
  ListSet released = 0;
};

struct ResultPlan {
  std::array<PlannedResult, kCombinationCount> entries{};
  int count = 0;
  ListSet unread = 0;      // class lists that no result reads
  ListSet byNumber = 0;    // lists that some result reads in file or number order
  ListSet alphabetic = 0;  // lists that some result reads in alphabetic order

  std::span<const PlannedResult> results() const {
    return {entries.data(), static_cast<std::size_t>(count)};
  }
};

// Takes the result requests (one a combination); gives their plan, which
// points into the requests. Allocates nothing.
ResultPlan planResults(const ResultRequests& requests);

#endif  // COMPARE_RESULT_PLAN_HPP
