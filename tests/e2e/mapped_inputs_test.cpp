// Inputs that are mapped instead of copied, cut short or written while the
// run goes on: never a crash, never a result built from them put in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch_directory.hpp"
#include "support/test_switches.hpp"

namespace {

// Lines enough for a mapped file (at least a megabyte), half of them in
// the other file too.
std::string linesFrom(int first, int count) {
  std::string text;
  for (int k = first; k < first + count; ++k) text += "line number " + std::to_string(k) + "\n";
  return text;
}

struct PhaseCase {
  const char* phase;  // the phase the run pauses at
  const char* file;   // the input changed there
  bool cut;           // cut short (else one byte written in place)
};

// The run pauses as it enters a phase; the test cuts the reference or new
// file short there (or writes into it) and lets it go on. The file is
// reported like one that cannot be read (message 1, EIO, status 3), and
// neither result takes its name.
TEST(MappedInputs, AnInputCutShortOrWrittenInAnyPhaseIsReportedAndNoResultIsPutInPlace) {
  if (!kSwitchBuilt) GTEST_SKIP() << "this build has no phase switch (TARVEX_ALLOCATION_FAULTS)";
  if (std::getenv("TARVEX_TEST_MEMORY") != nullptr) {
    GTEST_SKIP() << "a run by way of spill files reads its inputs once, as they are";
  }
  const std::vector<PhaseCase> cases = {
      {"new", "ref.txt", true},      // the reference mapped and cut
      {"classes", "ref.txt", true},  // both cut, before the classification
      {"classes", "new.txt", true},
      {"results", "new.txt", true},   // classified, before the first result
      {"results", "ref.txt", false},  // written in place
  };
  const std::string reference = linesFrom(0, 80000);
  const std::string newText = linesFrom(40000, 80000);
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.cut ? " cut short" : " written") + " at " + c.phase);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/zo", "w.txt", "/wo"};
    run.files = {{"ref.txt", reference}, {"new.txt", newText}};
    run.environment = {std::string("TARVEX_PAUSE_PHASE=") + c.phase + ":paused"};
    // The thread sanitizer takes the zero page mapped over a cut page for a
    // write that races with the other workers' reads of it; on one
    // processor the page is mapped by the thread that reads it.
    run.oneProcessor = threadSanitized();
    bool paused = false;
    run.whileRunning = [&](int pid, const std::string& directory) {
      const std::string mark = directory + "/paused";
      // Bounded by the run itself: it pauses a minute at most.
      while (access(mark.c_str(), F_OK) != 0 && !hasEnded(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (hasEnded(pid)) return;
      paused = true;
      const std::string path = directory + "/" + c.file;
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      if (c.cut) {
        EXPECT_EQ(ftruncate(fd, 100), 0);
      } else {
        EXPECT_EQ(pwrite(fd, "X", 1, 5000), 1);
        // The time of the write must differ from the one the run saw.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(pwrite(fd, "Y", 1, 5001), 1);
      }
      close(fd);
      unlink(mark.c_str());
    };
    const ProgramResult result = runProgramCase(run);
    ASSERT_TRUE(paused) << "the run never paused";
    EXPECT_EQ(result.status, 3);
    const std::string tail = catalogueLine(1) + std::to_string(EIO) + ", \n";
    ASSERT_GE(result.out.size(), tail.size()) << showBytes(result.out);
    EXPECT_EQ(showBytes(result.out.substr(result.out.size() - tail.size())), showBytes(tail));
    EXPECT_EQ(result.files.count("z.txt"), 0u) << "a result was put in place";
    EXPECT_EQ(result.files.count("w.txt"), 0u) << "a result was put in place";
  }
}

// The lines of `text` with a carriage return before every line feed.
std::string withReturnsOf(const std::string& text) {
  std::string withReturns;
  for (const char byte : text) {
    if (byte == '\n') withReturns += '\r';
    withReturns += byte;
  }
  return withReturns;
}

// Whole inputs, mapped: the same results as a copy of them (smaller files
// are copied). A mapped file with carriage returns before its line feeds
// gives the records without them; a Ctrl-Z as the very last byte, which
// ends the text a byte early, makes the same lines read into memory.
TEST(MappedInputs, AMappedInputGivesTheResultsOfACopiedOne) {
  const std::string reference = linesFrom(0, 80000) + "a last line without line feed";
  const std::string newText =
      std::string("\0zero\n", 6) + "a lone\rreturn\n" + linesFrom(40000, 80000) + "\rlast\r";
  const std::string withReturns = withReturnsOf(newText);
  const std::string copiedText = withReturns + "\x1A";
  // With the run's own memory the sizes alone choose the mode; with less,
  // the line feeds are counted first, through the mapping of a file that
  // may be mapped, which the load then takes over (or, with a Ctrl-Z, gives
  // up for a copy).
  for (const char* memory : {"", "TARVEX_MEMORY=64M"}) {
    SCOPED_TRACE(*memory != '\0' ? memory : "the run's own memory");
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/zo"};
    if (*memory != '\0') run.environment = {memory};
    run.files = {{"ref.txt", reference}, {"new.txt", newText}};
    const ProgramResult mapped = runProgramCase(run);
    EXPECT_EQ(mapped.status, 0);
    ASSERT_EQ(mapped.files.count("z.txt"), 1u);
    for (const std::string* other : {&withReturns, &copiedText}) {
      run.files = {{"ref.txt", reference}, {"new.txt", *other}};
      const ProgramResult result = runProgramCase(run);
      EXPECT_EQ(result.status, 0);
      ASSERT_EQ(result.files.count("z.txt"), 1u);
      EXPECT_EQ(mapped.files.at("z.txt"), result.files.at("z.txt"));
      EXPECT_EQ(mapped.out, result.out);
    }
  }
}

