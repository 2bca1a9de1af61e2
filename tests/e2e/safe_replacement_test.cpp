// Whole runs that fail, are killed or race while they replace a result or
// header file: the name holds either its old contents or one run's complete
// output, and no hidden file is left behind.
#include <dirent.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/small_file_system.hpp"

namespace {

std::map<std::string, std::string> filesIn(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::ifstream in(directory + "/" + name, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[name] = bytes.str();
    }
    closedir(dir);
  }
  return files;
}

void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool hasEnded(int pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// The size of the largest file of `directory` whose name holds `name` (the
// name itself, or a hidden file beside it), or -1 when there is none.
long long writtenSize(const std::string& directory, const std::string& name) {
  long long size = -1;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strstr(entry->d_name, name.c_str()) == nullptr) continue;
      struct stat facts {};
      if (stat((directory + "/" + entry->d_name).c_str(), &facts) == 0 && facts.st_size > size) {
        size = facts.st_size;
      }
    }
    closedir(dir);
  }
  return size;
}

// Waits until the run has written a megabyte to `name` in `directory`, or
// has ended (false), or a minute has passed (then it is killed, false).
bool caughtWriting(int pid, const std::string& directory, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (hasEnded(pid)) return false;
    if (writtenSize(directory, name) >= (1 << 20)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pid, SIGKILL);
  ADD_FAILURE() << "the run did not write " << name << " within a minute";
  return false;
}

bool holdsHiddenFile(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    if (name[0] == '.' || name.find("/.") != std::string::npos) return true;
  }
  return false;
}

// Numbered lines that make a text of at least `bytes` bytes.
std::string numberedLines(const std::string& word, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  char line[64];
  for (int k = 0; text.size() < bytes; ++k) {
    const int length = std::snprintf(line, sizeof line, "%s %09d of a long text\n", word.c_str(), k);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct FullCase {
  const char* name;
  std::vector<std::string> arguments;  // after ref.txt new.txt
  std::map<std::string, std::string> before;  // on the small file system
  bool headerOfReference;  // the long text is the reference file's header, else the new file's
  std::string report;      // the end of the output; "@" stands for the file system's path
};

}  // namespace

TEST(SafeReplacement, AFullFileSystemLeavesTheOldFileAndNoNewName) {
  const SmallFileSystem full;
  if (!full.whyNot.empty()) GTEST_SKIP() << full.whyNot;
  const std::string at = full.directory.path;
  const std::string longText = numberedLines("line", std::size_t{3} << 20);
  const std::string resultReport = "28, \n" + catalogueLine(5);
  const std::string headerReport = catalogueLine(3) + "28, \n";
  const std::vector<FullCase> cases = {
      {"an existing result file", {at + "/res.txt", "/zo", "w.txt", "/w"},
       {{"res.txt", "old\r\n"}}, false, resultReport + at + "/res.txt\n"},
      {"a new result file", {at + "/res.txt", "/z", "w.txt", "/w"}, {}, false,
       resultReport + at + "/res.txt\n"},
      {"an existing header file of the reference file",
       {"w.txt", "/w", "/HE", "/HRF1o", at + "/head.txt"}, {{"head.txt", "old\r\n"}}, true,
       headerReport},
      {"a new header file of the new file", {"w.txt", "/w", "/HE", "/HRF2", at + "/head.txt"}, {},
       false, headerReport},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : filesIn(at)) std::remove((at + "/" + name).c_str());
    for (const auto& [name, bytes] : c.before) putFile(at + "/" + name, bytes);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt"};
    run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
    // The long text, as header (ended by an empty line) or as new lines.
    const std::string header = longText + "\n";
    run.files = {{"ref.txt", c.headerOfReference ? header + "a\nb\n" : "a\nb\n"},
                 {"new.txt", c.headerOfReference ? "b\nc\n" : header + "b\nc\n"}};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(endsWith(result.out, c.report)) << result.out;
    EXPECT_EQ(filesIn(at), c.before);
    EXPECT_EQ(result.files["w.txt"], "a\r\n");
  }
}

struct KillCase {
  const char* name;
  int signalNumber;
  bool leftoverRemoved;  // the hidden file is gone afterwards
};

TEST(SafeReplacement, ARunKilledWhileWritingLeavesTheOldResult) {
  const std::string longText = numberedLines("line", std::size_t{64} << 20);
  const KillCase cases[] = {{"SIGKILL", SIGKILL, false}, {"SIGTERM", SIGTERM, true}};
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A run that ends before it is caught writing is tried again.
    bool caught = false;
    for (int round = 0; round < 3 && !caught; ++round) {
      ProgramRun run;
      run.arguments = {"ref.txt", "new.txt", "res.txt", "/zo"};
      run.files = {{"ref.txt", "a\n"}, {"new.txt", longText}, {"res.txt", "old\r\n"}};
      run.whileRunning = [&](int pid, const std::string& directory) {
        caught = caughtWriting(pid, directory, "res.txt") && kill(pid, c.signalNumber) == 0;
      };
      ProgramResult result = runProgramCase(run);
      if (!caught) continue;
      EXPECT_EQ(result.status, 128 + c.signalNumber);
      const std::string& left = result.files["res.txt"];
      EXPECT_TRUE(left == "old\r\n") << left.size() << " bytes under the name";
      if (c.leftoverRemoved) {
        EXPECT_EQ(result.files.size(), 3u);
        EXPECT_FALSE(holdsHiddenFile(result.files));
      }
    }
    EXPECT_TRUE(caught) << "every run ended before it could be caught writing";
  }
}

