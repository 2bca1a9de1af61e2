// File system: existence and access tests, sizes, full paths, path parts and
// the question whether a directory exists. Every call reports failure through
// errno, as the operating system left it.
#ifndef PLATFORM_FILE_SYSTEM_HPP
#define PLATFORM_FILE_SYSTEM_HPP

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

// The length of the directory part of `path`, its last "/" included; 0 for
// a name without one.
std::size_t directoryPartLength(const char* path);

// The directory part of `path` as a name to open, into `out` (PATH_MAX
// bytes): "." for a name without one.
void directoryPartOf(const char* path, char* out);

// Puts in place of `path` (PATH_MAX bytes, a symbolic link) the name its
// link holds, a relative one read from the link's own directory. False when
// the link cannot be read or the name would not fit.
bool followOneLink(char* path);

bool fileExists(const char* name);
bool canReadFile(const char* name);
bool canWriteFile(const char* name);

struct FileFacts {
  bool found = false;    // false: errno holds the reason
  bool regular = false;  // a regular file: `size` is its size
  bool directory = false;
  std::uint64_t size = 0;
};

// Facts about the named file (following symbolic links).
FileFacts queryFile(const char* name);

// The absolute path of a name that need not exist, lexically normalised:
// ".", ".." and doubled separators are removed, symbolic links are kept.
std::string fullPath(std::string_view name);

struct PathParts {
  std::string directory;  // with its trailing "/", empty for a bare name
  std::string baseName;
  std::string extension;  // with its leading "."
};

PathParts splitPath(std::string_view path);

// Whether the named file is the device open on `fd` (a result named
// /dev/stdout or /dev/tty written to the terminal of standard error, say).
bool namesDeviceOf(const char* name, int fd);

enum class PathAnswer { found, notFound, otherError };

// Whether a directory path exists: ENOENT and ENOTDIR mean not found; an
// empty path is the current directory.
PathAnswer queryDirectory(const std::string& directory);

// Whether two names stand for one directory entry: the same text, or the
// same last part in one directory (by device and inode), as "res" and
// "./res".
bool namesSameFile(const char* first, const char* second);

#endif  // PLATFORM_FILE_SYSTEM_HPP
