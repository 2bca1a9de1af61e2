/*
 * Turns short command lines into Settings and compares the fields with what the entries ask for.
 * resolve() builds the argument list, scans it and resolves it, so each test covers scan and
 * resolution together. Most tests run tables of cases, covering text filters, header rules,
 * headings and grouping, and the entries that select nothing. The others follow file names and the
 * argument index kept with each one.
 */
#include "cmdline/settings_resolution.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.hpp"
#include "support/cmdline_capture.hpp"

namespace {

// The settings of "prog ref new" and the given entries, as the program
// resolves them after its scan.
struct Resolved {
  ArgumentList list;
  Settings settings;
};

// With the default front, the first of entries has argument index 3, and the expected indices in
// the tests count from there. A test passes its own front to leave out an input name.
Resolved resolve(const std::vector<const char*>& entries,
                 std::vector<const char*> front = {"prog", "ref", "new"}) {
  Resolved resolved;
  front.insert(front.end(), entries.begin(), entries.end());
  for (const char* text : front) {
    // count serves as the next free index and ends as the number of entries.
    resolved.list.entries[static_cast<std::size_t>(resolved.list.count++)] = text;
  }
  CapturedConsole capture;
  Report report;
  report.console = capture.console;
  resolved.settings = resolveSettings(resolved.list, scanCommandLine(resolved.list));
  std::fflush(report.console.out);
  return resolved;
}

// The quotes keep an empty value apart from an absent one: an empty text is shown as a pair of
// quotes, a missing one as none.
std::string shown(std::optional<std::string_view> value) {
  return value ? "\"" + std::string(*value) + "\"" : "none";
}

}  // namespace

// A value either follows the colon directly, as in "/KL:#", or, when the colon is followed by a
// blank, is the whole next entry, as in "/KL: " and "d". With no next entry the value is empty,
// but the filter is still on.
TEST(Settings, FilterKeysComeFromEitherValueForm) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    // Needs both keys. After "/KB:x" alone it is false, and the begin key stays empty rather than
    // x.
    bool blocks;
    std::string blockBegin;
    std::string blockEnd;
    // A flag separate from the key, because an empty key is valid: "/KL:" sets the flag and leaves
    // lineKey empty.
    bool keyLines;
    std::string lineKey;
    bool lineTails;
    std::string tailKey;
  };
  const std::vector<Case> cases = {
      {"attached values",
       {"/KB:<<", "/KE:>>", "/KL:#", "/KR:;"},
       true,
       "<<",
       ">>",
       true,
       "#",
       true,
       ";"},
      {"values in the next entry",
       {"/KB: ", "a b", "/KE: ", "c", "/KL: ", "d", "/KR: ", "e"},
       true,
       "a b",
       "c",
       true,
       "d",
       true,
       "e"},
      {"a begin key without an end key removes no blocks",
       {"/KB:x"},
       false,
       "",
       "",
       false,
       "",
       false,
       ""},
      {"an empty key is a key", {"/KL:", "/KR:"}, false, "", "", true, "", true, ""},
      {"a value form at the end has the empty value",
       {"/KR: "},
       false,
       "",
       "",
       false,
       "",
       true,
       ""},
      {"the keyword in any letter case", {"/kl:x"}, false, "", "", true, "x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by value, since the Resolved returned by resolve() is gone at the end of this
    // statement.
    const TextFilterSettings f = resolve(c.entries).settings.filters;
    EXPECT_EQ(f.blocks, c.blocks);
    EXPECT_EQ(f.blockBegin, c.blockBegin);
    EXPECT_EQ(f.blockEnd, c.blockEnd);
    EXPECT_EQ(f.keyLines, c.keyLines);
    EXPECT_EQ(f.lineKey, c.lineKey);
    EXPECT_EQ(f.lineTails, c.lineTails);
    EXPECT_EQ(f.tailKey, c.tailKey);
  }
  const TextFilterSettings flags = resolve({"/DL", "/DT", "/DS"}).settings.filters;
  EXPECT_TRUE(flags.emptyLines && flags.tabs && flags.blanks);
  const TextFilterSettings none = resolve({}).settings.filters;
  EXPECT_FALSE(none.emptyLines || none.tabs || none.blanks || none.blocks || none.keyLines ||
               none.lineTails);
}

