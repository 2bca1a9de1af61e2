#include "platform/file_replacement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_file.hpp"
#include "support/child_process.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch_directory.hpp"

namespace {

// The stream is a temporary and closes at the end of its statement, so the bytes are in the file
// before the mode is set. The separate `chmod` gives the exact mode, which the umask would
// otherwise reduce at creation.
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
  // A set makes the comparison independent of the order in which the directory is read. A
  // directory that cannot be opened gives an empty set, so callers may ask about "sub" even in
  // cases that do not make it.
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
  // The 4 bytes arrive in the file as "new\r\n". On success the close is what puts them under the
  // name, so its result is the result of the whole write.
  TextFile file;
  if (!createTextFile(file, name.c_str())) return false;
  writeText(file, "new\n", 4);
  return closeTextFile(file);
}

struct stat factsOf(const std::string& path) {
  // `lstat` describes a link itself and not what it leads to, which the tests need to tell whether
  // a name is still a link.
  struct stat facts {};
  EXPECT_EQ(lstat(path.c_str(), &facts), 0) << path;
  return facts;
}

mode_t currentUmask() {
  // The umask can only be read by setting it, so it is 0 for a moment and then put back. It
  // belongs to the whole process, so no other thread should create files meanwhile.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// One thing made in the scratch directory before a case runs.
struct Made {
  enum Kind { directory, file, hardLink, symbolicLink } kind;
  const char* path;
  const char* to = "";  // what a link leads to; "/" in front: from the scratch directory
  mode_t mode = 0644;
};

struct ReplaceCase {
  const char* name;
  std::vector<Made> made;
  const char* holder;  // the file that holds the new text afterwards
  bool inPlace;        // the holder is the file that was there before
  mode_t mode;         // the holder's mode afterwards; 0: that of a new file
};

// Returns void because the ASSERT macros leave the function with a plain return.
void make(const ScratchDirectory& scratch, const Made& made) {
  const std::string path = scratch / made.path;
  // A target with "/" in front becomes an absolute path inside the scratch directory. One without
  // it is stored in the link as written, and the system resolves it from the link's own directory:
  // "target" in "sub/second" means "sub/target".
  const std::string to = made.to[0] == '/' ? scratch.path + made.to : made.to;
  switch (made.kind) {
    case Made::directory: ASSERT_EQ(mkdir(path.c_str(), made.mode), 0); break;
    case Made::file: putFile(path, "old\n", made.mode); break;
    case Made::hardLink: ASSERT_EQ(link(to.c_str(), path.c_str()), 0); break;
    case Made::symbolicLink: ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0); break;
  }
}

}  // namespace

