/*
 * Asks the system about names through stat, access and readlink, and takes paths apart as plain
 * text. The text functions work on the characters alone, so the names they are given need not
 * exist; fullPath asks the system only for the current directory. directoryPartLength decides
 * where a directory part ends for both followOneLink and directoryPartOf. No state is kept between
 * calls, so an answer holds only for the moment it was taken.
 */
#include "platform/file_system.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

std::size_t directoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

bool followOneLink(char* path) {
  char link[PATH_MAX];
  const ssize_t got = readlink(path, link, sizeof link);
  // readlink cuts a long target without saying so, so a result that fills the whole buffer counts
  // as one that does not fit.
  if (got <= 0 || got >= static_cast<ssize_t>(sizeof link)) return false;
  const auto linkLength = static_cast<std::size_t>(got);
  // An absolute target replaces the whole path, a relative one only the last part: "/a/b" holding
  // "c/d" keeps the 3 bytes "/a/" and becomes "/a/c/d".
  const std::size_t keep = link[0] == '/' ? 0 : directoryPartLength(path);
  // One byte must remain for the terminator, which readlink does not supply. Up to here `path` is
  // untouched, so a failure leaves the old name.
  if (keep + linkLength >= PATH_MAX) return false;
  std::memcpy(path + keep, link, linkLength);
  path[keep + linkLength] = '\0';
  return true;
}

void directoryPartOf(const char* path, char* out) {
  const std::size_t length = directoryPartLength(path);
  if (length == 0) {
    std::memcpy(out, ".", 2);
    return;
  }
  std::memcpy(out, path, length);
  // The slash is kept, so "/x" gives "/" and not an empty name.
  out[length] = '\0';
}

bool fileExists(const char* name) {
  struct stat facts {};
  return stat(name, &facts) == 0;
}

bool canReadFile(const char* name) { return access(name, R_OK) == 0; }

bool canWriteFile(const char* name) { return access(name, W_OK) == 0; }

FileFacts queryFile(const char* name) {
  FileFacts result;
  struct stat facts {};
  if (stat(name, &facts) != 0) return result;
  result.found = true;
  result.regular = S_ISREG(facts.st_mode);
  result.directory = S_ISDIR(facts.st_mode);
  result.size = result.regular ? static_cast<std::uint64_t>(facts.st_size) : 0;
  return result;
}

// Compares st_rdev, the device a node stands for, and not the inode, so two different nodes of one
// device match. Both must be character devices, because st_rdev says nothing about a regular file.
bool namesDeviceOf(const char* name, int fd) {
  struct stat named {};
  struct stat open {};
  return stat(name, &named) == 0 && fstat(fd, &open) == 0 && S_ISCHR(named.st_mode) &&
         S_ISCHR(open.st_mode) && named.st_rdev == open.st_rdev;
}

std::string fullPath(std::string_view name) {
  std::string joined;
  if (name.empty() || name.front() != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
      cwd.resize(cwd.size() * 2);
    }
    joined = cwd.data();
    joined += '/';
  }
  joined.append(name);

  // The parts are views into `joined`, which must therefore stay unchanged until the result is
  // built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root is dropped: "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result.append(part);
  }
  return result.empty() ? std::string("/") : result;
}

PathParts splitPath(std::string_view path) {
  PathParts parts;
  const std::size_t slash = path.rfind('/');
  std::string_view file = path;
  if (slash != std::string_view::npos) {
    parts.directory = std::string(path.substr(0, slash + 1));
    file = path.substr(slash + 1);
  }
  const std::size_t dot = file.rfind('.');
  // A dot in first place starts no extension: ".profile" is all base name, while "a.tar.gz" splits
  // into "a.tar" and ".gz".
  if (dot != std::string_view::npos && dot != 0) {
    parts.baseName = std::string(file.substr(0, dot));
    parts.extension = std::string(file.substr(dot));
  } else {
    parts.baseName = std::string(file);
  }
  return parts;
}

PathAnswer queryDirectory(const std::string& directory) {
  struct stat facts {};
  const char* name = directory.empty() ? "." : directory.c_str();
  if (stat(name, &facts) == 0) {
    if (!S_ISDIR(facts.st_mode)) {
      // stat succeeded here and left no reason in errno, so one is set by hand.
      errno = ENOTDIR;
      return PathAnswer::notFound;
    }
    return PathAnswer::found;
  }
  if (errno == ENOENT || errno == ENOTDIR) return PathAnswer::notFound;
  return PathAnswer::otherError;
}

bool namesSameFile(const char* first, const char* second) {
  if (std::strcmp(first, second) == 0) return true;
  const char* firstSlash = std::strrchr(first, '/');
  const char* secondSlash = std::strrchr(second, '/');
  const char* firstBase = firstSlash == nullptr ? first : firstSlash + 1;
  const char* secondBase = secondSlash == nullptr ? second : secondSlash + 1;
  // Two hard links with different last parts are different entries, even though they lead to one
  // file.
  if (std::strcmp(firstBase, secondBase) != 0) return false;
  const std::string firstDirectory =
      firstSlash == nullptr ? "." : std::string(first, static_cast<std::size_t>(firstBase - first));
  const std::string secondDirectory =
      secondSlash == nullptr ? "."
                             : std::string(second, static_cast<std::size_t>(secondBase - second));
  struct stat one {};
  struct stat other {};
  // Only the directories are looked up, so the files themselves need not exist.
  return stat(firstDirectory.c_str(), &one) == 0 && stat(secondDirectory.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}
