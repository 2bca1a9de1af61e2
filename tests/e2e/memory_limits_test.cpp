// Runs under a limited address space, so that the large buffers of a run
// cannot be had. Sanitizer builds reserve far more address space than any
// such limit allows and skip these cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/child_process.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch_directory.hpp"
#include "support/small_file_system.hpp"

// Four million short lines: 16 MB of text, but records and pointers of
// well over 100 MB.
std::string manyShortLines() {
  std::string many;
  many.reserve(std::size_t{16} << 20);
  for (int i = 0; i < 4000000; ++i) many += std::to_string(i % 1000) + "\n";
  return many;
}

// A pipe whose text, or whose records beside it, the address space cannot
// hold goes on by way of spill files from where it stands, with the results
// of the same bytes in a regular file: 6 million distinct lines (47 MB), and
// the many short lines.
TEST(MemoryLimits, APipeBeyondTheAddressSpaceGivesTheResultsOfTheFile) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  std::string distinct;
  for (int i = 1; i <= 6000000; ++i) distinct += std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::string command;
  };
  const Case cases[] = {
      {"distinct lines", distinct, "seq 1 6000000"},
      {"many short lines", manyShortLines(),
       "awk 'BEGIN { for (i = 0; i < 4000000; ++i) print i % 1000 }'"},
  };
  for (const Case& c : cases) {
    for (const bool inReference : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inReference ? ", the reference file" : ", the new file"));
      ProgramRun run;
      run.files = {{"one.txt", "1\n5\nx\n"}};
      run.inputCommand = c.command;
      run.addressSpaceKiB = 64 * 1024;
      run.timeoutSeconds = 120;
      run.arguments = {inReference ? "/dev/stdin" : "one.txt",
                       inReference ? "one.txt" : "/dev/stdin",
                       "z.txt",
                       "/z",
                       "w.txt",
                       "/w"};
      const ProgramResult piped = runProgramCase(run);
      run.inputCommand.clear();
      run.files["big.txt"] = c.text;
      run.arguments[inReference ? 0 : 1] = "big.txt";
      ProgramResult whole = runProgramCase(run);
      whole.files.erase("big.txt");
      EXPECT_EQ(piped.status, 0) << piped.out;
      EXPECT_EQ(piped.status, whole.status);
      EXPECT_EQ(piped.out, whole.out);
      EXPECT_TRUE(piped.files == whole.files);
    }
  }
}

// Regular files under address-space limits from tight to loose, on one, a
// few and many processors: every run ends as the run without a limit does,
// in memory where the files fit, by way of spill files where they do not.
// The threads' stacks and the allocator's arenas count against the limit
// beside the texts; with less room, fewer threads run.
TEST(MemoryLimits, EveryLimitAndWorkerCountGivesTheResultsOfTheRunWithoutALimit) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  std::string first;
  std::string second;
  for (std::uint64_t i = 0; i < 600000; ++i) {
    first += "entry " + std::to_string(i * 7919 % 900001) + " of the list\n";
    second += "entry " + std::to_string(i * 104729 % 900001) + " of the list\n";
  }
  struct Case {
    const char* name;
    std::string reference;
    std::string newText;
    std::vector<unsigned long> limitsMiB;
    std::vector<unsigned> processors;
  };
  const Case cases[] = {
      {"short lines", first, second, {30, 40, 50, 60, 80, 120}, {1, 3, 8}},
      // Few distinct texts, repeated: their records, not their bytes, need the room.
      {"many repeated short lines", manyShortLines(), "1\n", {64, 96}, {1, 8}},
      // Two records that fit into memory, which spill files would not hold.
      {"one long line in each",
       std::string(std::size_t{40} << 20, 'x') + "\n",
       std::string(std::size_t{20} << 20, 'y') + "\n",
       {100, 120},
       {1, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/z", "w.txt", "/awl", "g.txt", "/g"};
    run.files = {{"ref.txt", c.reference}, {"new.txt", c.newText}};
    // Without a limit, and with a budget of its own so that the runs of the
    // external test round compare with the same.
    run.environment = {"TARVEX_MEMORY=1024G"};
    const ProgramResult expected = runProgramCase(run);
    ASSERT_EQ(expected.status, 0) << expected.out;
    run.environment.clear();
    for (const unsigned processors : c.processors) {
      for (const unsigned long limit : c.limitsMiB) {
        SCOPED_TRACE(std::to_string(limit) + " MiB on " + std::to_string(processors) +
                     " processors");
        ProgramRun limited = run;
        limited.addressSpaceKiB = limit * 1024;
        limited.processors = processors;
        ProgramResult result = runProgramCase(limited);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, expected.out);
        for (const char* name : {"z.txt", "w.txt", "g.txt"}) {
          EXPECT_TRUE(result.files[name] == expected.files.at(name)) << name << " differs";
        }
      }
    }
  }
}