TEST(FileReplacement, TheNewTextReachesTheRightFileWithItsModeAndNothingElse) {
  // With a umask of 022, for example, this is 0644.
  const mode_t newFileMode = 0666 & ~currentUmask();
  const Made sub{Made::directory, "sub", "", 0755};
  // The write goes to "res" in each case; `holder` names the file that must have the text in the
  // end. With a hard link, swapping in a new file would leave "other" with the old text, so there
  // the inode must stay. Behind symbolic links it is the last target that is replaced, and the
  // links themselves remain.
  const ReplaceCase cases[] = {
      {"an existing file is replaced and keeps its mode",
       {{Made::file, "res", "", 0604}},
       "res",
       false,
       0604},
      {"a file with a second hard link is written in place",
       {{Made::file, "res", "", 0640}, {Made::hardLink, "other", "/res"}},
       "other",
       true,
       0640},
      {"a link leads to the file that is replaced",
       {sub, {Made::file, "sub/target", "", 0640}, {Made::symbolicLink, "res", "sub/target"}},
       "sub/target",
       false,
       0640},
      {"a chain of links, relative and absolute",
       {sub,
        {Made::file, "sub/target", "", 0600},
        {Made::symbolicLink, "sub/second", "target"},
        {Made::symbolicLink, "res", "/sub/second"}},
       "sub/target",
       false,
       0600},
      {"a link to a name that does not exist yet creates that file",
       {sub, {Made::symbolicLink, "res", "sub/fresh"}},
       "sub/fresh",
       false,
       0},
      {"a new name gets the mode of a created file", {}, "res", false, 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    for (const Made& made : c.made) make(scratch, made);
    // The state before the write is kept, since the checks compare the inode and the kind of the
    // name with it. If the holder does not exist yet, `existed` is false and the inode is not
    // compared.
    struct stat before {};
    const bool existed = lstat((scratch / c.holder).c_str(), &before) == 0;
    struct stat nameBefore {};
    const bool wasLink =
        lstat((scratch / "res").c_str(), &nameBefore) == 0 && S_ISLNK(nameBefore.st_mode);

    ASSERT_TRUE(writeNew(scratch / "res"));

    EXPECT_EQ(fileText(scratch / c.holder), "new\r\n");
    EXPECT_EQ(fileText(scratch / "res"), "new\r\n");
    const struct stat after = factsOf(scratch / c.holder);
    EXPECT_EQ(after.st_mode & 07777, c.mode != 0 ? c.mode : newFileMode);
    if (existed) {
      // The comparison works in both directions: a replacement is made while the old file still
      // exists, so the two cannot share an inode number.
      EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    }
    EXPECT_EQ(S_ISLNK(factsOf(scratch / "res").st_mode), wasLink);
    EXPECT_FALSE(holdsHiddenFile(scratch.path));
    EXPECT_FALSE(holdsHiddenFile(scratch / "sub"));
  }
}

TEST(FileReplacement, AReplacedFileKeepsItsOwnerGroupAndSetGroupIdBit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  const ScratchDirectory scratch;
  const std::string name = scratch / "res";
  putFile(name, "old\n");
  ASSERT_EQ(chown(name.c_str(), 4321, 8765), 0);
  // The mode is set after the owner, because a change of owner can clear the set-group-ID bit.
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

// Refuses unnamed files in this process while it lives, as a file system
// without them would (a switch of the test builds only).
struct NamedNewFiles {
  NamedNewFiles() { setenv("TARVEX_TEST_NAMED_REPLACEMENT", "1", 1); }
  ~NamedNewFiles() { unsetenv("TARVEX_TEST_NAMED_REPLACEMENT"); }
  // Not copyable, since the destructor of a copy would unset the variable while the original still
  // needs it.
  NamedNewFiles(const NamedNewFiles&) = delete;
  NamedNewFiles& operator=(const NamedNewFiles&) = delete;
};

bool namedNewFilesAvailable() {
#if defined(TARVEX_NAMED_REPLACEMENT_SWITCH)
  return true;
#else
  return false;
#endif
}

TEST(FileReplacement, AFileThatIsNotClosedLeavesTheNameAsItWas) {
  // The new file has no name while it is written; where the file system
  // makes no unnamed files, it has a hidden one.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named new file" : "unnamed new file");
    if (named && !namedNewFilesAvailable()) continue;
    const ScratchDirectory scratch;
    // The optional lives for one round of the loop, so the variable is unset again at its end,
    // even when an assertion leaves the test early.
    std::optional<NamedNewFiles> refused;
    if (named) refused.emplace();
    putFile(scratch / "res", "old\n");
    {
      TextFile file;
      ASSERT_TRUE(createTextFile(file, (scratch / "res").c_str()));
      writeText(file, "new\n", 4);
      // The flush moves the text out of the buffer, so the file that is given up already holds
      // data. It then goes out of scope without a close, which must discard it, hidden name
      // included.
      flushTextFile(file);
      EXPECT_EQ(holdsHiddenFile(scratch.path), named);
    }
    {
      TextFile file;
      ASSERT_TRUE(createTextFile(file, (scratch / "fresh").c_str()));
      writeText(file, "new\n", 4);
    }
    EXPECT_EQ(fileText(scratch / "res"), "old\n");
    EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"res"});
    // An abandoned file must not stand in the way of a later one: both names can then be written
    // normally.
    EXPECT_TRUE(writeNew(scratch / "res"));
    EXPECT_TRUE(writeNew(scratch / "fresh"));
    EXPECT_EQ(fileText(scratch / "res"), "new\r\n");
    EXPECT_EQ(fileText(scratch / "fresh"), "new\r\n");
    EXPECT_EQ(namesIn(scratch.path), (std::set<std::string>{"fresh", "res"}));
  }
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
    // The signal handling is changed and the signal raised in the child, so the test process keeps
    // its own. The value the function returns becomes the child's exit code: 2 for a failed
    // create, 3 for a failed close.
    const int status = statusOfChild([&] {
      // The signal is ignored before the cleanup is installed, because the cleanup has to find
      // that setting and leave it in place.
      if (c.ignoredAtStart) signal(c.signalNumber, SIG_IGN);
      installReplacementCleanup();
      TextFile file;
      if (!createTextFile(file, name.c_str())) return 2;
      writeText(file, "new\n", 4);
      flushTextFile(file);
      // For a signal that is not ignored the child ends here. The line below is reached only in
      // the ignored case, where the file must be closed and replaced as usual.
      raise(c.signalNumber);
      return closeTextFile(file) ? 0 : 3;
    });
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(fileText(name), "new\r\n");
    } else {
      // The child must die of the signal itself and not exit with a code, so that its parent sees
      // the real cause.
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
  // A child is used because the hard limit is lowered too, and a process without privileges cannot
  // raise that again.
  const int status = statusOfChild([&] {
    // The address space the child holds now, and a little room: less than
    // the write buffer needs.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    // The first number in statm is the whole address space in pages. Multiplied by the page size
    // it gives bytes, and 256 KiB are added as the little room.
    statm >> pages;
    const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 10);
    std::vector<char*> taken;
    // The space for the pointers is reserved before the limit is set, so the loop below can store
    // them without allocating. Its capacity also bounds the loop: 4096 pieces of 64 KiB are 256
    // MiB.
    taken.reserve(4096);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    // What the heap still holds free is taken too, in pieces far smaller
    // than the buffer, so that no free stretch of a buffer's size is left.
    while (taken.size() < taken.capacity()) {
      char* piece = new (std::nothrow) char[std::size_t{64} << 10];
      if (piece == nullptr) break;
      taken.push_back(piece);
    }
    TextFile file;
    if (createTextFile(file, name.c_str())) return 3;
    // The error code must name the lack of memory. Exit code 3 means the file could be created
    // after all, 4 that it failed for another reason.
    return errno == ENOMEM ? 0 : 4;
  });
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
  // The inode shows which way was taken: it stays the same only if the existing file was written,
  // and the descriptor opened below leads to that file.
  const ino_t before = factsOf(path).st_ino;
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const std::string& name :
       {"/proc/self/fd/" + std::to_string(fd), "/dev/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(name);
    // The second name runs on the result of the first, so the file must also be emptied before it
    // is written; otherwise old bytes could stay behind the new ones.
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
  std::string passed;
  // The reader needs a thread of its own, because opening a FIFO for writing normally waits until
  // someone opens it for reading. Its loop ends when `read` returns 0, which happens once the
  // writer has closed its end.
  std::thread reader([&] {
    const int in = open(path.c_str(), O_RDONLY);
    char buffer[64];
    ssize_t got = 0;
    while (in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0) {
      passed.append(buffer, static_cast<std::size_t>(got));
    }
    if (in >= 0) close(in);
  });
  EXPECT_TRUE(writeNew(path));
  // `passed` is filled by the other thread, so it may be read only after the join.
  reader.join();
  EXPECT_EQ(passed, "new\r\n");
  EXPECT_TRUE(S_ISFIFO(factsOf(path).st_mode));
  EXPECT_EQ(namesIn(scratch.path), std::set<std::string>{"fifo"});
}

