// The progress line of a long run: on a terminal's standard error only, drawn
// in place and erased before the console writes and at the end; standard
// output and the result files stay byte for byte as they are without it.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/terminal_run.hpp"
#include "support/terminal_screen.hpp"

namespace {

// A run that takes about a second and a half: its reference file is a FIFO
// that gets its lines only then. Its result to /dev/full fails at the end, so
// that a message comes while the line is shown.
struct SlowRun {
  std::string directory;
  unsigned short columns = 80;  // the terminal's width

  SlowRun() {
    directory = makeScratchDirectory("tarvex-progress");
    EXPECT_FALSE(directory.empty());
    std::error_code copied;
    std::filesystem::copy_file(std::string(TARVEX_SOURCE_DIR) + "/messageEN",
                               directory + "/messageEN", copied);
    EXPECT_FALSE(copied) << copied.message();
    std::ofstream(directory + "/new", std::ios::binary) << "b\nc\n";
    EXPECT_EQ(mkfifo((directory + "/ref").c_str(), 0600), 0);
  }
  ~SlowRun() {
    if (std::getenv("TARVEX_KEEP_SCRATCH") == nullptr) {
      EXPECT_TRUE(removeScratchDirectory(directory));
    }
  }

  TerminalRun run(Output output, bool errorToPipe, std::vector<std::string> environment,
                  std::vector<std::string> arguments = {"ref", "new", "res", "/zo", "/dev/full",
                                                        "/wo"}) {
    TerminalProgram program;
    program.arguments = std::move(arguments);
    program.directory = directory;
    program.environment = std::move(environment);
    program.output = output;
    program.errorToPipe = errorToPipe;
    program.columns = columns;
    const std::string fifo = directory + "/ref";
    program.whileRunning = [fifo](int pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // The program opens the FIFO once it reads its input; should it end
      // before, there is no reader and the test goes on.
      int fd = -1;
      while (fd < 0 && !hasEnded(pid)) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GE(fd, 0) << "the program never opened its reference file";
      fcntl(fd, F_SETFL, 0);
      EXPECT_EQ(write(fd, "a\nb\n", 4), 4);
      close(fd);
    };
    return runOnTerminal(program);
  }
};

// What the meter writes: a line drawn ("\r", text, erase to the end of the
// line) or erased ("\r", erase to the end of the line). The segments of
// `bytes` that are such, as offset and length.
std::vector<std::pair<std::size_t, std::size_t>> progressSegments(const std::string& bytes) {
  static const std::string kEnd = "\x1b[K";
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  for (std::size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at)) {
    const std::size_t stop = bytes.find_first_of("\r\n\x1b", at + 1);
    if (stop != std::string::npos && bytes.compare(stop, kEnd.size(), kEnd) == 0) {
      segments.emplace_back(at, stop + kEnd.size() - at);
      at = stop + kEnd.size();
    } else {
      ++at;
    }
  }
  return segments;
}

std::string withoutProgress(const std::string& bytes) {
  std::string rest;
  std::size_t from = 0;
  for (const auto& [at, length] : progressSegments(bytes)) {
    rest.append(bytes, from, at - from);
    from = at + length;
  }
  return rest.append(bytes, from, std::string::npos);
}

}  // namespace

