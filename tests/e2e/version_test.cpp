#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"

namespace {

// The help screen as the program shows it without arguments.
std::string helpScreen(const std::optional<std::string>& lang) {
  ProgramRun run;
  run.lang = lang;
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0);
  return result.out;
}

}  // namespace

TEST(Version, TheVersionArgumentAlonePrintsTheVersionOfTheBuild) {
  const std::string version = std::string("tarvex ") + TARVEX_VERSION + "\n";
  EXPECT_TRUE(std::regex_match(version, std::regex("tarvex [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version;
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
      {"upper case", {"--VERSION"}, {}},
      {"one dash", {"-version"}, {}},
      {"with a value", {"--version=1"}, {}},
      {"without dashes", {"version"}, {}},
      {"abbreviated", {"--v"}, {}},
      {"in German", {"--Version"}, "de_DE"},
  };
  const std::string english = helpScreen({});
  const std::string german = helpScreen("de_DE");
  ASSERT_NE(english, german);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.lang = c.lang;
    expectRun(run, {0, c.lang ? german : english, {}});
  }
}

TEST(Version, TheVersionArgumentBeforeAnotherIsAnOrdinaryCommandLine) {
  // Two arguments without "@": an unusable argument list, not the version.
  ProgramRun run;
  run.arguments = {"--version", "new"};
  expectRun(run, {4, catalogueLine(4), {}});
}
