#include "compare/result_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/result_requests.hpp"

namespace {

int indexOf(const std::string& kind) { return selectCombination(scanSwitchGroup("/" + kind).mask); }

std::string listName(EntryClass list) {
  switch (list) {
    case EntryClass::newLine: return "new";
    case EntryClass::deletedLine: return "deleted";
    case EntryClass::sameLine: return "same";
  }
  return "?";
}

std::string setName(ListSet set) {
  std::string text;
  for (int k = 0; k < 3; ++k) {
    const auto list = static_cast<EntryClass>(k);
    if ((set & listBit(list)) == 0) continue;
    text += (text.empty() ? "" : ",") + listName(list);
  }
  return text.empty() ? "-" : text;
}

// What a planned result reads: name, order and the lists in list order.
std::string reads(const PlannedResult& r) {
  std::string text(r.name);
  switch (r.order) {
    case ListOrder::file: text += " file"; break;
    case ListOrder::alphabetic: text += " alphabetic"; break;
    case ListOrder::number: text += r.interleaved ? " interleaved" : " number"; break;
  }
  if (r.reverse) text += " reversed";
  text += " ";
  for (int k = 0; k < r.listCount; ++k) {
    text += (k > 0 ? "," : "") + listName(r.lists[static_cast<std::size_t>(k)]);
  }
  return text;
}

// One planned result in a line: what it reads, where it reads it (its
// family's work list, or the class lists themselves) and the class lists
// that go after it.
std::string describe(const PlannedResult& r) {
  std::string text = reads(r);
  if (r.family < 0) {
    text += " classes";
  } else {
    text += " work" + std::to_string(r.family);
    if (r.fillsList) text += " fill";
    if (r.sortsList) text += " sort";
  }
  if (r.released != 0) text += " release " + setName(r.released);
  return text;
}

ResultRequests requestsOf(const std::vector<int>& indexes) {
  ResultRequests requests;
  for (const int index : indexes) {
    requests.list[static_cast<std::size_t>(requests.count++)].executionIndex = index;
  }
  return requests;
}

std::vector<int> everyIndex() {
  std::vector<int> every;
  for (int index = 0; index < kCombinationCount; ++index) every.push_back(index);
  return every;
}

// The plan of the given kinds; it points into requests kept until the next
// call.
ResultPlan planOf(const std::vector<std::string>& kinds) {
  static ResultRequests requests;
  std::vector<int> indexes;
  for (const std::string& kind : kinds) {
    indexes.push_back(indexOf(kind));
    EXPECT_GE(indexes.back(), 0) << kind;
  }
  requests = requestsOf(indexes);
  return planResults(requests);
}

}  // namespace