struct ProtectedLinkCase {
  const char* name;
  mode_t sharedMode;  // the mode of the directory the link stands in
  enum Owner { user, directoryOwner, other } linkOwner;
  bool secondHop;  // the user's own link elsewhere leads to the link
  bool inPlace;    // the link leads to a file with a second hard link
  bool followed;
};

// A link in a sticky directory that others may write is followed only when
// it belongs to the user or to the directory's owner, at every hop and also
// where the file is written in place; otherwise the name is refused like a
// file that cannot be created, whatever the machine's own setting.
TEST(FileReplacement, ALinkInAStickySharedDirectoryIsFollowedOnlyWhereOpenWouldFollowIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links other owners";
  constexpr uid_t kDirectoryOwner = 4321;
  constexpr uid_t kOther = 9876;
  using C = ProtectedLinkCase;
  const ProtectedLinkCase cases[] = {
      {"another user's link in a sticky shared directory", 01777, C::other, false, false, false},
      {"the user's own link there", 01777, C::user, false, false, true},
      {"the directory owner's link there", 01777, C::directoryOwner, false, false, true},
      {"another user's link in a shared directory without the sticky bit", 0777, C::other, false,
       false, true},
      {"another user's link behind the user's own link", 01777, C::other, true, false, false},
      {"another user's link to a file written in place", 01777, C::other, false, true, false},
      {"the directory owner's link to a file written in place", 01777, C::directoryOwner, false,
       true, true},
  };
  for (const ProtectedLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    const std::string shared = scratch / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.sharedMode), 0);
    const std::string target = scratch / "target";
    putFile(target, "old\n");
    if (c.inPlace) {
      ASSERT_EQ(link(target.c_str(), (scratch / "second").c_str()), 0);
    }
    const std::string planted = shared + "/res";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    const uid_t owner = c.linkOwner == C::user             ? geteuid()
                        : c.linkOwner == C::directoryOwner ? kDirectoryOwner
                                                           : kOther;
    ASSERT_EQ(lchown(planted.c_str(), owner, owner), 0);
    std::string name = planted;
    if (c.secondHop) {
      name = scratch / "res";
      ASSERT_EQ(symlink(planted.c_str(), name.c_str()), 0);
    }

    errno = 0;
    EXPECT_EQ(writeNew(name), c.followed);
    if (!c.followed) {
      EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(fileText(target), c.followed ? "new\r\n" : "old\n");
    EXPECT_TRUE(S_ISLNK(factsOf(planted).st_mode));
    EXPECT_FALSE(holdsHiddenFile(scratch.path));
    EXPECT_FALSE(holdsHiddenFile(shared));
  }
}