// The three header rules are independent and can be set together. For the heading the order of the
// options does not matter: "/HR2" before "/HR1" still gives the reference file.
TEST(Settings, HeaderRulesHeadingAndGrouping) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    bool emptyLine;
    std::string text;       // shown()
    std::string lineStart;  // shown()
    HeadingSource heading;
    // A line count of 1 is stored as 0, the same as no grouping by count, so "/M#: " with "1"
    // equals an empty Grouping.
    Grouping grouping;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false, "none", "none", HeadingSource::none, {}},
      {"every header rule",
       {"/HE", "/HE:end", "/HEL: ", "--"},
       true,
       "\"end\"",
       "\"--\"",
       HeadingSource::none,
       {}},
      {"a header text at the end is empty",
       {"/HE: "},
       false,
       "\"\"",
       "none",
       HeadingSource::none,
       {}},
      {"the reference heading wins",
       {"/HR2", "/HR1"},
       false,
       "none",
       "none",
       HeadingSource::referenceFile,
       {}},
      {"the new file's heading", {"/HR2"}, false, "none", "none", HeadingSource::newFile, {}},
      {"every grouping",
       {"/M", "/M:", "/M#:3"},
       false,
       "none",
       "none",
       HeadingSource::none,
       {true, true, 3}},
      {"records of one line are no grouping",
       {"/M#: ", "1"},
       false,
       "none",
       "none",
       HeadingSource::none,
       {false, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = resolve(c.entries).settings;
    EXPECT_EQ(s.header.emptyLine, c.emptyLine);
    EXPECT_EQ(shown(s.header.text), c.text);
    EXPECT_EQ(shown(s.header.lineStart), c.lineStart);
    EXPECT_EQ(s.heading, c.heading);
    EXPECT_EQ(s.grouping.paragraphs, c.grouping.paragraphs);
    EXPECT_EQ(s.grouping.doubleSpaced, c.grouping.doubleSpaced);
    EXPECT_EQ(s.grouping.lineCount, c.grouping.lineCount);
  }
}

TEST(Settings, FileNamesOfInputsHeaderFilesAndInsert) {
  // The entries take the indices 3 to 7, so h1 is argument 4. "/HRF2" is entry 7 and its missing
  // name would be entry 8, the index expected below.
  const Resolved all = resolve({"/HRF1o", "h1", "/i", "ins.txt", "/HRF2"});
  const Settings& s = all.settings;
  EXPECT_STREQ(s.referenceName, "ref");
  EXPECT_STREQ(s.newName, "new");
  EXPECT_STREQ(s.insertName, "ins.txt");
  // The optional must hold a value before it is dereferenced, so a missing one ends the test here.
  ASSERT_TRUE(s.referenceHeaderFile);
  EXPECT_EQ(s.referenceHeaderFile->argument, 4);
  EXPECT_STREQ(s.referenceHeaderFile->name, "h1");
  EXPECT_TRUE(s.referenceHeaderFile->named);
  // The o at the end of "/HRF1o" gives leave to overwrite for this header file only; the other one
  // stays without it.
  EXPECT_TRUE(s.referenceHeaderFile->overwrite);
  // "/HRF2" as the last entry asks for a header file without a name: the
  // checks report it.
  ASSERT_TRUE(s.newHeaderFile);
  EXPECT_EQ(s.newHeaderFile->argument, 8);
  EXPECT_FALSE(s.newHeaderFile->named);
  EXPECT_FALSE(s.newHeaderFile->overwrite);

  // The insert option as the last entry leaves a null name, unlike a header file, which is still
  // requested but marked as not named.
  const Settings bare = resolve({"/i"}).settings;
  EXPECT_EQ(bare.insertName, nullptr);
  EXPECT_FALSE(bare.referenceHeaderFile);
  EXPECT_FALSE(bare.newHeaderFile);
  // A missing input name is null too; resolving does not fail on it.
  const Settings alone = resolve({}, {"prog", "ref"}).settings;
  EXPECT_STREQ(alone.referenceName, "ref");
  EXPECT_EQ(alone.newName, nullptr);
}

