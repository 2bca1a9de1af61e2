// Runs under a file-size limit (ulimit -f): a file that outgrows it fails
// like one on a full disk, with the errno EFBIG (27), instead of ending the
// program by SIGXFSZ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

constexpr unsigned long kLimit = 64 * 1024;

// Distinct numbered lines, `bytes` long at least.
std::string numberedLines(std::size_t bytes) {
  std::string text;
  char line[64];
  for (int k = 0; text.size() < bytes; ++k) {
    const int length = std::snprintf(line, sizeof line, "line %09d beyond the limit\n", k);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

// "@" in a text stands for a directory.
std::string placed(std::string text, const std::string& directory) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, directory);
    at += directory.size();
  }
  return text;
}

}  // namespace

// A result or header file larger than the limit is reported as not written
// ("27, ", message 5, status 5), the other results are written, and an old
// file under its name keeps its contents, whether it is replaced by a new file
// or written over in place (a file with a second hard link).
TEST(FileSizeLimit, AResultBeyondTheLimitFailsLikeAFullDisk) {
  const std::string longText = numberedLines(4 * kLimit);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after ref.txt new.txt; "@" stands for the directory
    bool old;                            // @/big.txt holds "old\r\n" before the run
    bool linked;                         // it has a second hard link, @/link.txt
    bool header;         // the long text is the reference file's header, else the new lines
    std::string report;  // the end of the output
  };
  const std::string resultReport = "27, \n" + catalogueLine(5) + "@/big.txt\n";
  const std::string headerReport = catalogueLine(3) + "27, \n";
  const std::vector<Case> cases = {
      {"a new result", {"@/big.txt", "/zo", "w.txt", "/w"}, false, false, false, resultReport},
      {"an old result", {"@/big.txt", "/zo", "w.txt", "/w"}, true, false, false, resultReport},
      {"an old result written in place",
       {"@/big.txt", "/zo", "w.txt", "/w"},
       true,
       true,
       false,
       resultReport},
      {"an old header file written in place",
       {"w.txt", "/w", "/HE", "/HRF1o", "@/big.txt"},
       true,
       true,
       true,
       headerReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory place;
    const std::string big = place / "big.txt";
    if (c.old) std::ofstream(big, std::ios::binary) << "old\r\n";
    if (c.linked) {
      ASSERT_EQ(link(big.c_str(), (place / "link.txt").c_str()), 0);
    }
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt"};
    for (const std::string& argument : c.arguments) {
      run.arguments.push_back(placed(argument, place.path));
    }
    const std::string header = longText + "\n";
    run.files = {{"ref.txt", c.header ? header + "a\nb\n" : "a\nb\n"},
                 {"new.txt", c.header ? "b\nc\n" : header + "b\nc\n"}};
    run.fileSizeBytes = kLimit;
    // In memory: spill files would meet the limit first.
    run.environment = {"TARVEX_MEMORY=64M"};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 5) << result.out;
    const std::string report = placed(c.report, place.path);
    EXPECT_TRUE(result.out.size() >= report.size() &&
                result.out.compare(result.out.size() - report.size(), report.size(), report) == 0)
        << result.out;
    EXPECT_EQ(result.files["w.txt"], "a\r\n") << "the run did not go on";
    if (c.old) {
      const std::string left = fileBytes(big);
      EXPECT_TRUE(left == "old\r\n") << left.size() << " bytes under the name";
    } else {
      EXPECT_NE(access(big.c_str(), F_OK), 0) << "a new name was made";
    }
    if (c.linked) {
      EXPECT_TRUE(fileBytes(place / "link.txt") == "old\r\n") << "the other link changed";
    }
  }
}

// A spill file of a file larger than memory that outgrows the limit ends the
// run like a full temporary directory, before any result is written.
TEST(FileSizeLimit, ASpillFileBeyondTheLimitEndsTheRunLikeAFullDisk) {
  const ScratchDirectory temporary;
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", "res.txt", "/zo"};
  run.files = {{"ref.txt", "a\n"}, {"new.txt", numberedLines(8 * kLimit)}, {"res.txt", "old\r\n"}};
  run.fileSizeBytes = kLimit;
  run.environment = {"TARVEX_MEMORY=4K", "TMPDIR=" + temporary.path};
  ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 5) << result.out;
  const std::string report = "27, \n" + catalogueLine(5) + temporary.path + "\n";
  EXPECT_TRUE(result.out.size() >= report.size() &&
              result.out.compare(result.out.size() - report.size(), report.size(), report) == 0)
      << result.out;
  EXPECT_EQ(result.files["res.txt"], "old\r\n");
}