TEST(Progress, OnATerminalALongRunShowsItsPhaseAndTheConsoleBytesStayAsTheyAre) {
  // Without the line: TARVEX_PROGRESS=0, and standard error into a pipe.
  SlowRun slow;
  const TerminalRun off = slow.run(Output::terminal, false, {"TARVEX_PROGRESS=0"});
  EXPECT_EQ(off.status, 5);
  EXPECT_EQ(showBytes(fileBytes(slow.directory + "/res")), showBytes(crlf("c\n")));
  const std::string plain = off.terminal;
  EXPECT_NE(plain.find("temp = 5  /dev/full\n"), std::string::npos) << showBytes(plain);
  EXPECT_NE(plain.find("The result file cannot be created\n/dev/full\n"), std::string::npos);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << showBytes(plain);

  const TerminalRun piped = slow.run(Output::terminal, true, {});
  EXPECT_EQ(piped.status, 5);
  EXPECT_EQ(showBytes(piped.error), "") << "a pipe got progress";
  EXPECT_EQ(showBytes(piped.terminal), showBytes(plain));

  // Standard output and standard error on the terminal: the line shows while
  // the run waits for its reference file, and every line drawn is drawn anew
  // or erased before the console's next byte and before the end.
  const TerminalRun shown = slow.run(Output::terminal, false, {});
  EXPECT_EQ(shown.status, 5);
  EXPECT_EQ(showBytes(fileBytes(slow.directory + "/res")), showBytes(crlf("c\n")));
  EXPECT_NE(shown.terminal.find("\rtarvex: reading the reference file\x1b[K"), std::string::npos)
      << showBytes(shown.terminal);
  EXPECT_EQ(showBytes(withoutProgress(shown.terminal)), showBytes(plain));
  const std::string erase = "\r\x1b[K";
  for (const auto& [at, length] : progressSegments(shown.terminal)) {
    if (shown.terminal.compare(at, length, erase) == 0) continue;
    EXPECT_EQ(shown.terminal.compare(at + length, 1, "\r"), 0)
        << "a line drawn is left for a console byte or the end: " << showBytes(shown.terminal);
  }

  // Standard output into a pipe: its bytes as without the line; the
  // terminal gets the line alone.
  const TerminalRun redirected = slow.run(Output::pipe, false, {});
  EXPECT_EQ(redirected.status, 5);
  EXPECT_EQ(showBytes(redirected.redirected), showBytes(plain));
  EXPECT_NE(redirected.terminal.find("\rtarvex: "), std::string::npos);
  EXPECT_EQ(showBytes(withoutProgress(redirected.terminal)), "");
}

// On a terminal narrower than the line the line is cut to fit: once it is
// erased, the screen shows what standard output wrote and nothing else.
TEST(Progress, LeavesNoRowBehindOnANarrowTerminal) {
  SlowRun slow;
  for (const int columns : {30, 50}) {
    SCOPED_TRACE(columns);
    slow.columns = static_cast<unsigned short>(columns);
    const TerminalRun off = slow.run(Output::terminal, false, {"TARVEX_PROGRESS=0"});
    const TerminalRun shown = slow.run(Output::terminal, false, {});
    EXPECT_EQ(shown.status, 5);
    EXPECT_NE(shown.terminal.find("\rtarvex: reading the"), std::string::npos)
        << showBytes(shown.terminal);
    EXPECT_EQ(showScreen(terminalScreen(shown.terminal, columns)),
              showScreen(terminalScreen(off.terminal, columns)))
        << showBytes(shown.terminal);
  }
}

// A note at the end of a run comes after the line is erased for the last
// time, and the screen keeps it beside what standard output wrote.
TEST(Progress, ANoteComesOnceTheLineIsErased) {
  SlowRun slow;
  slow.columns = 30;
  const TerminalRun run = slow.run(Output::terminal, false, {}, {"ref", "new", "/q"});
  EXPECT_EQ(run.status, 0);
  const std::string shown = "/q 2\ntarvex: \"/q\" requests no result and was ignored\n";
  const std::string last = "tarvex: no switch group requests a result, so none was written\n";
  const std::size_t lineAt = run.terminal.find("\rtarvex: reading the");
  EXPECT_NE(lineAt, std::string::npos) << showBytes(run.terminal);
  EXPECT_GE(lineAt, shown.size()) << "the line comes after the first note";
  EXPECT_EQ(showBytes(withoutProgress(run.terminal)), showBytes(shown + last));
  const std::size_t lastAt = run.terminal.size() - last.size();
  for (const auto& [at, length] : progressSegments(run.terminal)) {
    EXPECT_LE(at + length, lastAt) << showBytes(run.terminal);
  }
  EXPECT_EQ(showScreen(terminalScreen(run.terminal, 30)),
            showScreen(terminalScreen(shown + last, 30)));
}

// A result written to the terminal itself: no line stands between its lines.
TEST(Progress, NoLineWhenAResultGoesToTheTerminal) {
  SlowRun slow;
  const TerminalRun run =
      slow.run(Output::terminal, false, {}, {"ref", "new", "/dev/stdout", "/zo"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(showBytes(run.terminal), showBytes("/zo 3\ntemp = 3  /dev/stdout\nc\r\n"));
}
