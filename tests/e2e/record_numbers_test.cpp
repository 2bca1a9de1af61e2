// Line numbers are counted in 64 bits and written as their true decimal, in
// memory and by way of spill files alike, also past 2^31 and past 2^32. The
// test builds start the count of every input at TARVEX_FIRST_NUMBER, so that
// such numbers are reached without billions of lines: every number of a
// result is then the number of the run counted from 1, plus the start - 1.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

// Every number of a result line (the first digits of a line: its marks are
// no digits) raised by `offset`.
[[maybe_unused]] std::string shiftNumbers(const std::string& result, std::uint64_t offset) {
  std::string shifted;
  std::size_t at = 0;
  while (at < result.size()) {
    std::size_t end = result.find('\n', at);
    end = end == std::string::npos ? result.size() : end + 1;
    const std::string line = result.substr(at, end - at);
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) == 0) {
      ++digits;
    }
    std::size_t after = digits;
    while (after < line.size() && std::isdigit(static_cast<unsigned char>(line[after])) != 0) {
      ++after;
    }
    if (after > digits) {
      const std::uint64_t number = std::stoull(line.substr(digits, after - digits));
      shifted += line.substr(0, digits) + std::to_string(number + offset) + line.substr(after);
    } else {
      shifted += line;
    }
    at = end;
  }
  return shifted;
}

// Results with numbers in every order: by number (both files interleaved,
// forward and backward, each whole file), alphabetic, and file order.
const std::vector<std::string> kResults = {"n.txt", "/tnlho", "r.txt", "/tnlrho", "a.txt", "/talho",
                                           "f.txt", "/blh",   "1.txt", "/1nl",    "2.txt", "/2nl",
                                           "z.txt", "/zl",    "g.txt", "/galr"};

// Texts without digits, repeated within and across the files.
[[maybe_unused]] std::string texts(std::size_t lines, unsigned step) {
  static const char* const stock[] = {"alpha", "beta", "gamma", "delta", "", "beta", "eta"};
  std::string text;
  for (std::size_t k = 0; k < lines; ++k) {
    text += stock[(k * step) % 7];
    if (k % 5 == 0) text += std::string(k % 13, 'x');
    text += "\n";
  }
  return text;
}

[[maybe_unused]] ProgramResult runWith(const ProgramRun& base, const std::string& first,
                                       const std::string& budget,
                                       const ScratchDirectory& temporary) {
  ProgramRun run = base;
  if (!first.empty()) run.environment.push_back("TARVEX_FIRST_NUMBER=" + first);
  run.environment.push_back("TARVEX_MEMORY=" + budget);
  run.environment.push_back("TMPDIR=" + temporary.path);
  return runProgramCase(run);
}

}  // namespace

// Around 2^31 and 2^32, in memory (as far as the numbers fit its records)
// and by way of spill files: the numbers of the run counted from 1, raised.
// A run in memory whose numbers would pass 4 294 967 295 goes the external
// way instead and gives the same bytes; so does a run of many lines, whose
// results in number order are written in stretches of numbers.
TEST(RecordNumbers, NumbersPast32BitsAreWrittenTrueInBothModes) {
#if !defined(TARVEX_FIRST_NUMBER_SWITCH)
  GTEST_SKIP() << "only the test builds can start the count elsewhere";
#else
  struct Size {
    const char* name;
    std::size_t lines;
    const char* externalBudget;
  };
  const Size sizes[] = {{"a few lines", 24, "4K"}, {"many lines", 70000, "1M"}};
  const char* const firsts[] =
      {"2147483640",            // across 2^31
       "4294967000",            // in memory up to below 2^32 - 1 (few lines)
       "4294967290",            // across 2^32 - 1 and 2^32: in memory the records cannot hold them
       "4294967296",            // 2^32 on
       "1099511627776",         // 2^40 on
       "9223372036854775808"};  // 2^63 on
  for (const Size& size : sizes) {
    ProgramRun run;
    run.files = {{"ref.txt", texts(size.lines, 3)}, {"new.txt", texts(size.lines + 3, 5)}};
    run.arguments = {"ref.txt", "new.txt"};
    run.arguments.insert(run.arguments.end(), kResults.begin(), kResults.end());
    const ScratchDirectory temporary;
    const ProgramResult counted = runWith(run, "", "1024G", temporary);
    ASSERT_EQ(counted.status, 0) << counted.out;
    for (const char* first : firsts) {
      const std::uint64_t offset = std::stoull(first) - 1;
      for (const char* budget : {"1024G", size.externalBudget}) {
        SCOPED_TRACE(std::string(size.name) + ", from " + first + ", TARVEX_MEMORY=" + budget);
        const ProgramResult result = runWith(run, first, budget, temporary);
        EXPECT_EQ(result.status, counted.status);
        EXPECT_EQ(result.out, counted.out);
        for (const auto& [name, bytes] : counted.files) {
          if (name == "ref.txt" || name == "new.txt") continue;
          const auto found = result.files.find(name);
          ASSERT_NE(found, result.files.end()) << name;
          EXPECT_TRUE(found->second == shiftNumbers(bytes, offset))
              << name << ":\n"
              << showBytes(found->second.substr(0, 400)) << "\nexpected:\n"
              << showBytes(shiftNumbers(bytes, offset).substr(0, 400));
        }
      }
    }
  }
#endif
}

// An input of unknown size (a pipe) is read into memory before its records
// are counted: where they would pass the numbers a record in memory holds,
// the run goes on by way of spill files, with the numbers in full that the
// same input as a regular file gets.
TEST(RecordNumbers, APipeOfMoreRecordsThanARecordNumbersIsNumberedInFull) {
#if !defined(TARVEX_FIRST_NUMBER_SWITCH)
  GTEST_SKIP() << "only the test builds can start the count elsewhere";
#else
  const std::string piped = "one\ntwo\nthree\nfour\nfive\nsix\n";
  for (const bool pipedReference : {true, false}) {
    SCOPED_TRACE(pipedReference ? "the reference file piped" : "the new file piped");
    ProgramRun run;
    run.files = {{"other.txt", "alpha\nthree\nbeta\n"}};
    run.arguments = {pipedReference ? "/dev/stdin" : "other.txt",
                     pipedReference ? "other.txt" : "/dev/stdin", "res.txt", "/tnl"};
    run.inputCommand = "printf '" + piped + "'";
    run.environment = {"TARVEX_FIRST_NUMBER=4294967292"};
    ProgramResult result = runProgramCase(run);
    ProgramRun file = run;
    file.inputCommand.clear();
    file.files["piped.txt"] = "one\ntwo\nthree\nfour\nfive\nsix\n";
    file.arguments[pipedReference ? 0 : 1] = "piped.txt";
    ProgramResult expected = runProgramCase(file);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.status, expected.status) << expected.out;
    ASSERT_EQ(result.files.count("res.txt"), 1u) << result.out;
    EXPECT_EQ(result.files["res.txt"], expected.files["res.txt"]);
    EXPECT_NE(result.files["res.txt"].find("4294967297"), std::string::npos)
        << result.files["res.txt"];
  }
#endif
}
