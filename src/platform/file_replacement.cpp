#include "platform/file_replacement.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_system.hpp"
#include "platform/staged_result.hpp"

namespace {

// The hidden files of unfinished replacements, where the signal handler
// finds them. Only the thread that writes result files changes an entry; the
// handler may run on any thread. An entry is claimed (free -> creating)
// before its new file is made, unnamed while that file has no name, and
// armed while a file exists under `hidden` (the new file, or, after the
// names were exchanged, the old one). While an entry is creating, a signal is only noted in
// `pendingSignal`; the creating thread acts on it as soon as the file exists
// or its making failed (the handler notes first and then looks at the
// entries, the creating thread arms first and then looks at the note, so
// that one of them always sees the other).
enum EntryState : int { kFree, kCreating, kUnnamed, kArmed };

struct Entry {
  std::atomic<int> state{kFree};
  char hidden[PATH_MAX];  // the hidden file's name while armed
  char target[PATH_MAX];  // the name it is renamed to
  bool mayReplace = true;
  int unnamedFd = -1;  // a descriptor of the unnamed file kept to name it after its close
};

static_assert(std::atomic<int>::is_always_lock_free);

// Only one result or header file is written at a time; a few entries spare.
constexpr int kEntryCount = 4;
Entry entries[kEntryCount];
std::atomic<int> pendingSignal{0};

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxLinkHops = 40;

// Async-signal-safe: removes every armed hidden file and ends the process
// with the signal's default action (at once, or, inside the handler, when
// the handler returns and the signal is unblocked).
void dieOf(int signalNumber) {
  for (Entry& entry : entries) {
    if (entry.state.load() == kArmed) unlink(entry.hidden);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);
}

void onSignal(int signalNumber) {
  const int saved = errno;
  pendingSignal.store(signalNumber);
  bool creating = false;
  for (Entry& entry : entries) creating = creating || entry.state.load() == kCreating;
  if (!creating) dieOf(signalNumber);
  errno = saved;
}

int claimEntry() {
  for (int k = 0; k < kEntryCount; ++k) {
    int expected = kFree;
    if (entries[k].state.compare_exchange_strong(expected, kCreating)) return k;
  }
  return -1;
}

// Ends the creating state of an entry: armed when its hidden file exists,
// free otherwise; then acts on a signal that came meanwhile.
void endCreating(Entry& entry, bool armed) {
  const int saved = errno;
  entry.state.store(armed ? kArmed : kFree);
  if (const int signalNumber = pendingSignal.load(); signalNumber != 0) dieOf(signalNumber);
  errno = saved;
}

// `createOnly`: the name did not exist and may only be created, not opened.
// An old regular file is written through a staged copy (see
// platform/staged_result.hpp).
OpenedFile openInPlace(const char* name, bool createOnly = false) {
  const InPlaceFile opened = openInPlaceFile(name, createOnly);
  OpenedFile file;
  file.fd = opened.fd;
  file.oldFile = opened.oldFile;
  return file;
}

// Whether the directory part of `path` lies in /proc, whose links (such as
// /proc/self/fd/1 behind /dev/stdout) stand for open files, not for names.
bool inProcFileSystem(const char* path) {
  char directory[PATH_MAX];
  directoryPartOf(path, directory);
  struct statfs facts {};
  return statfs(directory, &facts) != 0 || facts.f_type == PROC_SUPER_MAGIC;
}

// Whether a symbolic link is followed where it stands: not in a sticky
// directory that others may write, unless the link belongs to the user or
// to the directory's owner (the rule open(2) applies to protected links,
// applied here whatever the machine's setting).
bool mayFollow(const char* link, const struct stat& facts) {
  char directory[PATH_MAX];
  directoryPartOf(link, directory);
  struct stat holder {};
  if (stat(directory, &holder) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (holder.st_mode & kShared) != kShared || facts.st_uid == geteuid() ||
         facts.st_uid == holder.st_uid;
}

enum class LinkEnd { reached, inPlace, refused };

// Follows the symbolic links from `name` to the name they end at, into
// `out` (PATH_MAX bytes), which need not exist. In place when the name is
// to be written in place: a link in /proc, a loop, a name too long, a path
// that cannot be looked at; refused at a link that may not be followed.
LinkEnd followLinks(const char* name, char* out) {
  const std::size_t length = std::strlen(name);
  if (length >= PATH_MAX) return LinkEnd::inPlace;
  std::memcpy(out, name, length + 1);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat facts {};
    if (lstat(out, &facts) != 0) return errno == ENOENT ? LinkEnd::reached : LinkEnd::inPlace;
    if (!S_ISLNK(facts.st_mode)) return LinkEnd::reached;
    if (!mayFollow(out, facts)) return LinkEnd::refused;
    if (inProcFileSystem(out)) return LinkEnd::inPlace;
    if (!followOneLink(out)) return LinkEnd::inPlace;
  }
  return LinkEnd::inPlace;
}

// Whether the file is the root of a mount of its own (a file mounted over
// another), which rename cannot replace.
bool isMountRoot(const char* path) {
  struct statx facts {};
  if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_INO, &facts) != 0) return true;
  return (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The hidden file's template beside `target`: ".name.XXXXXX", the name cut
// so that the whole fits into one directory entry. False when it does not
// fit into a path.
bool hiddenTemplate(const char* target, char* out) {
  constexpr char kSuffix[] = ".XXXXXX";
  constexpr std::size_t kLongestBase = NAME_MAX - 1 - (sizeof kSuffix - 1);
  const std::size_t directory = directoryPartLength(target);
  std::size_t base = std::strlen(target + directory);
  if (base > kLongestBase) base = kLongestBase;
  if (directory + 1 + base + sizeof kSuffix > PATH_MAX) return false;
  std::memcpy(out, target, directory);
  out[directory] = '.';
  std::memcpy(out + directory + 1, target + directory, base);
  std::memcpy(out + directory + 1 + base, kSuffix, sizeof kSuffix);
  return true;
}

// Fills the trailing "XXXXXX" of a hidden name with random letters and digits.
void fillRandomSuffix(char* name) {
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long> counter{0};
    const unsigned long mixed =
        (static_cast<unsigned long>(getpid()) << 20) ^ (counter.fetch_add(1) * 2654435761UL);
    for (std::size_t k = 0; k < sizeof bytes; ++k) {
      bytes[k] = static_cast<unsigned char>(mixed >> (8 * k));
    }
  }
  char* at = name + std::strlen(name) - sizeof bytes;
  for (const unsigned char byte : bytes) *at++ = kLetters[byte % (sizeof kLetters - 1)];
}

