/*
 * Checks which command lines print the version: "--version" alone does, with LANG unset or German.
 * Near misses must give the same output as a run without arguments in the same language, and a
 * second argument turns the line into an ordinary one that ends with status 4.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"

TEST(Version, TheVersionArgumentAlonePrintsTheVersionOfTheBuild) {
  const std::string number = TARVEX_VERSION;
  EXPECT_FALSE(number.empty());
  // An empty string would give npos here too, so emptiness is ruled out first.
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
  const std::string version = "tarvex " + number + "\n";
  for (const std::optional<std::string>& lang :
       {std::optional<std::string>(), std::optional<std::string>("de_DE.UTF-8")}) {
    SCOPED_TRACE(lang.value_or("LANG not set"));
    ProgramRun run;
    run.arguments = {"--version"};
    run.lang = lang;
    expectRun(run, {0, version, {}});
  }
}

TEST(Version, EveryOtherShortCommandLineShowsTheHelpScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> lang;
  };
  const std::vector<Case> cases = {
      {"upper case", {"--VERSION"}, {}},     {"one dash", {"-version"}, {}},
      {"with a value", {"--version=1"}, {}}, {"without dashes", {"version"}, {}},
      {"abbreviated", {"--v"}, {}},          {"in German", {"--Version"}, "de_DE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.lang = c.lang;
    // The help screen as the program shows it without arguments.
    ProgramRun bare = run;
    // The copy keeps the language of the case, so German is compared with German.
    bare.arguments.clear();
    const ProgramResult help = runProgramCase(bare);
    ASSERT_EQ(help.status, 0);
    // Without this check, a bare run that printed something else would be accepted as long as both
    // outputs agreed.
    ASSERT_EQ(help.out.substr(0, 8), "\nSyntax:");
    expectRun(run, {0, help.out, {}});
  }
}

TEST(Version, TheVersionArgumentBeforeAnotherIsAnOrdinaryCommandLine) {
  // Two arguments without "@": an unusable argument list, not the version.
  ProgramRun run;
  run.arguments = {"--version", "new"};
  expectRun(run, {4, catalogueLine(4), {}});
}
