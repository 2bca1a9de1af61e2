/*
 * Runs the program as a whole on inputs that are hard to load and checks its status, console
 * output and result files. Two tests walk a table and make one run for each case: inputs that stop
 * the run before a result exists, and texts whose line ends or Ctrl-Z change what counts as a
 * line. Two more cover an insert file that is not there and a reference file that is a pipe, which
 * the test itself has to fill while the run is going on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

// The trace and check lines of the arguments ref new out.txt /z.
const std::string kZRunLines = "/z 2\ntemp = 3  out.txt\n";

// One run that must fail. A missing input is made by leaving its name out of `files`, and a
// directory by giving a file below it, as "dir/x" does for "dir".
struct FailureCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  std::optional<std::string> lang;
  std::string out;  // "{dir}" stands for the scratch directory
  int status;
};

// Fills in each mark, so "{dir}/ins.txt" with "/tmp/t" becomes "/tmp/t/ins.txt". The search starts
// again at the front after a replacement, so the loop ends only if the directory's path does not
// contain the mark itself.
std::string withDirectory(std::string text, const std::string& directory) {
  const std::string mark = "{dir}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), directory);
  }
  return text;
}

TEST(FileLoading, AnInputFileThatCannotBeUsedEndsTheRunBeforeAnyResult) {
  const std::vector<std::string> zRun = {"ref.txt", "new.txt", "out.txt", "/z"};
  const std::string german = "de_DE";
  // The texts are exact to the byte: the English message for the reference file starts with a
  // small letter and has a blank before its line feed, the one for the new file has neither.
  const std::vector<FailureCase> cases = {
      {"empty reference file",
       {{"ref.txt", ""}, {"new.txt", "a\n"}},
       zRun,
       std::nullopt,
       kZRunLines + "file ref.txt is empty \n",
       1},
      {"empty new file",
       {{"ref.txt", "a\n"}, {"new.txt", ""}},
       zRun,
       std::nullopt,
       kZRunLines + "File new.txt is empty\n",
       1},
      {"empty reference file, German",
       {{"ref.txt", ""}, {"new.txt", "a\n"}},
       zRun,
       german,
       kZRunLines + catalogueLine(1, true) + " Die Datei ref.txt ist leer\n",
       1},
      {"empty new file, German",
       {{"ref.txt", "a\n"}, {"new.txt", ""}},
       zRun,
       german,
       kZRunLines + catalogueLine(1, true) + " Die Datei new.txt ist leer\n",
       1},
      {"a device that delivers nothing is an empty file",
       {{"new.txt", "a\n"}},
       {"/dev/null", "new.txt", "out.txt", "/z"},
       std::nullopt,
       kZRunLines + "file /dev/null is empty \n",
       1},
      {"missing reference file",
       {{"new.txt", "a\n"}},
       zRun,
       std::nullopt,
       kZRunLines + catalogueLine(3) + "2, \n",
       3},
      {"missing new file",
       {{"ref.txt", "a\n"}},
       zRun,
       std::nullopt,
       kZRunLines + catalogueLine(3) + "2, \n",
       3},
      {"missing new file, German",
       {{"ref.txt", "a\n"}},
       zRun,
       german,
       kZRunLines + catalogueLine(3, true) + "2, \n",
       3},
      {"a directory as reference file",
       {{"dir/x", ""}, {"new.txt", "a\n"}},
       {"dir", "new.txt", "out.txt", "/z"},
       std::nullopt,
       kZRunLines + catalogueLine(3) + "21, \n",
       3},
      {"a directory as new file",
       {{"ref.txt", "a\n"}, {"dir/x", ""}},
       {"ref.txt", "dir", "out.txt", "/z"},
       std::nullopt,
       kZRunLines + catalogueLine(3) + "21, \n",
       3},
      // Files that open but refuse to be read: the memory map of the process
      // (EIO where nothing is mapped) and its page map (EINVAL for a read
      // that is no multiple of eight bytes long).
      {"a reference file that cannot be read",
       {{"new.txt", "a\n"}},
       {"/proc/self/mem", "new.txt", "out.txt", "/z"},
       std::nullopt,
       kZRunLines + catalogueLine(1) + "5, \n",
       3},
      {"a new file that cannot be read",
       {{"ref.txt", "a\n"}},
       {"ref.txt", "/proc/self/pagemap", "out.txt", "/z"},
       std::nullopt,
       kZRunLines + catalogueLine(1) + "22, \n",
       3},
      {"an insert file that cannot be read",
       {{"ref.txt", "a\n"}, {"new.txt", "b\n"}},
       {"ref.txt", "new.txt", "out.txt", "/z", "/i", "/proc/self/mem"},
       std::nullopt,
       kZRunLines + catalogueLine(1) + "5, \n",
       3},
      {"empty insert file",
       {{"ref.txt", "a\n"}, {"new.txt", "b\n"}, {"ins.txt", ""}},
       {"ref.txt", "new.txt", "out.txt", "/z", "/i", "ins.txt"},
       std::nullopt,
       kZRunLines + catalogueLine(1) + "This file is empti / Die Datei ist Leer {dir}/ins.txt\n",
       1},
      {"the empty insert file is found before the missing reference file",
       {{"new.txt", "b\n"}, {"ins.txt", ""}},
       {"ref.txt", "new.txt", "out.txt", "/z", "/i", "ins.txt"},
       std::nullopt,
       kZRunLines + catalogueLine(1) + "This file is empti / Die Datei ist Leer {dir}/ins.txt\n",
       1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.files = c.files;
    run.arguments = c.arguments;
    run.lang = c.lang;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, c.status);
    // The scratch directory is taken from the result, so the expected text can be completed only
    // after the run.
    EXPECT_EQ(showBytes(result.out), showBytes(withDirectory(c.out, result.directory)));
    // No case supplies an out.txt, so one found here can only come from the run.
    EXPECT_EQ(result.files.count("out.txt"), 0u) << "a result was written";
  }
}

// Unlike an empty insert file, which ends the run with status 1, a missing one changes nothing:
// the output is just the trace lines and the new line b is written as usual.
TEST(FileLoading, AMissingInsertFileIsPassedOverWithoutAWord) {
  ProgramRun run;
  run.files = {{"ref.txt", "a\n"}, {"new.txt", "a\nb\n"}};
  run.arguments = {"ref.txt", "new.txt", "out.txt", "/z", "/i", "nothere.txt"};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kZRunLines);
  EXPECT_EQ(showBytes(result.files.at("out.txt")), showBytes(crlf("b\n")));
}

// The two texts of a run and the lines expected in its three results, written with plain line
// feeds; crlf() turns them into the form of the result files.
struct InputFormCase {
  const char* name;
  std::string reference;
  std::string newText;
  std::string newLines;  // z, w and g as written, before CR LF
  std::string deletedLines;
  std::string sameLines;
};

// Only a carriage return right before a line feed is dropped. In the second case the new text
// "one\ntwo\rX\n\r\n" has the lines "one", "two\rX" and an empty one, so against "one" and "two"
// the last two are new, "two" is deleted and "one" is the same.
TEST(FileLoading, LineEndsAndCtrlZAreReadAsInTextMode) {
  // Some literals are split behind \x1A because the next letter is a hex digit, which the escape
  // would otherwise take in.
  const std::vector<InputFormCase> cases = {
      {"CR LF line ends read as line feeds", "a\r\nb\r\nc\r\n", "b\nc\nd\n", "d\n", "a\n",
       "b\nc\n"},
      {"a lone carriage return stays part of its line", "one\r\ntwo\r\n", "one\ntwo\rX\n\r\n",
       "two\rX\n\n", "two\n", "one\n"},
      {"a carriage return as the last byte stays", "a\nb\r", "a\nb\n", "b\n", "b\r\n", "a\n"},
      {"Ctrl-Z at the end is no part of the last line", "a\nb\n\x1A", "a\nc\x1A", "c\n", "b\n",
       "a\n"},
      {"Ctrl-Z at the end after CR LF line ends", "a\r\nb\r\n\x1A", "a\r\nc\r\n\x1A", "c\n", "b\n",
       "a\n"},
      // The Ctrl-Z becomes a zero byte that ends the line's text as written;
      // the bytes behind it stay, up to the file's last one.
      {"Ctrl-Z in the middle", "x\n",
       "a\nb\x1A"
       "c\nde",
       "a\nb\nde\n", "x\n", ""},
      {"Ctrl-Z in the middle of the reference file",
       "a\x1A"
       "b\nc\nlast",
       "c\nlast\n", "", "a\n", "c\nlast\n"},
      {"Ctrl-Z in the middle with CR LF line ends", "x\r\n", "a\r\nb\x1A\r\nc\r\nde",
       "a\nb\nc\nde\n", "x\n", ""},
      // Only the first Ctrl-Z is looked at: the one at the end stays a byte
      // of the last line.
      {"Ctrl-Z in the middle and at the end", "x\n", "a\x1A\nbc\x1A", "a\nbc\x1A\n", "x\n", ""},
  };
  for (const InputFormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.files = {{"ref.txt", c.reference}, {"new.txt", c.newText}};
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/z", "w.txt", "/w", "g.txt", "/g"};
    // Not const, as operator[] is used below: a result that is absent then compares as an empty
    // text instead of throwing.
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(showBytes(result.files["z.txt"]), showBytes(crlf(c.newLines))) << "new lines";
    EXPECT_EQ(showBytes(result.files["w.txt"]), showBytes(crlf(c.deletedLines))) << "deleted lines";
    EXPECT_EQ(showBytes(result.files["g.txt"]), showBytes(crlf(c.sameLines))) << "same lines";
  }
}

// Writes `bytes` into the FIFO once the run `pid` has opened it; gives up
// when the run ends without reading it.
void feedFifo(const std::string& path, const std::string& bytes, int pid) {
  int fd = -1;
  while (fd < 0 && !hasEnded(pid)) {
    // Without a reader, a non-blocking open for writing fails at once, so the loop can keep
    // checking whether the run has ended. A blocking open would hang the test if the run never
    // opened the FIFO.
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return;
  const int flags = fcntl(fd, F_GETFL);
  // Blocking again from here on: the text is larger than a pipe usually holds, and a non-blocking
  // write to a full pipe would fail and cut it short.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take only part of the bytes, so the next one goes on behind those already taken.
    const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  // The reader sees the end of the file only when the last writer has closed.
  close(fd);
}

TEST(FileLoading, APipeIsReadToItsEnd) {
  const ScratchDirectory directory("tarvex-fifo");
  const std::string fifo = directory / "ref";
  // The FIFO must exist before the run starts, since its path is passed as the reference file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // More than one read's worth, with CR LF line ends.
  std::string reference;
  std::string sameLines;
  for (int k = 0; k < 8; ++k) {
    const std::string line = "line " + std::to_string(k) + std::string(20000, 'x');
    reference += line + "\r\n";
    if (k != 3) sameLines += line + "\n";
  }
  ProgramRun run;
  // The lambda holds references, so `fifo` and the finished `reference` must outlive the run.
  run.whileRunning = [&](int pid, const std::string&) { feedFifo(fifo, reference, pid); };
  std::string newText;
  for (int k = 0; k < 8; ++k) {
    // The same lines as in the reference but with plain line feeds, so they match only if CR LF is
    // read as one line end, also where a read ends between the two bytes.
    newText += k == 3 ? std::string("other\n")
                      : "line " + std::to_string(k) + std::string(20000, 'x') + "\n";
  }
  run.files = {{"new.txt", newText}};
  run.arguments = {fifo, "new.txt", "z.txt", "/z", "g.txt", "/g"};
  ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.files["z.txt"], crlf("other\n"));
  EXPECT_EQ(result.files["g.txt"], crlf(sameLines));
}

}  // namespace