// Whether the new file is to be made with a name at once, as where the file
// system makes no unnamed files: the test builds' switch
// TARVEX_TEST_NAMED_REPLACEMENT.
bool unnamedFilesRefused() {
#if defined(TARVEX_NAMED_REPLACEMENT_SWITCH)
  return std::getenv("TARVEX_TEST_NAMED_REPLACEMENT") != nullptr;
#else
  return false;
#endif
}

// An unnamed file in the directory of `target`, or -1. A file for a new name
// is made with 0666, which the kernel narrows by the umask or by the
// directory's default ACL as for any created file; one that replaces a file
// takes the old file's facts afterwards and is made for the user alone.
int openUnnamed(const char* target, mode_t mode) {
  if (unnamedFilesRefused()) return -1;
  char directory[PATH_MAX];
  directoryPartOf(target, directory);
  return open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// A new file under a hidden name made from `name`'s template, or -1.
int openHidden(char* name, mode_t mode) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fillRandomSuffix(name);
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// Copies the extended attributes of the file at `path` to the open file:
// ACLs, security labels and user attributes. One that cannot be read or set
// is left out.
void copyAttributes(const char* path, int fd) {
  constexpr std::size_t kLargest = 65536;  // the largest list and value Linux allows
  char small[1024];
  ssize_t listed = llistxattr(path, small, sizeof small);
  std::unique_ptr<char[]> large;
  const char* names = small;
  if (listed < 0 && errno == ERANGE) {
    large.reset(new (std::nothrow) char[kLargest]);
    if (large == nullptr) return;
    listed = llistxattr(path, large.get(), kLargest);
    names = large.get();
  }
  if (listed <= 0) return;
  std::unique_ptr<char[]> value(new (std::nothrow) char[kLargest]);
  if (value == nullptr) return;
  const char* const end = names + listed;
  for (const char* name = names; name < end; name += std::strlen(name) + 1) {
    const ssize_t size = lgetxattr(path, name, value.get(), kLargest);
    if (size >= 0) fsetxattr(fd, name, value.get(), static_cast<std::size_t>(size), 0);
  }
}

bool isLastingDenial(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

// Gives the new file the mode, owner and group of the file it replaces. An
// ACL it took from the directory's default goes: the old file's own ACL, if
// any, comes with its other attributes.
bool takeOverFacts(int fd, const struct stat& replaced) {
  struct stat own {};
  if (fstat(fd, &own) != 0) return false;
  fremovexattr(fd, "system.posix_acl_access");
  if (own.st_dev != replaced.st_dev) return false;
  if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
      fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    return false;
  }
  // After fchown, which may clear the set-user-ID and set-group-ID bits.
  return fchmod(fd, replaced.st_mode & 07777) == 0;
}

}  // namespace

