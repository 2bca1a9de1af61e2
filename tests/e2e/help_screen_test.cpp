#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"
#include "support/terminal_run.hpp"

namespace {

// The help texts as the program writes them, one line end behind each
// (golden/help_english.txt, golden/help_german.txt; the German one in UTF-8).
std::string goldenHelp(const std::string& name) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/tests/e2e/golden/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

// The German texts in code page 850: o umlaut 0x94, u umlaut 0x81.
std::string cp850(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.substr(i, 2) == "\xC3\xB6") {
      bytes += '\x94';
      ++i;
    } else if (utf8.substr(i, 2) == "\xC3\xBC") {
      bytes += '\x81';
      ++i;
    } else {
      bytes += utf8[i];
    }
  }
  return bytes;
}

// Into a pipe or a file the help is its texts as they stand: a line end, the
// 17 texts each with a line end, the prompt and a last line end.
//
// On a terminal of 25 rows and 80 columns the pager clears the screen first
// and homes the cursor with every clear (a terminal clears on "\x1b[2J" but
// leaves its cursor where it was, while the pager counts rows from the top).
// The English help ends with its prompt on row 23 and never pauses.
std::string englishHelp(bool terminal = false) {
  const std::string start = terminal ? "\x1b[2J\x1b[H\n" : "\n";
  return start + goldenHelp("help_english.txt") + "type any key\n" + "\n";
}

// On the terminal the German help reaches row 24 inside its last text: the
// second line of that text starts on row 22 and takes rows 22, 23 and 24 (80
// columns each), so the pager stops before its 161st character, writes a line
// end and clears the screen; the rest goes on from the top, and the limit is
// never reached again.
std::string germanHelp(bool utf8, bool terminal = false) {
  std::string texts = goldenHelp("help_german.txt");
  if (terminal) {
    const std::string rest = "erden nicht angezeigt.\n";
    EXPECT_EQ(texts.substr(texts.size() - rest.size()), rest);
    texts.insert(texts.size() - rest.size(), "\n\x1b[2J\x1b[H");
  }
  const std::string start = terminal ? "\x1b[2J\x1b[H\n" : "\n";
  const std::string bytes = start + texts + "Weiter mit einer Taste\n" + "\n";
  return utf8 ? bytes : cp850(bytes);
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
      {"--help", {"--help"}, {}, englishHelp()},
      {"-h", {"-h"}, {}, englishHelp()},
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

// On a terminal the pager clears, pauses where the text reaches the bottom and
// waits for a last key.
TEST(HelpScreen, OnATerminalThePagerClearsPausesAndWaitsForTheLastKey) {
  struct TerminalCase {
    const char* name;
    std::optional<std::string> lang;
    std::string keys;  // one per key wait
    std::string out;
  };
  const std::vector<TerminalCase> cases = {
      {"english: no pause, the closing key", {}, "x", englishHelp(true)},
      {"german: a pause inside the last text, then the closing key", "de_DE.UTF-8", "xy",
       germanHelp(true, true)},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalProgram program;
    program.lang = c.lang;
    program.keys = c.keys;
    const TerminalRun run = runOnTerminal(program);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(showBytes(run.terminal), showBytes(c.out));
  }
}

// "tarvex --help | less" and "tarvex --help > help.txt" typed on a terminal:
// standard input is the terminal, but the help goes elsewhere, so there is no
// screen to clear and no page to wait at, and no key is waited for (none is
// typed: a wait would hang until the deadline). The German help, which
// pauses on the terminal, comes whole.
TEST(HelpScreen, IntoAPipeOrAFileTheTextsComeAsTheyStandAndNoKeyIsWaitedFor) {
  struct RedirectedCase {
    const char* name;
    Output output;
    std::optional<std::string> lang;
    std::string out;
  };
  const std::vector<RedirectedCase> cases = {
      {"english into a pipe", Output::pipe, {}, englishHelp()},
      {"german into a pipe", Output::pipe, "de_DE.UTF-8", germanHelp(true)},
      {"german into a file", Output::file, "de_DE.UTF-8", germanHelp(true)},
      {"english into a file", Output::file, {}, englishHelp()},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalProgram program;
    program.arguments = {"--help"};
    program.lang = c.lang;
    program.output = c.output;
    const TerminalRun run = runOnTerminal(program);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(showBytes(run.redirected), showBytes(c.out));
    EXPECT_EQ(run.redirected.find('\x1b'), std::string::npos);
    EXPECT_EQ(showBytes(run.terminal), "") << "the terminal got bytes of its own";
  }
}
