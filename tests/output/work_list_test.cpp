#include "output/work_list.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cmdline/result_requests.hpp"
#include "compare/result_plan.hpp"
#include "platform/memory.hpp"

namespace {

// Records with stable addresses, as the line tables hold them.
class RecordPool {
 public:
  LineRecord* add(std::uint32_t number, char mark, const std::string& text) {
    texts_.push_back(text);
    std::string& stored = texts_.back();
    records_.push_back(makeRecord(number, stored.size(), stored.data()));
    records_.back().mark = static_cast<std::uint8_t>(mark);
    return &records_.back();
  }

 private:
  std::deque<std::string> texts_;
  std::deque<LineRecord> records_;
};

struct ListStorage {
  std::vector<LineRecord*> entries;
  ClassList list() {
    ClassList l;
    l.entries = entries.empty() ? nullptr : entries.data();
    l.count = entries.size();
    l.capacity = entries.size();
    return l;
  }
};

std::string describe(const std::vector<LineRecord*>& records) {
  std::string text;
  for (const LineRecord* r : records) {
    text += static_cast<char>(r->mark);
    text += std::to_string(r->number) + ":" + std::string(r->text(), r->length) + " ";
  }
  return text;
}

std::vector<LineRecord*> contents(const WorkList& work) {
  return std::vector<LineRecord*>(work.entries, work.entries + work.count);
}

// Fills the work list as the result `name` reads it: from the lists its
// plan names, in their order, sorted when it reads them alphabetically.
bool fillAs(WorkList& work, const ClassLists& lists, const std::string& name) {
  ResultRequests requests;
  requests.list[0].executionIndex = selectCombination(scanSwitchGroup("/" + name).mask);
  requests.count = 1;
  const PlannedResult result = planResults(requests).results()[0];
  const ClassList* chosen[3] = {};
  for (int k = 0; k < result.listCount; ++k) {
    const EntryClass list = result.lists[static_cast<std::size_t>(k)];
    chosen[k] = list == EntryClass::newLine       ? &lists.newList
                : list == EntryClass::deletedLine ? &lists.deletedList
                                                  : &lists.sameList;
  }
  if (!fillWorkList(work, {chosen, static_cast<std::size_t>(result.listCount)})) return false;
  if (result.order == ListOrder::alphabetic) sortWorkListAlphabetic(work);
  return true;
}

void release(WorkList& work) {
  if (work.entries != nullptr) releaseBulk(work.entries, work.capacity * sizeof(LineRecord*));
  work = WorkList{};
}

}  // namespace

TEST(WorkList, EachFamilyFillsItsListInItsOrder) {
  RecordPool pool;
  LineRecord* n2 = pool.add(2, '+', "k");
  LineRecord* n4 = pool.add(4, '+', "");
  LineRecord* n5 = pool.add(5, '+', "\xE4");
  LineRecord* r1 = pool.add(1, '-', "b");
  LineRecord* r3 = pool.add(3, '-', "ab");
  LineRecord* r2 = pool.add(2, ' ', "k");
  LineRecord* r4 = pool.add(4, ' ', "a");
  ListStorage newEntries{{n2, n4, n5}};
  ListStorage deleted{{r1, r3}};
  ListStorage same{{r2, r4}};
  ClassLists lists;
  lists.newList = newEntries.list();
  lists.deletedList = deleted.list();
  lists.sameList = same.list();

  struct Case {
    std::string kind;
    std::vector<LineRecord*> expected;
  };
  // Empty first, prefix first, 0xE4 after the letters; the new k and the
  // same k share text and number and keep the new line first.
  const std::vector<Case> cases = {
      {"w", {r1, r3}},                      // the deleted lines
      {"t", {n2, n4, n5, r1, r3, r2, r4}},  // new, deleted, same
      {"b", {n2, n4, n5, r1, r3}},          // new, deleted
      {"at", {n4, r4, r3, r1, n2, r2, n5}},
      {"ab", {n4, r3, r1, n2, n5}},
      {"a1", {r4, r3, r1, r2}},      // the reference file
      {"a2", {n4, r4, n2, r2, n5}},  // the new file
  };
  // One list refilled by every family in turn, as in a run.
  WorkList work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(fillAs(work, lists, c.kind));
    EXPECT_EQ(describe(contents(work)), describe(c.expected));
  }
  release(work);
}

TEST(WorkList, EmptyClassListsGiveAnEmptyList) {
  RecordPool pool;
  ListStorage same{{pool.add(1, ' ', "s")}};
  ClassLists onlySame;
  onlySame.sameList = same.list();
  const ClassLists none;

  struct Case {
    std::string name;
    std::string kind;
    const ClassLists* lists;
  };
  const std::vector<Case> cases = {
      {"total list of no lines", "t", &none},
      {"both list of no lines", "b", &none},
      {"both list of same lines only", "b", &onlySame},
      {"reference listing of no lines", "a1", &none},
      {"new-file listing of no lines", "a2", &none},
      {"copy of an empty list", "z", &none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled before, as by an earlier family of the run.
    WorkList work;
    ASSERT_TRUE(fillAs(work, onlySame, "t"));
    ASSERT_EQ(work.count, 1U);
    ASSERT_TRUE(fillAs(work, *c.lists, c.kind));
    EXPECT_EQ(work.count, 0U);
    sortWorkListAlphabetic(work);
    EXPECT_EQ(work.count, 0U);
    release(work);
  }
}
