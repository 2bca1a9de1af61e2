// Safe replacement of a file that is written whole: the new contents go to a
// hidden file beside the final one (".name.XXXXXX"), which is renamed over
// the name only when it was written and closed without error. A failure, and
// SIGINT, SIGTERM or SIGHUP, remove the hidden file: an existing file keeps
// its old contents and a new name is not created.
//
// Some names are written in place (opened with truncation) as before: a name
// that is not a regular file (a device, a FIFO), a file with more than one
// hard link or with a mount of its own, a file whose owner or group the new
// file cannot take, a file in a directory where no new file may be made, and
// a name reached through /proc. A symbolic link stays a link: the file it
// leads to is replaced.
#ifndef PLATFORM_FILE_REPLACEMENT_HPP
#define PLATFORM_FILE_REPLACEMENT_HPP

// A file open for writing: `fd`, and the registry entry of its hidden file
// (-1 when the file is written in place).
struct OpenedFile {
  int fd = -1;
  int entry = -1;
};

// Opens `name` for writing, by a hidden file or in place. Fails (fd -1, errno
// of the failed call) where opening the name with truncation would fail, and
// also when the hidden file cannot be made for another reason than the
// directory's permissions.
OpenedFile openForReplacement(const char* name);

// After a clean close: renames the hidden file over its name. False with
// errno when that failed; the hidden file is then removed.
bool finishReplacement(int entry);

// Removes the hidden file (a failed write or close, or no close at all);
// errno is kept.
void abandonReplacement(int entry);

// Installs the handler that removes the hidden files of unfinished
// replacements on SIGINT, SIGTERM and SIGHUP before the process dies of the
// signal. A signal ignored at start stays ignored.
void installReplacementCleanup();

#endif  // PLATFORM_FILE_REPLACEMENT_HPP
