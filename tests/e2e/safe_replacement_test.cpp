// Whole runs that fail, are killed or race while they replace a result or
// header file: the name holds either its old contents or one run's complete
// output, and no hidden file is left behind.
#include <dirent.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"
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

// The size of the largest file of `directory` whose name holds `name` (the
// name itself, or a hidden file beside it) or that the process `pid` holds
// open there without a name, or -1 when there is none.
long long writtenSize(int pid, const std::string& directory, const std::string& name) {
  long long size = -1;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = opendir(descriptors.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string path = descriptors + "/" + entry->d_name;
      char target[4096];
      const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      struct stat facts {};
      if (std::strncmp(target, (directory + "/#").c_str(), directory.size() + 2) == 0 &&
          stat(path.c_str(), &facts) == 0 && facts.st_size > size) {
        size = facts.st_size;
      }
    }
    closedir(dir);
  }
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

// Waits until the run has written `bytes` to `name` in `directory` (true),
// or has ended (false). However slow the machine, the run gets there or ends.
bool caughtWriting(int pid, const std::string& directory, const std::string& name,
                   long long bytes = 1 << 20) {
  while (!hasEnded(pid)) {
    if (writtenSize(pid, directory, name) >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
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
    const int length =
        std::snprintf(line, sizeof line, "%s %09d of a long text\n", word.c_str(), k);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

// The size of a text a run writes while it is caught: an eighth under the
// sanitizers, whose runs are many times slower and write as long.
std::size_t sizedToBuild(std::size_t bytes) { return sanitized() ? bytes / 8 : bytes; }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct FullCase {
  const char* name;
  std::vector<std::string> arguments;         // after ref.txt new.txt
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
      {"an existing result file",
       {at + "/res.txt", "/zo", "w.txt", "/w"},
       {{"res.txt", "old\r\n"}},
       false,
       resultReport + at + "/res.txt\n"},
      {"a new result file",
       {at + "/res.txt", "/z", "w.txt", "/w"},
       {},
       false,
       resultReport + at + "/res.txt\n"},
      {"an existing header file of the reference file",
       {"w.txt", "/w", "/HE", "/HRF1o", at + "/head.txt"},
       {{"head.txt", "old\r\n"}},
       true,
       headerReport},
      {"a new header file of the new file",
       {"w.txt", "/w", "/HE", "/HRF2", at + "/head.txt"},
       {},
       false,
       headerReport},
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
  bool named;            // the file system makes no unnamed files
  bool leftoverRemoved;  // the hidden file is gone afterwards
};

TEST(SafeReplacement, ARunKilledWhileWritingLeavesTheOldResult) {
  const std::string longText = numberedLines("line", sizedToBuild(std::size_t{64} << 20));
  const KillCase cases[] = {{"SIGKILL", SIGKILL, false, true},
                            {"SIGTERM", SIGTERM, false, true},
                            {"SIGKILL, named new file", SIGKILL, true, false},
                            {"SIGTERM, named new file", SIGTERM, true, true}};
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
#if !defined(TARVEX_NAMED_REPLACEMENT_SWITCH)
    // Only the test builds can refuse unnamed files where the file system makes them.
    if (c.named) continue;
#endif
    // A run that ends before it is caught writing is tried again.
    bool caught = false;
    for (int round = 0; round < 3 && !caught; ++round) {
      ProgramRun run;
      run.arguments = {"ref.txt", "new.txt", "res.txt", "/zo"};
      run.files = {{"ref.txt", "a\n"}, {"new.txt", longText}, {"res.txt", "old\r\n"}};
      if (c.named) run.environment = {"TARVEX_TEST_NAMED_REPLACEMENT=1"};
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

// SIGKILL at random moments around the last bytes of the result and after
// them, while the new file takes its name: the name holds its old contents
// or the whole result. A new name never has a hidden name beside it; an existing
// one has one only for the instant of the exchange of the two names (a kill
// just then leaves it, with the old or the whole new contents).
TEST(SafeReplacement, ASigkillWhileTheResultTakesItsNameLeavesNoNewHiddenName) {
  const std::string text = numberedLines("line", sizedToBuild(std::size_t{8} << 20));
  const std::string written = crlf(text);
  const std::string old = "old\r\n";
  std::mt19937 random(std::random_device{}());
  // From the last eighth of the result on, into the short end of the run
  // behind its last byte (which takes well under a millisecond once the
  // result goes out in a few large writes).
  std::uniform_int_distribution<int> delay(0, 1000);  // microseconds
  // A kill lands in that end in only a few rounds, and more rarely on a busy
  // machine: the rounds go on, up to a bound, until some have landed.
  int killed = 0;
  for (int round = 0; round < 240 && (round < 24 || killed < 4); ++round) {
    const bool existing = round % 2 == 0;
    SCOPED_TRACE(std::to_string(round) + (existing ? ", an existing result" : ", a new result"));
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "res.txt", "/zo"};
    run.files = {{"ref.txt", "a\n"}, {"new.txt", text}};
    if (existing) run.files["res.txt"] = old;
    run.whileRunning = [&](int pid, const std::string& directory) {
      const auto size = static_cast<long long>(written.size() - written.size() / 8);
      if (!caughtWriting(pid, directory, "res.txt", size)) return;
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      kill(pid, SIGKILL);
    };
    ProgramResult result = runProgramCase(run);
    if (result.status == 128 + SIGKILL) ++killed;
    for (const auto& [name, bytes] : result.files) {
      if (name == "ref.txt" || name == "new.txt") continue;
      if (name == "res.txt") {
        EXPECT_TRUE(bytes == written || (existing && bytes == old))
            << bytes.size() << " bytes under the name";
      } else {
        EXPECT_TRUE(existing) << name << " is left beside a new name";
        EXPECT_TRUE(name.starts_with(".res.txt.") && (bytes == written || bytes == old))
            << name << " is left with " << bytes.size() << " bytes";
      }
    }
    if (existing) {
      EXPECT_EQ(result.files.count("res.txt"), 1u) << "the old result is gone";
    }
  }
  EXPECT_GT(killed, 0) << "every run ended before it was killed";
}

TEST(SafeReplacement, TwoRunsWritingOneNameLeaveOneRunsWholeOutput) {
  const ScratchDirectory shared;
  const std::string name = shared / "res.txt";
  const std::string first = numberedLines("first", sizedToBuild(std::size_t{16} << 20));
  const std::string second = numberedLines("second", sizedToBuild(std::size_t{16} << 20));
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
      {"a read-only file of another user in a directory the user may write",
       true,
       0,
       0,
       0644,
       {"@", "/zo"},
       Outcome::refused,
       resultReport},
      {"a read-only file of the user's own in a directory the user may write",
       true,
       nobody,
       own,
       0444,
       {"@", "/zo"},
       Outcome::refused,
       resultReport},
      {"a read-only header file of the user's own",
       true,
       nobody,
       own,
       0444,
       {"w.txt", "/w", "/HE", "/HRF1o", "@"},
       Outcome::refused,
       headerReport},
      {"a writable file in a directory the user may not write",
       false,
       0,
       0,
       0666,
       {"@", "/zo"},
       Outcome::writtenInPlace,
       ""},
      {"a file of the user's whose group the user may not give",
       true,
       nobody,
       0,
       0664,
       {"@", "/zo"},
       Outcome::writtenInPlace,
       ""},
      {"a file of the user's own in a directory the user may write",
       true,
       nobody,
       own,
       0640,
       {"@", "/zo"},
       Outcome::replaced,
       ""},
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

// A name that appears while a run writes a new result under it is kept
// without "o": the result is reported like one that cannot be created and
// the run goes on; with "o" it is replaced.
TEST(SafeReplacement, ANameThatAppearsDuringTheRunIsKeptWithoutO) {
  const std::string longText = numberedLines("line", sizedToBuild(std::size_t{32} << 20));
  struct Case {
    const char* group;
    bool kept;
  };
  for (const Case& c : {Case{"/z", true}, Case{"/zo", false}}) {
    SCOPED_TRACE(c.group);
    bool caught = false;
    for (int round = 0; round < 3 && !caught; ++round) {
      ProgramRun run;
      run.arguments = {"ref.txt", "new.txt", "res.txt", c.group, "w.txt", "/w"};
      run.files = {{"ref.txt", "a\n"}, {"new.txt", longText}};
      run.whileRunning = [&](int pid, const std::string& directory) {
        caught = caughtWriting(pid, directory, "res.txt");
        if (caught) putFile(directory + "/res.txt", "theirs\n");
      };
      ProgramResult result = runProgramCase(run);
      if (!caught) continue;
      const std::string trace = std::string(c.group) + " " + std::to_string(std::strlen(c.group)) +
                                "\n/w 2\ntemp = 3  res.txt\ntemp = 5  w.txt\n";
      if (c.kept) {
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.out, trace + "17, \n" + catalogueLine(5) + "res.txt\n");
        EXPECT_EQ(result.files["res.txt"], "theirs\n");
      } else {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, trace);
        EXPECT_TRUE(result.files["res.txt"] == crlf(longText)) << "res.txt was not replaced";
      }
      EXPECT_EQ(result.files["w.txt"], "a\r\n") << "the run did not go on";
      EXPECT_EQ(result.files.size(), 4u);
      EXPECT_FALSE(holdsHiddenFile(result.files));
    }
    EXPECT_TRUE(caught) << "every run ended before it could be caught writing";
  }
}

// Eight runs at once write one new name without "o": exactly one puts its
// result there; every other one finds the name taken, at its check (status
// 1) or when its result is complete (status 5), and leaves it as it is.
TEST(SafeReplacement, ConcurrentRunsWithoutOPutOneResultInPlace) {
  const ScratchDirectory shared;
  const std::string name = shared / "res.txt";
  constexpr int kRuns = 8;
  std::vector<std::string> texts;
  for (int k = 0; k < kRuns; ++k) {
    texts.push_back(numberedLines("run" + std::to_string(k), std::size_t{2} << 20));
  }
  std::vector<ProgramResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int k = 0; k < kRuns; ++k) {
    threads.emplace_back([&, k] {
      ProgramRun run;
      run.arguments = {"ref.txt", "new.txt", name, "/z"};
      run.files = {{"ref.txt", "x\n"}, {"new.txt", texts[static_cast<std::size_t>(k)]}};
      results[static_cast<std::size_t>(k)] = runProgramCase(run);
    });
  }
  for (std::thread& thread : threads) thread.join();
  int placed = -1;
  for (int k = 0; k < kRuns; ++k) {
    const int status = results[static_cast<std::size_t>(k)].status;
    EXPECT_TRUE(status == 0 || status == 1 || status == 5) << k << ": " << status;
    if (status != 0) continue;
    EXPECT_EQ(placed, -1) << "runs " << placed << " and " << k << " both ended with 0";
    placed = k;
  }
  ASSERT_NE(placed, -1) << "no run put its result in place";
  const std::map<std::string, std::string> left = filesIn(shared.path);
  ASSERT_EQ(left.size(), 1u) << "a hidden file is left over";
  EXPECT_TRUE(left.begin()->second == crlf(texts[static_cast<std::size_t>(placed)]))
      << "the name does not hold the output of the run that ended with 0";
}

// The replaced file keeps the extended attributes of the old one (here user
// attributes, the kind any owner may set; ACLs and security labels are
// attributes as well).
TEST(SafeReplacement, AReplacedFileKeepsItsExtendedAttributes) {
  const ScratchDirectory shared;
  const std::string name = shared / "res.txt";
  putFile(name, "old\r\n");
  const std::string large(3000, 'v');
  const std::vector<std::pair<std::string, std::string>> attributes = {{"user.origin",
                                                                        "set before the run"},
                                                                       {"user.empty", ""},
                                                                       {"user.large", large}};
  for (const auto& [key, value] : attributes) {
    if (setxattr(name.c_str(), key.c_str(), value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
    }
  }
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", name, "/zo"};
  run.files = {{"ref.txt", "a\n"}, {"new.txt", "a\nb\n"}};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(filesIn(shared.path).at("res.txt"), "b\r\n");
  for (const auto& [key, value] : attributes) {
    char read[4096];
    const ssize_t size = getxattr(name.c_str(), key.c_str(), read, sizeof read);
    ASSERT_GE(size, 0) << key << " was lost";
    EXPECT_EQ(std::string(read, static_cast<std::size_t>(size)), value) << key;
  }
}

// Files of one run that share a name, none with "o": each later one
// replaces what the earlier one put there, so the name holds one whole
// output (the results are written in their fixed order).
TEST(SafeReplacement, ALaterFileOfTheRunReplacesAnEarlierOneOfTheSameName) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after ref.txt new.txt
    std::vector<std::string> outputs;    // what the name may hold afterwards
  };
  const Case cases[] = {
      {"two results", {"res.txt", "/z", "res.txt", "/w"}, {"c\r\n", "a\r\n"}},
      {"the same file by two names", {"res.txt", "/w", "./res.txt", "/z"}, {"c\r\n", "a\r\n"}},
      // The header file is written while the reference file is read.
      {"a header file, then a result", {"res.txt", "/g", "/HRF1", "res.txt", "/HE"}, {"b\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt"};
    run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
    run.files = {{"ref.txt", "h\n\na\nb\n"}, {"new.txt", "h\n\nb\nc\n"}};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string& held = result.files["res.txt"];
    EXPECT_NE(std::find(c.outputs.begin(), c.outputs.end(), held), c.outputs.end()) << held;
    EXPECT_EQ(result.files.size(), 3u);
  }
}

namespace {

// Whether the process `pid` holds the file at `path` open.
bool holdsOpen(int pid, const std::string& path) {
  char real[4096];
  if (realpath(path.c_str(), real) == nullptr) return false;
  bool held = false;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = opendir(descriptors.c_str())) {
    while (dirent* entry = readdir(dir)) {
      char target[4096];
      const ssize_t length =
          readlink((descriptors + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      held = held || real == std::string(target);
    }
    closedir(dir);
  }
  return held;
}

// Waits until the run holds the old file `file` open and has written a
// megabyte, staged in `temporary` (a file without a name there) or to the
// file itself, or has ended (false), or a minute has passed (then it is
// killed, false).
bool caughtStaging(int pid, const std::string& temporary, const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (hasEnded(pid)) return false;
    struct stat facts {};
    const bool fileGrown = stat(file.c_str(), &facts) == 0 && facts.st_size >= (1 << 20);
    if (holdsOpen(pid, file) && (fileGrown || writtenSize(pid, temporary, "#") >= (1 << 20))) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pid, SIGKILL);
  ADD_FAILURE() << "the run did not stage " << file << " within a minute";
  return false;
}

// A file of the scratch directory `place` that the user nobody may write
// but not replace (the directory is root's), or one with a second hard
// link, "link.txt"; it holds "old\r\n".
std::string putOldFileWrittenInPlace(const ScratchDirectory& place, bool forNobody) {
  const std::string file = place / "res.txt";
  putFile(file, "old\r\n");
  if (forNobody) {
    EXPECT_EQ(chmod(place.path.c_str(), 0755), 0);
    EXPECT_EQ(chmod(file.c_str(), 0666), 0);
  } else {
    EXPECT_EQ(link(file.c_str(), (place / "link.txt").c_str()), 0);
  }
  return file;
}

std::map<std::string, std::string> oldFilesWrittenInPlace(bool forNobody) {
  if (forNobody) return {{"res.txt", "old\r\n"}};
  return {{"res.txt", "old\r\n"}, {"link.txt", "old\r\n"}};
}

}  // namespace

// A result that is written over the old file itself (the user may write the
// file but not its directory, or the file has several hard links) is first
// written whole to a file without a name in the temporary directory: a run
// killed meanwhile leaves the old file as it was, links and all, and nothing
// in the temporary directory.
TEST(SafeReplacement, ARunKilledWhileStagingLeavesAFileWrittenInPlaceAsItWas) {
  const std::string longText = numberedLines("line", std::size_t{16} << 20);
  struct Case {
    const char* name;
    bool forNobody;
    int signalNumber;
  };
  const Case cases[] = {{"two hard links, SIGTERM", false, SIGTERM},
                        {"two hard links, SIGKILL", false, SIGKILL},
                        {"a directory the user may not write, SIGTERM", true, SIGTERM},
                        {"a directory the user may not write, SIGKILL", true, SIGKILL}};
  const std::string whyNotNobody = whyNotUnprivileged();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.forNobody && !whyNotNobody.empty()) {
      std::printf("not tried: %s (%s)\n", c.name, whyNotNobody.c_str());
      continue;
    }
    bool caught = false;
    for (int round = 0; round < 3 && !caught; ++round) {
      const ScratchDirectory place;
      const ScratchDirectory temporary;
      ASSERT_EQ(chmod(temporary.path.c_str(), 01777), 0);
      const std::string file = putOldFileWrittenInPlace(place, c.forNobody);
      ProgramRun run;
      run.unprivileged = c.forNobody;
      run.arguments = {"ref.txt", "new.txt", file, "/zo"};
      run.files = {{"ref.txt", "a\n"}, {"new.txt", longText}};
      run.environment = {"TMPDIR=" + temporary.path};
      run.whileRunning = [&](int pid, const std::string&) {
        caught = caughtStaging(pid, temporary.path, file) && kill(pid, c.signalNumber) == 0;
      };
      const ProgramResult result = runProgramCase(run);
      if (!caught) continue;
      EXPECT_EQ(result.status, 128 + c.signalNumber);
      const std::map<std::string, std::string> left = filesIn(place.path);
      EXPECT_TRUE(left == oldFilesWrittenInPlace(c.forNobody))
          << left.size() << " files, res.txt of " << left.at("res.txt").size() << " bytes";
      struct stat facts {};
      ASSERT_EQ(stat(file.c_str(), &facts), 0);
      EXPECT_EQ(facts.st_nlink, c.forNobody ? 1u : 2u);
      EXPECT_EQ(facts.st_mode & 0777, c.forNobody ? 0666u : 0644u);
      EXPECT_TRUE(filesIn(temporary.path).empty()) << "a staged file is left over";
    }
    EXPECT_TRUE(caught) << "every run ended before it could be caught staging";
  }
}