TEST(SafeReplacement, TwoRunsWritingOneNameLeaveOneRunsWholeOutput) {
  const ScratchDirectory shared;
  const std::string name = shared / "res.txt";
  const std::string first = numberedLines("first", std::size_t{16} << 20);
  const std::string second = numberedLines("second", std::size_t{16} << 20);
  auto runWriting = [&](const std::string& text) {
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", name, "/zo"};
    run.files = {{"ref.txt", "x\n"}, {"new.txt", text}};
    return run;
  };
  // The first run is stopped while it writes; the second one runs whole
  // meanwhile, then the first one goes on.
  bool caught = false;
  for (int round = 0; round < 3 && !caught; ++round) {
    std::remove(name.c_str());
    ProgramRun one = runWriting(first);
    ProgramResult other;
    one.whileRunning = [&](int pid, const std::string&) {
      caught = caughtWriting(pid, shared.path, "res.txt") && kill(pid, SIGSTOP) == 0;
      other = runProgramCase(runWriting(second));
      if (caught) kill(pid, SIGCONT);
    };
    const ProgramResult result = runProgramCase(one);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(other.status, 0) << other.out;
    const std::map<std::string, std::string> left = filesIn(shared.path);
    ASSERT_EQ(left.size(), 1u) << "a hidden file is left over";
    const std::string& written = left.begin()->second;
    EXPECT_TRUE(written == crlf(first) || written == crlf(second))
        << written.size() << " bytes, mixed from both runs";
  }
  EXPECT_TRUE(caught) << "every first run ended before it could be stopped";
}
enum class Outcome { refused, writtenInPlace, replaced };

struct UnprivilegedCase {
  const char* name;
  bool directoryForNobody;  // the directory belongs to user nobody, else to root
  uid_t fileOwner;
  gid_t fileGroup;
  mode_t fileMode;
  std::vector<std::string> arguments;  // after ref.txt new.txt; "@" stands for the file
  Outcome outcome;
  std::string report;  // the end of the output when refused; "@" stands for the file
};

TEST(SafeReplacement, AnUnprivilegedUserIsRefusedOrWritesAsBefore) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to run as user nobody";
  const passwd* user = getpwnam("nobody");
  ASSERT_NE(user, nullptr);
  const uid_t nobody = user->pw_uid;
  const gid_t own = user->pw_gid;
  const std::string resultReport = "13, \n" + catalogueLine(5) + "@\n";
  const std::string headerReport = catalogueLine(3) + "13, \n";
  const std::vector<UnprivilegedCase> cases = {
      {"a read-only file of another user in a directory the user may write", true, 0, 0, 0644,
       {"@", "/zo"}, Outcome::refused, resultReport},
      {"a read-only file of the user's own in a directory the user may write", true, nobody, own,
       0444, {"@", "/zo"}, Outcome::refused, resultReport},
      {"a read-only header file of the user's own", true, nobody, own, 0444,
       {"w.txt", "/w", "/HE", "/HRF1o", "@"}, Outcome::refused, headerReport},
      {"a writable file in a directory the user may not write", false, 0, 0, 0666, {"@", "/zo"},
       Outcome::writtenInPlace, ""},
      {"a file of the user's whose group the user may not give", true, nobody, 0, 0664,
       {"@", "/zo"}, Outcome::writtenInPlace, ""},
      {"a file of the user's own in a directory the user may write", true, nobody, own, 0640,
       {"@", "/zo"}, Outcome::replaced, ""},
  };
  for (const UnprivilegedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory place;
    const std::string file = place / "res.txt";
    putFile(file, "old\r\n");
    ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
    ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(place.path.c_str(), 0755), 0);
    ASSERT_EQ(chown(place.path.c_str(), c.directoryForNobody ? nobody : 0, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    ProgramRun run;
    run.unprivileged = true;
    run.arguments = {"ref.txt", "new.txt"};
    for (const std::string& argument : c.arguments) {
      run.arguments.push_back(argument == "@" ? file : argument);
    }
    run.files = {{"ref.txt", "T\n\nr\n"}, {"new.txt", "n\n"}};
    std::string report = c.report;
    if (const std::size_t mark = report.find('@'); mark != std::string::npos) {
      report.replace(mark, 1, file);
    }
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, c.outcome == Outcome::refused ? 5 : 0) << result.out;
    EXPECT_TRUE(endsWith(result.out, report)) << result.out;
    const std::map<std::string, std::string> left = filesIn(place.path);
    EXPECT_EQ(left.size(), 1u) << "a hidden file is left over";
    EXPECT_EQ(left.at("res.txt"), c.outcome == Outcome::refused ? "old\r\n" : "n\r\n");
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.outcome == Outcome::replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}
