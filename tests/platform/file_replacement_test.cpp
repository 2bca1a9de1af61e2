#include "platform/file_replacement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_file.hpp"

namespace {

struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    char pattern[] = "/tmp/tarvex-replace-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    const std::string command = "rm -rf '" + path + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void putFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names in a directory, "." and ".." left out.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

bool holdsHiddenFile(const std::string& directory) {
  for (const std::string& name : namesIn(directory)) {
    if (name[0] == '.') return true;
  }
  return false;
}

// Writes "new" and a line end to the name through a text file.
bool writeNew(const std::string& name) {
  TextFile file;
  if (!createTextFile(file, name.c_str())) return false;
  writeText(file, "new\n", 4);
  return closeTextFile(file);
}

struct stat factsOf(const std::string& path) {
  struct stat facts {};
  EXPECT_EQ(lstat(path.c_str(), &facts), 0) << path;
  return facts;
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

struct ReplaceCase {
  const char* name;
  void (*prepare)(const ScratchDirectory& scratch);
  const char* holder;  // the file that holds the new text afterwards
  bool inPlace;        // the holder is the file that was there before
  mode_t mode;         // the holder's mode afterwards; 0: that of a new file
};

}  // namespace

TEST(FileReplacement, TheNewTextReachesTheRightFileWithItsModeAndNothingElse) {
  const mode_t newFileMode = 0666 & ~currentUmask();
  const ReplaceCase cases[] = {
      {"an existing file is replaced and keeps its mode",
       [](const ScratchDirectory& s) { putFile(s / "res", "old\n", 0604); }, "res", false, 0604},
      {"a file with a second hard link is written in place",
       [](const ScratchDirectory& s) {
         putFile(s / "res", "old\n", 0640);
         ASSERT_EQ(link((s / "res").c_str(), (s / "other").c_str()), 0);
       },
       "other", true, 0640},
      {"a link leads to the file that is replaced",
       [](const ScratchDirectory& s) {
         ASSERT_EQ(mkdir((s / "sub").c_str(), 0755), 0);
         putFile(s / "sub/target", "old\n", 0640);
         ASSERT_EQ(symlink("sub/target", (s / "res").c_str()), 0);
       },
       "sub/target", false, 0640},
      {"a chain of links, relative and absolute",
       [](const ScratchDirectory& s) {
         ASSERT_EQ(mkdir((s / "sub").c_str(), 0755), 0);
         putFile(s / "sub/target", "old\n", 0600);
         ASSERT_EQ(symlink("target", (s / "sub/second").c_str()), 0);
         ASSERT_EQ(symlink((s / "sub/second").c_str(), (s / "res").c_str()), 0);
       },
       "sub/target", false, 0600},
      {"a link to a name that does not exist yet creates that file",
       [](const ScratchDirectory& s) {
         ASSERT_EQ(mkdir((s / "sub").c_str(), 0755), 0);
         ASSERT_EQ(symlink("sub/fresh", (s / "res").c_str()), 0);
       },
       "sub/fresh", false, 0},
      {"a new name gets the mode of a created file",
       [](const ScratchDirectory&) {}, "res", false, 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    c.prepare(scratch);
    struct stat before {};
    const bool existed = lstat((scratch / c.holder).c_str(), &before) == 0;
    struct stat nameBefore {};
    const bool wasLink = lstat((scratch / "res").c_str(), &nameBefore) == 0 && S_ISLNK(nameBefore.st_mode);

    ASSERT_TRUE(writeNew(scratch / "res"));

    EXPECT_EQ(fileText(scratch / c.holder), "new\r\n");
    EXPECT_EQ(fileText(scratch / "res"), "new\r\n");
    const struct stat after = factsOf(scratch / c.holder);
    EXPECT_EQ(after.st_mode & 07777, c.mode != 0 ? c.mode : newFileMode);
    if (existed) {
      EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    }
    EXPECT_EQ(S_ISLNK(factsOf(scratch / "res").st_mode), wasLink);
    EXPECT_FALSE(holdsHiddenFile(scratch.path));
    EXPECT_FALSE(holdsHiddenFile(scratch / "sub"));
  }
}

TEST(FileReplacement, AReplacedFileKeepsItsOwnerGroupAndSpecialBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  const ScratchDirectory scratch;
  const std::string name = scratch / "res";
  putFile(name, "old\n");
  ASSERT_EQ(chown(name.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(name.c_str(), 02750), 0);
  const ino_t before = factsOf(name).st_ino;
  ASSERT_TRUE(writeNew(name));
  const struct stat after = factsOf(name);
  EXPECT_NE(after.st_ino, before);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  EXPECT_EQ(after.st_mode & 07777, 02750u);
  EXPECT_EQ(fileText(name), "new\r\n");
}

TEST(FileReplacement, AFileThatIsNotClosedLeavesTheNameAsItWas) {
  const ScratchDirectory scratch;
  putFile(scratch / "res", "old\n");
  {
    TextFile file;
    ASSERT_TRUE(createTextFile(file, (scratch / "res").c_str()));
    writeText(file, "new\n", 4);
    flushTextFile(file);
    EXPECT_TRUE(holdsHiddenFile(scratch.path));
  }
  {
    TextFile file;
    ASSERT_TRUE(createTextFile(file, (scratch / "fresh").c_str()));
    writeText(file, "new\n", 4);
  }
  EXPECT_EQ(fileText(scratch / "res"), "old\n");
  EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"res"});
}

struct SignalCase {
  const char* name;
  int signalNumber;
  bool ignoredAtStart;  // the signal was ignored when the program started
};

TEST(FileReplacement, ASignalRemovesTheUnfinishedFileBeforeTheProcessDies) {
  const SignalCase cases[] = {{"SIGINT", SIGINT, false},
                              {"SIGTERM", SIGTERM, false},
                              {"SIGHUP", SIGHUP, false},
                              {"an ignored SIGHUP stays ignored", SIGHUP, true}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    const std::string name = scratch / "res";
    putFile(name, "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignoredAtStart) signal(c.signalNumber, SIG_IGN);
      installReplacementCleanup();
      TextFile file;
      if (!createTextFile(file, name.c_str())) _exit(2);
      writeText(file, "new\n", 4);
      flushTextFile(file);
      raise(c.signalNumber);
      _exit(closeTextFile(file) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(fileText(name), "new\r\n");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << status;
      EXPECT_EQ(fileText(name), "old\n");
    }
    EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"res"});
  }
}