// Such a file is only written over when the whole result was staged and its
// own file system has room for it: a full temporary directory or a full file
// system of the old file leave the old file as it was, results and header
// files alike, and the run goes on.
TEST(SafeReplacement, AFullDiskLeavesAFileWrittenInPlaceAsItWas) {
  const SmallFileSystem small;
  if (!small.whyNot.empty()) GTEST_SKIP() << small.whyNot;
  const std::string longText = numberedLines("line", std::size_t{3} << 20);
  struct Case {
    const char* name;
    bool temporaryFull;  // else the file system of the old file is full
    bool header;         // the file is the reference file's header file, else a result
  };
  const Case cases[] = {{"a full temporary directory, a result", true, false},
                        {"a full temporary directory, a header file", true, true},
                        {"a full file system of the old file, a result", false, false},
                        {"a full file system of the old file, a header file", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : filesIn(small.directory.path)) {
      std::remove((small / name).c_str());
    }
    const ScratchDirectory roomy;
    const std::string& oldPlace = c.temporaryFull ? roomy.path : small.directory.path;
    const std::string& temporary = c.temporaryFull ? small.directory.path : roomy.path;
    const std::string file = oldPlace + "/res.txt";
    putFile(file, "old\r\n");
    ASSERT_EQ(link(file.c_str(), (oldPlace + "/link.txt").c_str()), 0);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt"};
    if (c.header) {
      run.arguments.insert(run.arguments.end(), {"w.txt", "/w", "/HE", "/HRF1o", file});
    } else {
      run.arguments.insert(run.arguments.end(), {file, "/zo", "w.txt", "/w"});
    }
    const std::string header = longText + "\n";
    run.files = {{"ref.txt", c.header ? header + "a\nb\n" : "a\nb\n"},
                 {"new.txt", c.header ? "b\nc\n" : header + "b\nc\n"}};
    // In memory, so that no spill file shares the temporary directory.
    run.environment = {"TMPDIR=" + temporary, "TARVEX_MEMORY=256M"};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 5);
    const std::string report =
        c.header ? catalogueLine(3) + "28, \n" : "28, \n" + catalogueLine(5) + file + "\n";
    EXPECT_TRUE(endsWith(result.out, report)) << result.out;
    const std::map<std::string, std::string> old = {{"res.txt", "old\r\n"},
                                                    {"link.txt", "old\r\n"}};
    const std::map<std::string, std::string> left = filesIn(oldPlace);
    EXPECT_TRUE(left == old) << left.size() << " files, res.txt of " << left.at("res.txt").size()
                             << " bytes";
    EXPECT_TRUE(filesIn(temporary).empty()) << "a staged file is left over";
    EXPECT_EQ(result.files["w.txt"], "a\r\n") << "the run did not go on";
  }
}