namespace {

// A memory control group below the test's own, limited to `bytes`, for a
// run to join; removed with the object. Making one needs root and a memory
// controller (cgroup v1, or v2 with memory in the parent's subtree).
struct LimitedGroup {
  std::string path;
  std::string whyNot;  // empty when it is made
  explicit LimitedGroup(std::uint64_t bytes) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string base;
    std::string limitFile;
    while (std::getline(in, line)) {
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string group = line.substr(second + 1);
      if (("," + controllers + ",").find(",memory,") != std::string::npos) {
        base = "/sys/fs/cgroup/memory" + group;
        limitFile = "memory.limit_in_bytes";
        break;
      }
      if (line.starts_with("0::")) {
        base = "/sys/fs/cgroup" + group;
        limitFile = "memory.max";
      }
    }
    if (base.empty()) {
      whyNot = "no memory control group";
      return;
    }
    path = base + "/tarvex-test-" + std::to_string(getpid());
    if (mkdir(path.c_str(), 0755) != 0) {
      whyNot = "cannot make " + path + ": " + std::strerror(errno);
      path.clear();
      return;
    }
    std::ofstream(path + "/" + limitFile) << bytes << "\n";
    std::ifstream check(path + "/" + limitFile);
    std::uint64_t set = 0;
    if (!(check >> set) || set > bytes) whyNot = "the group takes no limit";
  }
  LimitedGroup(const LimitedGroup&) = delete;
  LimitedGroup& operator=(const LimitedGroup&) = delete;
  ~LimitedGroup() {
    if (!path.empty()) rmdir(path.c_str());
  }
};

}  // namespace

// An endless input of lines goes on by way of spill files within the
// budget, which the control group's room bounds (its limit less what the
// group already uses), until the disk of the spill files is full; the group
// never runs out of memory, and the system kills no process.
TEST(MemoryLimits, AnEndlessInputEndsAtTheBudgetOfItsControlGroup) {
  if (threadSanitized()) GTEST_SKIP() << "the thread sanitizer's shadow memory counts in the group";
  struct Case {
    const char* name;
    std::size_t heldByAnother;  // bytes another process of the group holds
  };
  for (const Case& c : {Case{"an empty group", 0},
                        Case{"a group another process mostly fills", std::size_t{160} << 20}}) {
    SCOPED_TRACE(c.name);
    const LimitedGroup group(std::uint64_t{224} << 20);
    if (!group.whyNot.empty()) GTEST_SKIP() << group.whyNot;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      // Joins the group, fills its share and waits to be ended.
      std::ofstream(group.path + "/cgroup.procs") << getpid() << "\n";
      const std::vector<char> held(c.heldByAnother, 'h');
      [[maybe_unused]] const ssize_t told = write(ready[1], "r", 1);
      if (!held.empty() && held.back() != 'h') _exit(1);
      pause();
      _exit(0);
    }
    char byte = 0;
    close(ready[1]);
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // A small disk for the spill files (its pages count in the group too).
    const SmallFileSystem temporary("8m");
    if (!temporary.whyNot.empty()) GTEST_SKIP() << temporary.whyNot;
    ProgramRun run;
    run.environment = {"TMPDIR=" + temporary.directory.path};
    run.arguments = {"/dev/stdin", "new.txt", "res.txt", "/z"};
    run.inputCommand = "yes 'an endless stream of lines'";
    run.files = {{"new.txt", "a\n"}};
    run.controlGroup = group.path;
    run.timeoutSeconds = 60;
    const ProgramResult result = runProgramCase(run);
    // The group never ran out: the system killed neither process.
    EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the other process of the group was killed";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.status, 5) << "128 + 9 is the kill of a group out of memory";
    EXPECT_EQ(result.out, "/z 2\ntemp = 3  res.txt\n28, \n" + catalogueLine(5) +
                              temporary.directory.path + "\n");
    EXPECT_EQ(result.files.count("res.txt"), 0u);
  }
}

