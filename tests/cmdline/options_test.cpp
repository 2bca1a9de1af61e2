/*
 * Applies command-line options to an OptionSettings and reads their values back through
 * optionValue. The settings hold no text: a flag stores 1, while an option with a value stores the
 * index of the argument that carries it, and 0 stands for not given. The first test runs one entry
 * at a time and compares the whole settings as a line of text, together with the reported outcome.
 * The others cover repeated options and the step from a stored index to its value.
 */
#include "cmdline/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps pointers, not copies, so the texts have to outlive the list; the callers pass string
// literals.
ArgumentList listOf(const std::vector<const char*>& texts) {
  ArgumentList list;
  for (const char* text : texts) list.entries[static_cast<std::size_t>(list.count++)] = text;
  return list;
}

// Lists just the fields that are not 0, in a fixed order, so one comparison also catches a keyword
// that set a field it should not. "/HRF1o" at index 3 gives "hrf1At=4 hrf1Overwrite=4 ".
std::string describe(const OptionSettings& o) {
  std::string text;
  auto field = [&text](const char* name, std::int32_t value) {
    if (value != 0) text += std::string(name) + "=" + std::to_string(value) + " ";
  };
  field("he", o.heFlag);
  field("hr1", o.hr1Flag);
  field("hr2", o.hr2Flag);
  field("heAt", o.heAt);
  field("helAt", o.helAt);
  field("hrf1At", o.hrf1At);
  field("hrf1Overwrite", o.hrf1Overwrite);
  field("hrf2At", o.hrf2At);
  field("hrf2Overwrite", o.hrf2Overwrite);
  field("kbAt", o.kbAt);
  field("keAt", o.keAt);
  field("klAt", o.klAt);
  field("krAt", o.krAt);
  field("m", o.mFlag);
  field("mAt", o.mAt);
  field("mCountAt", o.mCountAt);
  field("dt", o.dtFlag);
  field("ds", o.dsFlag);
  field("dl", o.dlFlag);
  field("insertAt", o.insertAt);
  return text;
}

struct OptionCase {
  const char* entry;  // at index 3; index 4 holds "value" unless last
  bool last;          // the entry is the last argument
  // Expected describe() text, with its blank after each field; empty when nothing may be stored.
  const char* stored;
  bool ended;
  bool matched;
};

}  // namespace