namespace {

// The bytes of a POSIX ACL as the kernel stores it in an extended attribute:
// user::rw-, user:4321:rw-, group::r--, mask::rw-, other::r--.
std::string sharedAcl() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  const Entry entries[] = {{0x01, 6, kNoId},
                           {0x02, 6, 4321},
                           {0x04, 4, kNoId},
                           {0x10, 6, kNoId},
                           {0x20, 4, kNoId}};
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int k = 0; k < size; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  };
  put(2, 4);  // the format's version
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return bytes;
}

bool hasAccessAcl(const std::string& path) {
  return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

}  // namespace

// A new name's file is made as open(2) with 0666 makes it: a directory's
// default ACL, not the umask, gives its mode and its ACL. A replaced file
// keeps its own mode and takes no ACL from the directory.
TEST(FileReplacement, ANewFileTakesTheDirectorysDefaultAclAndAReplacedOneDoesNot) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named new file" : "unnamed new file");
    if (named && !namedNewFilesAvailable()) continue;
    const ScratchDirectory scratch;
    putFile(scratch / "res", "old\n", 0600);
    const std::string acl = sharedAcl();
    if (setxattr(scratch.path.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0) {
      GTEST_SKIP() << "the file system takes no ACLs: " << std::strerror(errno);
    }
    std::optional<NamedNewFiles> refused;
    if (named) refused.emplace();
    const mode_t saved = umask(077);
    const bool fresh = writeNew(scratch / "fresh");
    const bool replaced = writeNew(scratch / "res");
    umask(saved);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(factsOf(scratch / "fresh").st_mode & 07777, 0664u);
    EXPECT_TRUE(hasAccessAcl(scratch / "fresh"));
    EXPECT_EQ(factsOf(scratch / "res").st_mode & 07777, 0600u);
    EXPECT_FALSE(hasAccessAcl(scratch / "res"));
    EXPECT_EQ(fileText(scratch / "res"), "new\r\n");
    EXPECT_EQ(namesIn(scratch.path), (std::set<std::string>{"fresh", "res"}));
  }
}