TEST(MappedInputs, LargeMappedInputsGiveTheResultsOfCopiesOnOneProcessorAndOnMany) {
  // Inputs large enough to be cut in pieces, their records hashed by the
  // cut: mapped, with their line feeds counted ahead for the mode choice
  // (with less memory) or not, with carriage returns before the line feeds
  // or not, and copied (with a Ctrl-Z at the very end).
  const std::string reference = linesFrom(0, 240000) + "a last line without line feed";
  const std::string newText = std::string("\0zero\n", 6) + linesFrom(120000, 240000);
  const std::string withReturns = withReturnsOf(newText);
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/zo", "n.txt", "/nz"};
  run.files = {{"ref.txt", reference}, {"new.txt", withReturns + "\x1A"}};
  const ProgramResult copied = runProgramCase(run);
  ASSERT_EQ(copied.status, 0) << copied.out;
  for (const bool oneProcessor : {false, true}) {
    for (const char* memory : {"", "TARVEX_MEMORY=64M"}) {
      for (const std::string* text : {&newText, &withReturns}) {
        run.files = {{"ref.txt", reference}, {"new.txt", *text}};
        SCOPED_TRACE(std::string(oneProcessor ? "one processor, " : "every processor, ") +
                     (*memory != '\0' ? memory : "the run's own memory") +
                     (text == &withReturns ? ", with carriage returns" : ""));
        run.oneProcessor = oneProcessor;
        run.environment.clear();
        if (*memory != '\0') run.environment = {memory};
        const ProgramResult mapped = runProgramCase(run);
        ASSERT_EQ(mapped.status, 0) << mapped.out;
        EXPECT_EQ(mapped.out, copied.out);
        for (const char* name : {"z.txt", "n.txt"}) {
          ASSERT_EQ(mapped.files.count(name), 1u) << name;
          EXPECT_TRUE(mapped.files.at(name) == copied.files.at(name)) << name << " differs";
        }
      }
    }
  }
}

// A result that is written into the new file itself (its name has a
// second link, so the file keeps its inode) does not change the text the
// results after it are made of: the run reads such an input as a copy.
TEST(MappedInputs, AResultWrittenIntoAnInputLeavesTheLaterResultsAsTheyWere) {
  const ScratchDirectory dir("tarvex-mapped-written");
  const std::string reference = linesFrom(0, 40000);
  const std::string newText = linesFrom(20000, 80000);
  for (const char* name : {"message", "messageEN"}) {
    std::ofstream(dir / name, std::ios::binary)
        << fileBytes(std::string(TARVEX_SOURCE_DIR) + "/" + name);
  }
  std::ofstream(dir / "ref.txt", std::ios::binary) << reference;
  std::ofstream(dir / "new.txt", std::ios::binary) << newText;
  ASSERT_EQ(link((dir / "new.txt").c_str(), (dir / "link.txt").c_str()), 0);
  const std::string line = "cd '" + dir.path +
                           "' && '" TARVEX_BINARY
                           "' ref.txt new.txt new.txt /zo later.txt /zlo > console 2>&1";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << fileBytes(dir / "console");
  // The new lines, and the same with their numbers, as the new file was.
  std::string added;
  for (int k = 40000; k < 100000; ++k) {
    added += "line number " + std::to_string(k) + "\r\n";
  }
  EXPECT_TRUE(fileBytes(dir / "new.txt") == added) << "the new lines in place of the new file";
  EXPECT_TRUE(fileBytes(dir / "link.txt") == added) << "on both its names";
  const ScratchDirectory plain("tarvex-mapped-plain");
  for (const char* name : {"message", "messageEN"}) {
    std::ofstream(plain / name, std::ios::binary)
        << fileBytes(std::string(TARVEX_SOURCE_DIR) + "/" + name);
  }
  std::ofstream(plain / "ref.txt", std::ios::binary) << reference;
  std::ofstream(plain / "new.txt", std::ios::binary) << newText;
  const std::string once = "cd '" + plain.path +
                           "' && '" TARVEX_BINARY "' ref.txt new.txt later.txt /zlo > console 2>&1";
  ASSERT_EQ(std::system(once.c_str()), 0) << fileBytes(plain / "console");
  EXPECT_TRUE(fileBytes(dir / "later.txt") == fileBytes(plain / "later.txt"))
      << fileBytes(dir / "later.txt").size() << " bytes of the later result";
}

}  // namespace