// Request sets and the plans they must give. Results come in execution
// order, whatever the order of the requests. A family's first result fills
// the work list, its first alphabetic result sorts it; number order reads
// the class lists themselves; a list goes after the last result that reads
// it from the class lists (a fill or a result in number order), and a list
// nothing reads goes before the first result.
TEST(ResultPlan, RequestSetsGiveTheirPlans) {
  struct Case {
    const char* name;
    std::vector<std::string> requests;
    std::vector<std::string> results;
    std::string unread;
    std::string byNumber;
    std::string alphabetic;
  };
  const Case cases[] = {
      {"new lines alone", {"z"}, {"z file new work0 fill release new"}, "deleted,same", "new", "-"},
      {"the z family: by number, in file order, sorted; reversed with its letters",
       {"azr", "z", "nz", "zl"},
       {"nz number new classes", "z file new work0 fill release new", "zl file new work0",
        "azr alphabetic reversed new work0 sort"},
       "deleted,same",
       "new",
       "new"},
      {"total list, sorted, then interleaved by number",
       {"nth", "at", "t"},
       {"t file new,deleted,same work0 fill", "at alphabetic new,deleted,same work0 sort",
        "nth interleaved new,deleted,same classes release new,deleted,same"},
       "-",
       "new,deleted,same",
       "new,deleted,same"},
      {"an alphabetic result alone fills and sorts",
       {"ablh"},
       {"ablh alphabetic new,deleted work0 fill sort release new,deleted"},
       "same",
       "-",
       "new,deleted"},
      {"both lists and the four listings",
       {"a2", "n2", "n1", "a1", "ab", "b"},
       {"b file new,deleted work0 fill", "ab alphabetic new,deleted work0 sort",
        "a1 alphabetic deleted,same work1 fill sort",
        "n1 interleaved same,deleted classes release deleted", "n2 interleaved same,new classes",
        "a2 alphabetic new,same work2 fill sort release new,same"},
       "-",
       "new,deleted,same",
       "new,deleted,same"},
      {"results by number around a family: each list goes after its last reader",
       {"nbh", "nz", "w", "ng"},
       {"nz number new classes", "w file deleted work0 fill", "ng number same classes release same",
        "nbh interleaved new,deleted classes release new,deleted"},
       "-",
       "new,deleted,same",
       "-"},
      {"nothing requested", {}, {}, "new,deleted,same", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultPlan plan = planOf(c.requests);
    std::vector<std::string> results;
    for (const PlannedResult& r : plan.results()) results.push_back(describe(r));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(setName(plan.unread), c.unread);
    EXPECT_EQ(setName(plan.byNumber), c.byNumber);
    EXPECT_EQ(setName(plan.alphabetic), c.alphabetic);
  }
}

// The entries of an interleaved result take the format of the list they come
// from; every other result mixes or walks its lists with one format.
TEST(ResultPlan, OnlyInterleavedResultsFormatEntriesByTheirList) {
  const ResultPlan nth = planOf({"nth"});
  ASSERT_EQ(nth.count, 1);
  const PlannedResult& merged = nth.results()[0];
  EXPECT_TRUE(merged.markers);
  EXPECT_FALSE(merged.numbers);
  EXPECT_EQ(merged.formats[static_cast<std::size_t>(EntryClass::newLine)], "++ %s\n");
  EXPECT_EQ(merged.formats[static_cast<std::size_t>(EntryClass::deletedLine)], "-- %s\n");
  EXPECT_EQ(merged.formats[static_cast<std::size_t>(EntryClass::sameLine)], "   %s\n");

  const ResultRequests every = requestsOf(everyIndex());
  const ResultPlan plan = planResults(every);
  ASSERT_EQ(plan.count, kCombinationCount);
  for (const PlannedResult& r : plan.results()) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(r.request, &every.list[static_cast<std::size_t>(r.index)]);
    if (r.interleaved) continue;
    EXPECT_EQ(r.formats[0], r.formats[1]);
    EXPECT_EQ(r.formats[0], r.formats[2]);
  }
}

// With every result requested: each family reads lists no other family
// reads, its results stand together, and none of them in file order comes
// after the sort (it would write the sorted list). The plan of one result
// alone reads what that result reads among all the others.
TEST(ResultPlan, FamiliesHoldTogetherAndAResultReadsTheSameAloneAsAmongOthers) {
  const ResultRequests every = requestsOf(everyIndex());
  const ResultPlan plan = planResults(every);
  std::vector<std::string> familyLists;
  int family = -1;
  bool sorted = false;
  for (const PlannedResult& r : plan.results()) {
    SCOPED_TRACE(std::string(r.name));
    const ResultRequests one = requestsOf({r.index});
    const PlannedResult alone = planResults(one).results()[0];
    EXPECT_EQ(reads(alone), reads(r));
    EXPECT_EQ(alone.formats, r.formats);
    EXPECT_EQ(alone.shortRule, r.shortRule);
    EXPECT_EQ(r.wholeFile, r.name.find_first_of("12") != std::string_view::npos);
    if (r.family < 0) continue;
    std::string lists;
    for (int k = 0; k < r.listCount; ++k) {
      lists += listName(r.lists[static_cast<std::size_t>(k)]) + ",";
    }
    if (r.family != family) {
      EXPECT_EQ(r.family, family + 1);
      EXPECT_TRUE(r.fillsList);
      for (const std::string& earlier : familyLists) EXPECT_NE(earlier, lists);
      familyLists.push_back(lists);
      family = r.family;
      sorted = false;
    } else {
      EXPECT_FALSE(r.fillsList);
      EXPECT_EQ(familyLists.back(), lists);
    }
    if (r.order == ListOrder::file) {
      EXPECT_FALSE(sorted);
    }
    if (r.sortsList) sorted = true;
  }
  EXPECT_EQ(family, 6);  // z, w, g, t, b, and the two files
}
