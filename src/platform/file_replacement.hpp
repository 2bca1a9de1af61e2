// Safe replacement of a file that is written whole: the new contents go to a
// file without a name in the final one's directory (O_TMPFILE). When it was
// closed without error, a new name gets it by a link; an existing name gets
// it by a hidden name beside it (".name.XXXXXX") that is exchanged with the
// name at once, and the hidden name, which then holds the old file, is
// removed. Where the file system makes no unnamed files, the hidden file is
// made at once; only a SIGKILL can leave it behind. A failure, and SIGINT,
// SIGTERM or SIGHUP, remove the hidden file: an existing file keeps its old
// contents and a new name is not created. A new name's file is made with
// mode 0666 and gets what the umask or the directory's default ACL leaves;
// one that replaces a file takes the mode, owner, group and the extended
// attributes (ACLs, security labels, user attributes) of the file it
// replaces; an attribute that cannot be copied is left out.
//
// A name that may not be replaced (a result without "o") is put in place only
// while it does not exist, so that a file that appeared under it meanwhile is
// kept; the new file then fails with EEXIST.
//
// Some names are written in place: a name that is not a regular file (a
// device, a FIFO) and a name reached through /proc, straight as the result
// goes; a file with more than one hard link or with a mount of its own, a
// file whose owner or group the new file cannot take and a file in a
// directory where no new file may be made, by a copy of the whole result
// made in the temporary directory first (platform/staged_result.hpp). A
// symbolic link stays a link: the file it leads to is replaced. A link in a
// sticky directory that others may write, owned by neither the user nor the
// directory's owner, is not followed: the name is refused with EACCES.
#ifndef PLATFORM_FILE_REPLACEMENT_HPP
#define PLATFORM_FILE_REPLACEMENT_HPP

// A file open for writing: `fd`, and the registry entry of its hidden file
// (-1 when the file is written in place).
struct OpenedFile {
  int fd = -1;
  int entry = -1;
  int oldFile = -1;  // the old file a staged result is copied over at the end, or -1
};

// Opens `name` for writing, by a new file or in place; an existing file is
// replaced only when `mayReplace`. Fails (fd -1, errno of the failed call)
// where opening the name with truncation would fail, with EEXIST where a
// file that may not be replaced stands under the name, and also when the new
// file cannot be made for another reason than the directory's permissions.
OpenedFile openForReplacement(const char* name, bool mayReplace = true);

// After the last write, before the file is closed: an unnamed file keeps a
// descriptor of its own, by which it is named after the close. False with
// errno when it cannot; the entry is then freed.
bool keepForNaming(int entry, int fd);

// After a clean close: the new file takes its name, over the file that
// stands there, or, where it may not replace a file, only while nothing
// stands there (EEXIST otherwise). False with errno when that failed; the
// new file is then removed.
bool finishReplacement(int entry);

// Removes the hidden file, or lets an unnamed one go (a failed write or
// close, or no close at all); errno is kept.
void abandonReplacement(int entry);

// Installs the handler that removes the hidden files of unfinished
// replacements on SIGINT, SIGTERM and SIGHUP before the process dies of the
// signal. A signal ignored at start stays ignored.
void installReplacementCleanup();

#endif  // PLATFORM_FILE_REPLACEMENT_HPP
