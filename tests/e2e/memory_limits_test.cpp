// Runs under a limited address space, so that the large buffers of a run
// cannot be had. Sanitizer builds reserve far more address space than any
// such limit allows and skip these cases.
#include <gtest/gtest.h>

#include <string>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"

namespace {

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Lines of 63 letters and a line feed, 64 MiB in all.
std::string largeText() {
  std::string line(63, 'x');
  line += '\n';
  std::string text;
  text.reserve(std::size_t{64} << 20);
  while (text.size() < (std::size_t{64} << 20)) text += line;
  return text;
}

}  // namespace

TEST(MemoryLimits, AnInputTextThatCannotBeHeldEndsTheRunWithStatus1) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  const std::string large = largeText();
  struct Case {
    const char* name;
    bool largeReference;
  };
  for (const Case& c : {Case{"reference file", true}, Case{"new file", false}}) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "res.txt", "/z"};
    run.files = {{"ref.txt", c.largeReference ? large : "a\n"},
                 {"new.txt", c.largeReference ? "a\n" : large}};
    run.addressSpaceKiB = 48 * 1024;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "/z 2\ntemp = 3  res.txt\n" + catalogueLine(2) + "12 \n");
    EXPECT_EQ(result.files.count("res.txt"), 0u);
  }
}