OpenedFile openForReplacement(const char* name, bool mayReplace) {
  // A link that may not be followed is refused as a file that cannot be
  // created, whether the name would be replaced or written in place.
  char reachedName[PATH_MAX];
  const LinkEnd linkEnd = followLinks(name, reachedName);
  if (linkEnd == LinkEnd::refused) {
    errno = EACCES;
    return OpenedFile{};
  }
  struct stat known {};
  const bool exists = stat(name, &known) == 0;
  const int lookup = errno;
  // A file that appeared under a name that may not be replaced stays; one
  // that cannot be written is refused by its open, as before.
  if (exists && !mayReplace && access(name, W_OK) == 0) {
    errno = EEXIST;
    return OpenedFile{};
  }
  const bool createOnly = !exists && !mayReplace;
  if (!exists && lookup != ENOENT) return openInPlace(name, createOnly);
  if (exists && (!S_ISREG(known.st_mode) || known.st_nlink != 1)) return openInPlace(name);
  const int k = claimEntry();
  if (k < 0) return openInPlace(name, createOnly);
  Entry& entry = entries[k];
  entry.mayReplace = mayReplace;
  auto inPlace = [&]() {
    endCreating(entry, false);
    return openInPlace(name, createOnly);
  };
  if (linkEnd != LinkEnd::reached) return inPlace();
  std::memcpy(entry.target, reachedName, std::strlen(reachedName) + 1);
  // The name the links end at must be the file the name opens.
  struct stat reached {};
  if (lstat(entry.target, &reached) == 0) {
    if (!exists || reached.st_dev != known.st_dev || reached.st_ino != known.st_ino) {
      return inPlace();
    }
    if (isMountRoot(entry.target)) return inPlace();
    // A file the user may not write stays refused, with the errno its open
    // gives.
    const int check = open(entry.target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (check < 0) {
      const int error = errno;
      endCreating(entry, false);
      errno = error;
      return OpenedFile{};
    }
    close(check);
  } else if (exists) {
    return inPlace();
  }
  if (entry.target[directoryPartLength(entry.target)] == '\0') return inPlace();
  if (!hiddenTemplate(entry.target, entry.hidden)) return inPlace();

  // Unnamed where the file system can make such a file: a killed run then
  // leaves nothing behind.
  const mode_t mode = exists ? 0600 : 0666;
  int fd = openUnnamed(entry.target, mode);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = openHidden(entry.hidden, mode);
  if (fd < 0) {
    const int failure = errno;
    // A directory where the file may be written but no file made.
    if ((exists && isLastingDenial(failure)) || failure == ENAMETOOLONG) return inPlace();
    endCreating(entry, false);
    errno = failure;
    return OpenedFile{};
  }
  if (unnamed) {
    // Nothing for a signal to remove: it may end the process at once.
    entry.state.store(kUnnamed);
    if (const int signalNumber = pendingSignal.load(); signalNumber != 0) dieOf(signalNumber);
  } else {
    endCreating(entry, true);
  }
  if (exists) {
    if (!takeOverFacts(fd, known)) {
      close(fd);
      abandonReplacement(k);
      return openInPlace(name, createOnly);
    }
    copyAttributes(entry.target, fd);
  }
  return OpenedFile{fd, k};
}

bool keepForNaming(int entry, int fd) {
  Entry& e = entries[entry];
  if (e.state.load() != kUnnamed) return true;
  e.unnamedFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (e.unnamedFd < 0) {
    abandonReplacement(entry);
    return false;
  }
  return true;
}

namespace {

// Links the open unnamed file to `name`; fails with EEXIST where a name
// stands there.
int linkUnnamed(int fd, const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, link, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, a process that may read any file links the file itself.
  if (errno != ENOENT) return -1;
  return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

// Gives the unnamed file its hidden name; the entry is armed afterwards when
// that worked, free otherwise.
bool linkHidden(Entry& e) {
  e.state.store(kCreating);
  int linked = -1;
  for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
    fillRandomSuffix(e.hidden);
    linked = linkUnnamed(e.unnamedFd, e.hidden);
    if (linked != 0 && errno != EEXIST) break;
  }
  endCreating(e, linked == 0);
  return linked == 0;
}

// Puts the armed hidden file under its name, over what stands there: the
// two names are exchanged and the hidden one, which then holds the old
// file, is removed (a rename over an existing file would first write out
// the new file's data on some file systems, ext4 among them, while the
// hidden name stands). A plain rename where there is nothing to exchange or
// the file system cannot exchange names.
int replaceByHidden(const Entry& e) {
  if (renameat2(AT_FDCWD, e.hidden, AT_FDCWD, e.target, RENAME_EXCHANGE) != 0) {
    return rename(e.hidden, e.target);
  }
  if (unlink(e.hidden) == 0 || errno == ENOENT) return 0;
  // A directory that came under the name meanwhile goes back to it.
  const int failure = errno;
  renameat2(AT_FDCWD, e.hidden, AT_FDCWD, e.target, RENAME_EXCHANGE);
  errno = failure;
  return -1;
}

// Puts the armed hidden file under its name only while nothing stands
// there; where the file system has no such rename, a second link that
// fails on an existing name, and the hidden one dropped.
int placeByHidden(const Entry& e) {
  int placed = renameat2(AT_FDCWD, e.hidden, AT_FDCWD, e.target, RENAME_NOREPLACE);
  if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    placed = link(e.hidden, e.target);
    if (placed == 0) unlink(e.hidden);
  }
  return placed;
}

}  // namespace

bool finishReplacement(int entry) {
  Entry& e = entries[entry];
  int placed = -1;
  if (e.state.load() == kUnnamed) {
    // A name that does not exist gets the file at once, and no hidden name
    // ever stands; where a file stands and may not be replaced, this fails
    // with EEXIST.
    placed = linkUnnamed(e.unnamedFd, e.target);
    if (placed != 0 && errno == EEXIST && e.mayReplace) {
      placed = linkHidden(e) ? replaceByHidden(e) : -1;
    }
  } else {
    placed = e.mayReplace ? replaceByHidden(e) : placeByHidden(e);
  }
  if (placed != 0) {
    abandonReplacement(entry);
    return false;
  }
  e.state.store(kFree);
  if (e.unnamedFd >= 0) {
    close(e.unnamedFd);
    e.unnamedFd = -1;
  }
  return true;
}

void abandonReplacement(int entry) {
  const int saved = errno;
  Entry& e = entries[entry];
  if (e.state.load() == kArmed) unlink(e.hidden);
  e.state.store(kFree);
  if (e.unnamedFd >= 0) {
    close(e.unnamedFd);
    e.unnamedFd = -1;
  }
  errno = saved;
}

void installReplacementCleanup() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kCleanedSignals) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : kCleanedSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}