TEST(FileReplacement, AWriteBufferThatCannotBeHadFailsBeforeTheFileIsTouched) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  const ScratchDirectory scratch;
  const std::string name = scratch / "res";
  putFile(name, "old\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The address space the child holds now, and a little room: less than
    // the write buffer needs.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 10);
    std::vector<char*> taken;
    taken.reserve(4096);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // What the heap still holds free is taken too, in pieces far smaller
    // than the buffer, so that no free stretch of a buffer's size is left.
    while (taken.size() < taken.capacity()) {
      char* piece = new (std::nothrow) char[std::size_t{64} << 10];
      if (piece == nullptr) break;
      taken.push_back(piece);
    }
    TextFile file;
    if (createTextFile(file, name.c_str())) _exit(3);
    _exit(errno == ENOMEM ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fileText(name), "old\n");
  EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"res"});
}

TEST(FileReplacement, ANameThatStandsForAnOpenFileIsWrittenInPlace) {
  // /dev/stdout leads to /proc/self/fd/1 in the same way: replacing the file
  // the descriptor leads to would leave the descriptor on the old one.
  const ScratchDirectory scratch;
  const std::string path = scratch / "res";
  putFile(path, "old\n");
  const ino_t before = factsOf(path).st_ino;
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : {"/proc/self/fd/" + std::to_string(fd), "/dev/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writeNew(name));
    EXPECT_EQ(factsOf(path).st_ino, before);
    EXPECT_EQ(fileText(path), "new\r\n");
    EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"res"});
  }
  close(fd);
}

TEST(FileReplacement, AFifoIsWrittenAndStaysAFifo) {
  const ScratchDirectory scratch;
  const std::string path = scratch / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Hands what comes through the FIFO on to the test.
    close(pipeFds[0]);
    const int in = open(path.c_str(), O_RDONLY);
    char buffer[64];
    ssize_t got = 0;
    while (in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0) {
      if (write(pipeFds[1], buffer, static_cast<std::size_t>(got)) != got) _exit(1);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  EXPECT_TRUE(writeNew(path));
  std::string passed;
  char buffer[64];
  ssize_t got = 0;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) passed.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(passed, "new\r\n");
  EXPECT_TRUE(S_ISFIFO(factsOf(path).st_mode));
  EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"fifo"});
}