TEST(GlobalOptions, EachKeywordStoresItsFlagOrIndex) {
  // The blank after the colon decides: "/HE:x" carries its value and stores its own index 3, while
  // "/HE: " and even "/HE: x" point to the next argument, 4, and end the handling. A keyword with
  // extra letters, such as "/HEX", matches nothing.
  const std::vector<OptionCase> cases = {
      {"/HE", false, "he=1 ", false, true},
      {"/he", false, "he=1 ", false, true},
      {"/He", false, "he=1 ", false, true},
      {"/HEX", false, "", false, false},
      {"/HR1", false, "hr1=1 ", false, true},
      {"/hr2", false, "hr2=1 ", false, true},
      {"/HR1x", false, "", false, false},
      {"/HE:", false, "heAt=3 ", false, true},
      {"/HE:x", false, "heAt=3 ", false, true},
      {"/he:Text", false, "heAt=3 ", false, true},
      {"/HE: ", false, "heAt=4 ", true, true},
      {"/HE: x", false, "heAt=4 ", true, true},
      {"/HEL:abc", false, "helAt=3 ", false, true},
      {"/hel: ", false, "helAt=4 ", true, true},
      {"/HRF1", false, "hrf1At=4 ", true, true},
      {"/hrf1", false, "hrf1At=4 ", true, true},
      {"/HRF1o", false, "hrf1At=4 hrf1Overwrite=4 ", true, true},
      {"/HRF1O", false, "hrf1At=4 hrf1Overwrite=4 ", true, true},
      {"/HRF1x", false, "", false, false},
      {"/HRF2", false, "hrf2At=4 ", true, true},
      {"/HRF2o", false, "hrf2At=4 hrf2Overwrite=4 ", true, true},
      {"/KB:start", false, "kbAt=3 ", false, true},
      {"/KB: ", false, "kbAt=4 ", true, true},
      {"/ke:", false, "keAt=3 ", false, true},
      {"/KL:x", false, "klAt=3 ", false, true},
      {"/KR: ", false, "krAt=4 ", true, true},
      {"/M", false, "m=1 ", false, true},
      {"/m", false, "m=1 ", false, true},
      {"/M:", false, "mAt=3 ", false, true},
      {"/M:x", false, "mAt=3 ", false, true},
      {"/M: ", false, "mAt=4 ", true, true},
      {"/MX", false, "", false, false},
      {"/M#:3", false, "mCountAt=3 ", false, true},
      {"/M#: ", false, "mCountAt=4 ", true, true},
      {"/DT", false, "dt=1 ", false, true},
      {"/ds", false, "ds=1 ", false, true},
      {"/DL", false, "dl=1 ", false, true},
      {"/DTX", false, "", false, false},
      {"/i", false, "insertAt=4 ", true, true},
      {"/I", false, "insertAt=4 ", true, true},
      {"/ix", false, "", false, false},
      {"/i", true, "insertAt=4 ", true, true},
      {"/HRF1", true, "hrf1At=4 ", true, true},
      {"/z", false, "", false, false},
      {"/", false, "", false, false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.last ? " (last)" : ""));
    // In the last position the value is missing, yet index 4 is still stored; it equals the count,
    // so the argument it names is absent.
    const ArgumentList list = c.last ? listOf({"prog", "ref", "new", c.entry})
                                     : listOf({"prog", "ref", "new", c.entry, "value"});
    OptionSettings options;
    const OptionOutcome outcome = applyGlobalOptions(options, list, 3);
    EXPECT_EQ(describe(options), c.stored);
    EXPECT_EQ(outcome.handlingEnded, c.ended);
    EXPECT_EQ(outcome.matched, c.matched);
    // Ended handling has used up the value at 4 as well, so the scan goes on at 5; otherwise it
    // goes on at 4, matched or not.
    EXPECT_EQ(outcome.next, c.ended ? 5 : 4);
  }
}

TEST(GlobalOptions, ALaterOccurrenceOverwritesAnEarlierOne) {
  const ArgumentList list =
      listOf({"prog", "ref", "new", "/KB:a", "/KB:b", "/HRF1o", "h1", "/HRF1", "h2"});
  OptionSettings options;
  // The calls skip indices 6 and 8 because these hold the values h1 and h2.
  applyGlobalOptions(options, list, 3);
  applyGlobalOptions(options, list, 4);
  applyGlobalOptions(options, list, 5);
  applyGlobalOptions(options, list, 7);
  EXPECT_EQ(options.kbAt, 4);
  EXPECT_EQ(options.hrf1At, 8);
  EXPECT_NE(options.hrf1Overwrite, 0);  // never cleared
  EXPECT_EQ(*optionValue(list, options.kbAt, "/KB:"), "b");
}

TEST(GlobalOptions, OptionValueIsTheTextBehindTheKeywordOrTheWholeArgument) {
  const ArgumentList list =
      listOf({"prog", "ref", "new", "/KB:start", "/kb:Mixed", "start", "/HE:", "/M#:5", "/KE:x"});
  struct ValueCase {
    const char* name;
    // Index as the settings store it; 0 is the program name's place and so can mean not given.
    std::int32_t field;
    const char* keyword;
    const char* value;  // nullptr = nothing
  };
  // The list has nine arguments, so 9 is the first absent index. "/kb:Mixed" shows that the
  // keyword ignores letter case while the value keeps its own.
  const std::vector<ValueCase> cases = {
      {"attached value", 3, "/KB:", "start"},
      {"keyword in other letter case", 4, "/KB:", "Mixed"},
      {"value entry without keyword", 5, "/KB:", "start"},
      {"empty attached value", 6, "/HE:", ""},
      {"record count", 7, "/M#:", "5"},
      {"other keyword is kept whole", 8, "/KB:", "/KE:x"},
      {"field not given", 0, "/KB:", nullptr},
      {"absent argument", 9, "/i", nullptr},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = optionValue(list, c.field, c.keyword);
    // No value and an empty value differ: "/HE:" yields a text that is present but empty.
    if (c.value == nullptr) {
      EXPECT_FALSE(value.has_value());
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.value);
    }
  }
}
