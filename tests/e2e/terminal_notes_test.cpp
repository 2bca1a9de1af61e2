// Notes for a person at a terminal: what the command line asks for that the
// run passes over, a run that writes no result, and an existing file that
// needs "o" each get one line on standard error when it is a terminal, after
// the trace lines they concern; with standard error anywhere else nothing is
// written there. Standard output, the status and the files stay the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/terminal_run.hpp"

namespace {

// A note line as the terminal gets it.
std::string note(const std::string& text) { return "\x01tarvex: " + text + "\n"; }

// The note lines (marked by note()) taken out, or left in without the mark.
std::string withoutNotes(const std::string& marked) {
  std::string rest;
  for (std::size_t at = 0; at < marked.size();) {
    if (marked[at] == '\x01') {
      at = marked.find('\n', at) + 1;
    } else {
      rest += marked[at++];
    }
  }
  return rest;
}
std::string notesAlone(const std::string& marked) {
  std::string notes;
  for (std::size_t at = marked.find('\x01'); at != std::string::npos;
       at = marked.find('\x01', at + 1)) {
    notes.append(marked, at + 1, marked.find('\n', at) - at);
  }
  return notes;
}
std::string unmarked(std::string marked) {
  std::erase(marked, '\x01');
  return marked;
}

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> lang;
  int status;
  // Standard output with the notes where they come on a terminal that
  // both share.
  std::string terminal;
  std::string result;  // what "res" holds afterwards ("" = not written)
};

}  // namespace

TEST(TerminalNotes, OnATerminalEachPassedOverRequestGetsOneLineAndNothingElseChanges) {
  const std::string existing = "kept\n";
  const std::vector<Case> cases = {
      {"an unknown letter alone",
       {"ref", "new", "/q"},
       std::nullopt,
       0,
       "/q 2\n" + note("\"/q\" requests no result and was ignored") +
           note("no switch group requests a result, so none was written"),
       ""},
      {"letters that make no combination",
       {"ref", "new", "res", "/zw"},
       std::nullopt,
       0,
       "/zw 3\n" + note("\"/zw\" requests no result and was ignored") +
           note("no switch group requests a result, so none was written"),
       ""},
      {"a name after the last pair",
       {"ref", "new", "res", "/z", "-z"},
       std::nullopt,
       0,
       "/z 2\n" + note("\"-z\" has no switch group and was ignored") + "temp = 3  res\n",
       crlf("c\n")},
      {"a run without switch groups",
       {"ref", "new", "/DL"},
       std::nullopt,
       0,
       "/DL 3\n" + note("no switch group requests a result, so none was written"),
       ""},
      {"an existing file without o",
       {"ref", "new", "old.txt", "/zl", "res", "/w"},
       std::nullopt,
       1,
       "/zl 3\n/w 2\ntemp = 3  old.txt\ncannot overwright existing file old.txt\n" +
           note("add \"o\" to \"/zl\" to replace old.txt"),
       ""},
      {"an existing header file without o",
       {"ref", "new", "/HRF2", "old.txt"},
       std::nullopt,
       1,
       "temp = 4  old.txt\ncannot overwright existing file old.txt\n" +
           note("add \"o\" to \"/HRF2\" to replace old.txt"),
       ""},
      {"German in UTF-8: an ignored group that leaves the next one without a name",
       {"ref", "new", "/q", "res", "/z"},
       "de_DE.UTF-8",
       10,
       "/q 2\n/z 2\n" +
           note("\"/q\" w\xC3\xA4hlt kein Resultat und wurde \xC3\xBC"
                "bergangen") +
           "temp = 0  tarvex\nFehlende Zieldatei f\xC3\xBCr die letzte Option\n",
       ""},
      {"German in code page 850",
       {"ref", "new", "old.txt", "/zl", "-z"},
       "de_DE",
       1,
       "/zl 3\n" +
           note("\"-z\" geh\x94rt zu keinem Schalter und wurde \x81"
                "bergangen") +
           "temp = 3  old.txt\ncannot overwright existing file old.txt\n" +
           note("\"o\" an \"/zl\" anh\x84ngen, um old.txt zu ersetzen"),
       ""},
  };
  struct Way {
    const char* name;
    Output output;
    bool errorToPipe;
  };
  const std::vector<Way> ways = {
      {"standard output and error on the terminal", Output::terminal, false},
      {"standard output into a pipe", Output::pipe, false},
      {"standard error into a pipe", Output::pipe, true},
      {"standard output into a file, standard error into a pipe", Output::file, true},
  };
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      ScratchDirectory scratch;
      std::ofstream(scratch / "ref", std::ios::binary) << "a\nb\n";
      std::ofstream(scratch / "new", std::ios::binary) << "b\nc\n";
      std::ofstream(scratch / "old.txt", std::ios::binary) << existing;
      TerminalProgram program;
      program.arguments = c.arguments;
      program.lang = c.lang;
      program.directory = scratch.path;
      // A run slowed down by a sanitizer shows no progress line between.
      program.environment = {"TARVEX_PROGRESS=0"};
      program.output = way.output;
      program.errorToPipe = way.errorToPipe;
      const TerminalRun run = runOnTerminal(program);
      EXPECT_EQ(run.status, c.status);
      const std::string output = withoutNotes(c.terminal);
      if (way.output == Output::terminal) {
        EXPECT_EQ(showBytes(run.terminal), showBytes(unmarked(c.terminal)));
      } else {
        EXPECT_EQ(showBytes(run.redirected), showBytes(output));
        EXPECT_EQ(showBytes(run.terminal),
                  showBytes(way.errorToPipe ? "" : notesAlone(c.terminal)));
      }
      EXPECT_EQ(showBytes(run.error), "");
      EXPECT_EQ(showBytes(fileBytes(scratch / "res")), showBytes(c.result));
      EXPECT_EQ(fileBytes(scratch / "old.txt"), existing);
    }
  }
}