// Argument 0 is the program's own entry, so name is "prog" and not null. Only named tells such a
// request from one with a real file name.
TEST(Settings, AResultWithoutANameShowsTheProgramName) {
  const Resolved resolved = resolve({"/z"});
  const ResultRequests& requests = resolved.settings.results;
  ASSERT_EQ(requests.count, 1);
  const FileRequest& file = requests.list[0].file;
  EXPECT_EQ(file.argument, 0);
  EXPECT_STREQ(file.name, "prog");
  EXPECT_FALSE(file.named);
  // findRequest returns the address of the entry inside the list, not of a copy, and null for an
  // index that nobody requested.
  EXPECT_EQ(findRequest(requests, requests.list[0].executionIndex), &requests.list[0]);
  EXPECT_EQ(findRequest(requests, requests.list[0].executionIndex + 1), nullptr);
}

// What a note on a terminal names: the switch groups that select nothing and
// the names beyond the last switch group's, in the order of the arguments,
// and the group or option that asked for each file.
TEST(Settings, PassedOverEntriesAndWhoAsksForEachFile) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    std::string passedOver;  // "group:" or "name:" and the text, one after another
  };
  // Names are left over by count, not by position. In "a b /q c /z d" the two groups use up a and
  // b, so c and d are reported although c stands before /z. A group that selects nothing also uses
  // up a name, which is why "/q a" reports only the group.
  const std::vector<Case> cases = {
      {"every group selects a result", {"a", "/z", "/w", "b"}, ""},
      {"an unknown letter alone", {"/q", "a"}, "group:/q "},
      {"letters that make no combination", {"a", "/zw"}, "group:/zw "},
      {"overwriting alone", {"/o"}, "group:/o "},
      {"a name after the last pair", {"a", "/z", "-z"}, "name:-z "},
      {"names before and after the groups",
       {"a", "b", "/q", "c", "/z", "d"},
       "group:/q name:c name:d "},
      {"global options that count as groups are no ignored group", {"/DS", "/HE", "a"}, ""},
      {"an option's value is no name", {"/z", "a", "/i", "ins.txt"}, ""},
      {"no switch groups", {"a", "b"}, "name:a name:b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolved resolved = resolve(c.entries);
    const PassedOverEntries& entries = resolved.settings.passedOver;
    std::string got;
    for (int k = 0; k < entries.count; ++k) {
      const PassedOver& entry = entries.list[static_cast<std::size_t>(k)];
      // Kind and text go into one string, so a single comparison checks the content, the number
      // and the order of the entries.
      got += std::string(entry.group ? "group:" : "name:") + entry.text + " ";
    }
    EXPECT_EQ(got, c.passedOver);
  }

  // Three groups ask for two combinations, since "/Zl" and "/zl" are the same one. The results
  // stand in execution order, z before zl, although "/Zl" came first on the command line.
  const Resolved files = resolve({"a", "/Zl", "/HRF1", "h", "/z", "b", "/zl"});
  const Settings& s = files.settings;
  ASSERT_EQ(s.results.count, 2);
  EXPECT_STREQ(s.results.list[0].file.requestedBy, "/z");
  EXPECT_STREQ(s.results.list[1].file.requestedBy, "/zl") << "the later of two groups";
  ASSERT_TRUE(s.referenceHeaderFile);
  EXPECT_STREQ(s.referenceHeaderFile->requestedBy, "/HRF1");
}
