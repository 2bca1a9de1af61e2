#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/cmdline_expect.hpp"
#include "support/cmdline_help_texts.hpp"
#include "support/run_program.hpp"

namespace {

// On the 25 rows of 80 columns of the test console the English help ends with
// its prompt on row 23 and never pauses.
std::string englishHelp() {
  std::string bytes = "\x1b[2J\n";
  for (std::string_view text : kEnglishHelp) bytes += std::string(text) + "\n";
  return bytes + "type any key\n" + "\n";
}

// The German help reaches row 24 inside its last text: the second line of that
// text starts on row 22 and takes rows 22, 23 and 24 (80 columns each), so the
// pager stops before its 161st character, writes a line end and clears the
// screen; the rest goes on from the top, and the limit is never reached again.
std::string germanHelp(bool utf8) {
  std::string bytes = "\x1b[2J\n";
  for (std::size_t k = 0; k < 16; ++k) bytes += std::string(kGermanHelp[k]) + "\n";
  std::string last(kGermanHelp[16]);
  const std::string rest = "erden nicht angezeigt.";
  EXPECT_EQ(last.substr(last.size() - rest.size()), rest);
  last.insert(last.size() - rest.size(), "\n\x1b[2J");
  bytes += last + "\n" + "Weiter mit einer Taste\n" + "\n";
  return utf8 ? bytes : cmdlineCp850(bytes);
}

struct HelpCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> lang;
  std::string out;
  bool catalogues = true;
};

}  // namespace

TEST(HelpScreen, TooFewArgumentsOrTheHelpSwitchShowTheScreenAndEndWithStatus0) {
  const std::vector<HelpCase> cases = {
      {"no arguments", {}, {}, englishHelp()},
      {"one argument", {"ref"}, {}, englishHelp()},
      {"help switch alone", {"/?"}, {}, englishHelp()},
      {"help switch before two more", {"/?", "new"}, {}, englishHelp()},
      {"help switch before a full command", {"/?", "new", "res", "/z"}, {}, englishHelp()},
      {"english locale", {}, "en_US.UTF-8", englishHelp()},
      {"german in code page 850", {}, "de_DE", germanHelp(false)},
      {"german upper case", {"/?", "x", "y"}, "DEU", germanHelp(false)},
      {"german in UTF-8", {}, "de_DE.UTF-8", germanHelp(true)},
      {"no catalogue needed", {"ref"}, {}, englishHelp(), false},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.lang = c.lang;
    run.catalogues = c.catalogues;
    run.files = {{"ref", "a\n"}, {"new", "b\n"}, {"res", "keep\n"}};
    // The help touches no file: res is neither replaced nor checked.
    expectRun(run, {0, c.out, cmdlineUnchanged(run.files)});
  }
}
