// Files that exist but cannot be opened or read: the files of /proc report
// a size of 0, and so does an empty file that may not be opened, yet none of
// them may be reported as empty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/shell_output.hpp"

namespace {

const std::string kZRunLines = "/z 2\ntemp = 3  out.txt\n";

// What reading the file meets, as the program would read it.
struct Probe {
  bool readable = false;  // the access test for reading passes
  bool opened = false;
  int error = 0;  // of the failed open or read; 0: the file could be read
};

Probe probe(const std::string& path) {
  Probe seen;
  seen.readable = access(path.c_str(), R_OK) == 0;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    seen.error = errno;
    return seen;
  }
  seen.opened = true;
  char buffer[4096];
  if (read(fd, buffer, sizeof buffer) < 0) seen.error = errno;
  close(fd);
  return seen;
}

enum class Role { reference, newFile, insert, responseFile };

struct RoleCase {
  const char* name;
  Role role;
};

const std::vector<RoleCase> kRoles = {
    {"as the reference file", Role::reference},
    {"as the new file", Role::newFile},
    {"as the insert file", Role::insert},
    {"as the response file", Role::responseFile},
};

std::vector<std::string> argumentsFor(Role role, const std::string& file) {
  switch (role) {
    case Role::reference: return {file, "new.txt", "out.txt", "/z"};
    case Role::newFile: return {"ref.txt", file, "out.txt", "/z"};
    case Role::insert: return {"ref.txt", "new.txt", "out.txt", "/z", "/i", file};
    case Role::responseFile: return {"@", file};
  }
  return {};
}

std::string errorLine(int error) { return std::to_string(error) + ", \n"; }

// What the run prints for a file that fails as `seen` says, where `seen`
// holds a failure.
std::string expectedOutput(Role role, const Probe& seen) {
  if (role == Role::responseFile) {
    // A list that may not be read is an unusable argument list; one that
    // does not open or read gives message 1 and the error number.
    if (!seen.readable) return catalogueLine(4);
    return catalogueLine(1) + errorLine(seen.error);
  }
  if (role == Role::insert && !seen.readable) return kZRunLines;
  return kZRunLines + catalogueLine(seen.opened ? 1 : 3) + errorLine(seen.error);
}

int expectedStatus(Role role, const Probe& seen) {
  if (role == Role::responseFile && !seen.readable) return 4;
  if (role == Role::insert && !seen.readable) return 0;
  return 3;
}

TEST(UnreadableInputs, AFileOfProcThatDoesNotOpenOrReadIsNeverEmpty) {
  // The program's own memory opens and fails its read (nothing is mapped
  // at its start); the memory and environment of process 1 fail to open
  // unless the user may trace it, and then the memory fails its read.
  const std::vector<std::string> files = {"/proc/self/mem", "/proc/1/mem", "/proc/1/environ"};
  int tried = 0;
  for (const std::string& file : files) {
    const Probe seen = probe(file);
    if (seen.opened && seen.error == 0) continue;  // readable here
    for (const RoleCase& role : kRoles) {
      SCOPED_TRACE(file + " " + role.name);
      ProgramRun run;
      run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
      run.arguments = argumentsFor(role.role, file);
      const ProgramResult result = runProgramCase(run);
      EXPECT_EQ(showBytes(result.out), showBytes(expectedOutput(role.role, seen)));
      EXPECT_EQ(result.status, expectedStatus(role.role, seen));
      ++tried;
    }
  }
  if (tried == 0) GTEST_SKIP() << "every file of the table can be read here";
}

TEST(UnreadableInputs, AnEmptyFileThatMayNotBeOpenedFailsItsOpen) {
  // As root the program runs as user nobody, who may not open the file.
  const bool asNobody = runningAsRoot();
  if (asNobody) {
    const std::string why = whyNotUnprivileged();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  ScratchDirectory place;
  ASSERT_EQ(chmod(place.path.c_str(), 0755), 0);
  const std::string locked = place / "locked.txt";
  const int fd = open(locked.c_str(), O_WRONLY | O_CREAT, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  if (!asNobody && probe(locked).opened) GTEST_SKIP() << "this user may open any file";
  Probe seen;
  seen.error = EACCES;

  for (const RoleCase& role : kRoles) {
    SCOPED_TRACE(role.name);
    ProgramRun run;
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
    run.arguments = argumentsFor(role.role, locked);
    run.unprivileged = asNobody;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(showBytes(result.out), showBytes(expectedOutput(role.role, seen)));
    EXPECT_EQ(result.status, expectedStatus(role.role, seen));
    if (role.role == Role::insert) {
      const auto written = result.files.find("out.txt");
      ASSERT_NE(written, result.files.end()) << "no result was written";
      EXPECT_EQ(showBytes(written->second), showBytes(crlf("b\n")))
          << "the insert file that may not be read is passed over";
    } else {
      EXPECT_EQ(result.files.count("out.txt"), 0u) << "a result was written";
    }
  }
}

TEST(UnreadableInputs, ACatalogueThatDoesNotReadIsReportedLikeOneThatDoesNotOpen) {
  // Each message prints the error number of the failed read in place of
  // its line, and the run goes on to its own end.
  const Probe seen = probe("/proc/self/mem");
  if (!seen.opened || seen.error == 0) GTEST_SKIP() << "/proc/self/mem reads or fails to open";
  ScratchDirectory place;
  const std::string line = "cd '" + place.path +
                           "' && ln -s /proc/self/mem messageEN && printf 'b\\n' > new.txt && "
                           "env -i PATH=/usr/bin:/bin '" TARVEX_BINARY
                           "' none.txt new.txt out.txt /z; echo \"status $?\"";
  const ShellOutput run = readShellOutput(line);
  EXPECT_EQ(showBytes(run.out),
            showBytes(kZRunLines + errorLine(seen.error) + errorLine(ENOENT) + "status 3\n"));
}

}  // namespace
