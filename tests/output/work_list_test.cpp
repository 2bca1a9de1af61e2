#include "output/work_list.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/memory.hpp"

namespace {

// Records with stable addresses, as the line tables hold them.
class RecordPool {
 public:
  LineRecord* add(std::uint32_t number, char mark, const std::string& text) {
    texts_.push_back(text);
    std::string& stored = texts_.back();
    records_.push_back(LineRecord{number, static_cast<std::uint32_t>(mark), stored.size(),
                                  stored.data()});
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
    text += std::to_string(r->number) + ":" + std::string(r->text, r->length) + " ";
  }
  return text;
}

std::vector<LineRecord*> contents(const WorkList& work) {
  return std::vector<LineRecord*>(work.entries, work.entries + work.count);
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
  ListStorage fresh{{n2, n4, n5}};
  ListStorage deleted{{r1, r3}};
  ListStorage same{{r2, r4}};
  ClassLists lists;
  lists.newList = fresh.list();
  lists.deletedList = deleted.list();
  lists.sameList = same.list();

  struct Case {
    std::string name;
    std::function<bool(WorkList&)> fill;
    std::vector<LineRecord*> expected;
  };
  const std::vector<Case> cases = {
      {"deleted lines copied", [&](WorkList& w) { return copyClassList(w, lists.deletedList); },
       {r1, r3}},
      {"total list: new, deleted, same", [&](WorkList& w) { return buildTotalList(w, lists); },
       {n2, n4, n5, r1, r3, r2, r4}},
      {"both list: new, deleted", [&](WorkList& w) { return buildBothList(w, lists); },
       {n2, n4, n5, r1, r3}},
      // Empty first, prefix first, 0xE4 after the letters; the new k and the
      // same k share text and number and keep the new line first.
      {"total list sorted",
       [&](WorkList& w) {
         const bool ok = buildTotalList(w, lists);
         sortWorkListAlphabetic(w);
         return ok;
       },
       {n4, r4, r3, r1, n2, r2, n5}},
      {"both list sorted",
       [&](WorkList& w) {
         const bool ok = buildBothList(w, lists);
         sortWorkListAlphabetic(w);
         return ok;
       },
       {n4, r3, r1, n2, n5}},
      {"reference listing", [&](WorkList& w) { return buildListingList(w, lists, false); },
       {r4, r3, r1, r2}},
      {"new-file listing", [&](WorkList& w) { return buildListingList(w, lists, true); },
       {n4, r4, n2, r2, n5}},
  };
  // One list refilled by every family in turn, as in a run.
  WorkList work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.fill(work));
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
    std::function<bool(WorkList&)> fill;
  };
  const std::vector<Case> cases = {
      {"total list of no lines", [&](WorkList& w) { return buildTotalList(w, none); }},
      {"both list of no lines", [&](WorkList& w) { return buildBothList(w, none); }},
      {"both list of same lines only", [&](WorkList& w) { return buildBothList(w, onlySame); }},
      {"reference listing of no lines",
       [&](WorkList& w) { return buildListingList(w, none, false); }},
      {"new-file listing of no lines",
       [&](WorkList& w) { return buildListingList(w, none, true); }},
      {"copy of an empty list", [&](WorkList& w) { return copyClassList(w, none.newList); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled before, as by an earlier family of the run.
    WorkList work;
    ASSERT_TRUE(buildTotalList(work, onlySame));
    ASSERT_EQ(work.count, 1U);
    ASSERT_TRUE(c.fill(work));
    EXPECT_EQ(work.count, 0U);
    sortWorkListAlphabetic(work);
    EXPECT_EQ(work.count, 0U);
    release(work);
  }
}