namespace {

// A file of `bytes` zero bytes with a line feed at the end of every
// `lineBytes`, sparse: no zero byte is written.
void writeSparseLines(const std::string& path, std::uint64_t bytes, std::uint64_t lineBytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  for (std::uint64_t end = lineBytes; end <= bytes; end += lineBytes) {
    ASSERT_EQ(pwrite(fd, "\n", 1, static_cast<off_t>(end - 1)), 1);
  }
  close(fd);
}

}  // namespace

// Every record is held to the budget, in memory and by way of spill files:
// long lines and long grouped records take no more than the budget and the
// run's fixed costs, and one that cannot be held ends the run with message
// 2 (status 1). The peak is that of the program in a memory control group
// where one can be made (the group's limit is then the budget and the fixed
// costs: more would kill it), else as the system counts it for the child.
TEST(MemoryLimits, EveryRecordIsHeldToTheBudget) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kFixedMiB = 48;  // threads' stacks, buffers, the program itself
  struct Case {
    const char* name;
    std::uint64_t bytes;
    std::uint64_t lineBytes;  // 0: one line without end
    const char* grouping;
    int status;
  };
  const Case cases[] = {
      {"a file of zero bytes as one line", 256 * kMiB, 0, "", 1},
      {"lines of a MiB", 256 * kMiB, kMiB, "", 0},
      {"lines of 6 MiB", 192 * kMiB, 6 * kMiB, "", 0},
      {"lines of 16 MiB", 64 * kMiB, 16 * kMiB, "", 0},
      {"lines of 30 MiB", 90 * kMiB, 30 * kMiB, "", 0},
      {"lines of 40 MiB", 80 * kMiB, 40 * kMiB, "", 1},
      {"groups of 4 lines of a MiB", 64 * kMiB, kMiB, "/M#:4", 0},
      {"groups of 16 lines of a MiB", 64 * kMiB, kMiB, "/M#:16", 0},
      {"groups of 28 lines of a MiB", 84 * kMiB, kMiB, "/M#:28", 0},
      {"groups of 40 lines of a MiB", 80 * kMiB, kMiB, "/M#:40", 1},
  };
  const LimitedGroup group((32 + kFixedMiB) * kMiB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir("tarvex-records");
    if (c.lineBytes == 0) {
      const int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.bytes)), 0);
      close(fd);
    } else {
      writeSparseLines(dir / "big", c.bytes, c.lineBytes);
    }
    std::ofstream(dir / "small") << "a\nb\n";
    for (const char* name : {"message", "messageEN"}) {
      std::ofstream(dir / name, std::ios::binary)
          << fileBytes(std::string(TARVEX_SOURCE_DIR) + "/" + name);
    }
    std::string line = "cd '" + dir.path + "' && ";
    if (group.whyNot.empty()) line += "echo $$ > '" + group.path + "/cgroup.procs' && ";
    line += "TARVEX_MEMORY=32M TMPDIR='" + dir.path +
            "' exec '" TARVEX_BINARY "' big small res /zo " + c.grouping + " > console 2>&1";
    // The program runs in a child of its own, which notes the program's peak.
    const int status = statusOfChild([&] {
      const int raw = std::system(("sh -c \"" + line + "\"").c_str());
      rusage usage{};
      getrusage(RUSAGE_CHILDREN, &usage);
      std::ofstream(dir / "peak") << usage.ru_maxrss / 1024 << "\n";
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << fileBytes(dir / "console");
    long peakMiB = 0;
    std::ifstream(dir / "peak") >> peakMiB;
    EXPECT_LE(peakMiB, static_cast<long>(32 + kFixedMiB)) << "MiB at the peak";
    if (c.status == 1) {
      EXPECT_TRUE(fileBytes(dir / "console").ends_with(catalogueLine(2) + "12 \n"))
          << fileBytes(dir / "console");
    }
  }
}
